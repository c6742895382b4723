/*
 * Installs the go-to, GPS, boat instrument and track item kinds by calling each namespace's
 * install step in turn.
 */
#include "instruments/NavigationKinds.h"

#include "instruments/DisplayGoto.h"
#include "instruments/DisplayInstruments.h"
#include "instruments/DisplayViewGPS.h"
#include "instruments/DisplayViewTrack.h"

void installNavigationKinds()
{
    NDisplayGoto::installKinds();
    NDisplayGPS::installKinds();
    NDisplayInstruments::installKinds();
    NDisplayTrack::installKinds();
}
