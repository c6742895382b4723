#include "instruments/InstrumentKinds.h"

#include "instruments/Dials.h"
#include "instruments/NavigationKinds.h"
#include "instruments/RaceStartItems.h"
#include "views/DisplayView.h"

void installInstrumentKinds()
{
    // Each family of items adds its install call here.
    installNavigationKinds();
    installDialAndProfileKinds();
    installRaceStartKinds();
}
