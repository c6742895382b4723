// From a Settings entry's showDialog (COVDialog::ShowDialog) to the first
// frame of the opening animation, with the component cache warm, for "GPS
// Setup", beside an empty fixed-size dialog timed the same way in the same
// window. Run under a real X server (xvfb-run); QT_QUICK_BACKEND=software
// for the software renderer's figures.
#include "BenchMain.h"
#include "QuickBench.h"

#include "core/GraphicsResolution.h"
#include "core/GlobalSettingsType.h"
#include "core/PersistantData.h"
#include "dialogs/Dlg_gps_setup.h"
#include "ui/Dialog.h"

#include <QGuiApplication>

namespace {

CGlobalSettingsType *entry(const char *title)
{
    for (CGlobalSettingsType *e = CGlobalSettingsType::head; e; e = e->next)
        if (e->title == title)
            return e;
    return nullptr;
}

COVDialog *openGpsSetup()
{
    entry("GPS Setup")->showDialog(OV_HWND(dialogBench().anchor));
    return COVDialog::findLive<CDlg_gps_setup>();
}

COVDialog *openEmpty()
{
    const DialogBench &b = dialogBench();
    return COVDialog::ShowDialogFrom<CDlg_Rename>(b.emptyUrl.constData(), b.anchor, QPointF(), [](CDlg_Rename *) {});
}

BENCHMARK_TEMPLATE(BM_ShowDialogWarm, openEmpty)
    ->Name("ShowDialogWarm/EmptyFixedSize")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ShowDialogWarm, openGpsSetup)
    ->Name("ShowDialogWarm/GPSSetup")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    PersistantData::LoadAll("bench");
    if (!openDialogBench())
        return 1;
    theAppEngine = dialogBench().engine;
    return runBenchmarks(argc, argv);
}
