#include "charts/Chart.h"
#include "ui/Box.h"
#include "Helper.h"
