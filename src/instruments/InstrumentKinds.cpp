#include "instruments/InstrumentKinds.h"

#include "views/DisplayView.h"

void installInstrumentKinds()
{
    // Each family of items adds its install call here.
}
