#include "core/Base.h"
#include "support/TestSupport.h"
#include "ui/Box.h"
