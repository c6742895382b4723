#pragma once
// Hands the page model the item classes of the instrument kinds (navigation,
// GPS, boat instruments, tracks, race start, dials, profiles). Start-up calls
// it once, before any layout is read; a kind not handed over shows its name.
// GUI thread only.

void installInstrumentKinds();
