#pragma once
// Hands the page model the classes of the navigation, GPS, boat instrument
// and track items. Start-up calls it once, through installInstrumentKinds.
// GUI thread only.

void installNavigationKinds();
