#include "charts/DemoChart.h"

#include "core/file_utils.h"
#include "core/platform_utils.h"

std::string installDemoChart()
{
    const std::string chart = getBundleFilepath("solent_demo", "ztl");
    // Its place names lie beside it, where the place finder looks first.
    getBundleFilepath("solent_demo", "ovi");
    return chart;
}

std::vector<std::string> installBuiltInCharts(BuiltInCharts which)
{
    return installBundleFiles(which == BuiltInCharts::All);
}
