#include "core/Base.h"
#include "ui/Box.h"
