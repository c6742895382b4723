#pragma once
#include "core/Base.h"
#include "charts/Chart.h"
