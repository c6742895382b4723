#include "charts/DemoChart.h"

#include "core/file_utils.h"
#include "core/platform_utils.h"

#include <QDir>
#include <QFile>

// The charts are a resource of their own (resources/CMakeLists.txt) that a
// static link keeps only when something names it.
static void registerBuiltInCharts()
{
    Q_INIT_RESOURCE(ov_builtin_charts);
}

namespace {
// The resource folder of the built-in charts other than the demo chart.
const QString kChartResources = QStringLiteral(":/charts");
} // namespace

std::string installDemoChart()
{
    const std::string chart = getBundleFilepath("solent_demo", "ztl");
    // Its place names lie beside it, where the place finder looks first.
    getBundleFilepath("solent_demo", "ovi");
    return chart;
}

std::vector<std::string> installBuiltInCharts(BuiltInCharts which)
{
    std::vector<std::string> copied;
    const std::string folder = getBundleDirectory();
    const QString qfolder = QString::fromLocal8Bit(folder);
    // The charts the profile has already: getBundleFilepath renews the
    // folder when the program's built-in files changed, so they are listed
    // first, and a renewed copy is not new to the profile.
    const QStringList before = QDir(qfolder).entryList(QStringList{QStringLiteral("*.ztl")}, QDir::Files);
    const auto isNew = [&](const QString &name) { return !before.contains(name); };
    const std::string demo = installDemoChart();
    if (isNew(QStringLiteral("solent_demo.ztl")) && QFile::exists(QString::fromLocal8Bit(demo)))
        copied.push_back(demo);
    if (which == BuiltInCharts::DemoOnly)
        return copied;
    registerBuiltInCharts();
    const QStringList names = QDir(kChartResources).entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const std::string path = folder + "/" + name.toStdString();
        const QString target = QString::fromLocal8Bit(path);
        if (QFile::exists(target))
            continue;
        if (QFile::copy(kChartResources + "/" + name, target) && isNew(name))
            copied.push_back(path);
    }
    return copied;
}
