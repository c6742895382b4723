#include "charts/Chart.h"
#include "maps/Map.h"
