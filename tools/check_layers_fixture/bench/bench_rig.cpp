#include "core/Base.h"
#include "support/Rig.h"
