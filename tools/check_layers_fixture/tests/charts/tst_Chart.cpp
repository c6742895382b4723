#include "charts/Chart.h"
#include "chartmaker/ZtlWriter.h"
