#include "charts/DemoChart.h"

#include "core/platform_utils.h"

std::string installDemoChart()
{
    return getBundleFilepath("solent_demo", "ztl");
}
