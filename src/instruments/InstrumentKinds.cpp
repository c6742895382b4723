#include "instruments/InstrumentKinds.h"

#include "instruments/RaceStartItems.h"
#include "views/DisplayView.h"

void installInstrumentKinds()
{
    // Each family of items adds its install call here.
    installRaceStartKinds();
}
