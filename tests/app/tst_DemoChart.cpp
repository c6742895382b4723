// The demo chart reaches the builtin folder when application data loads, and
// it is a real chart there.
#include "charts/DemoChart.h"
#include "charts/Zentile.h"
#include "app/Startup.h"
#include "core/platform_utils.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTest>

class tst_DemoChart : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ovtest::isolateUserFolders(); }

    void installedWithApplicationData()
    {
        const std::string path = getBundleDirectory() + "/solent_demo.ztl";
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
        QVERIFY(load_app_data());
        QVERIFY(QFile::exists(QString::fromStdString(path)));
        QCOMPARE(installDemoChart(), path);

        CZentile *chart = nullptr;
        bool ok = false;
        CZentile::Create(OV_HWND(), path, [&](CZentile *c, bool opened) {
            chart = c;
            ok = opened;
        });
        QVERIFY(chart && ok);
        QCOMPARE(chart->GetTitle(), std::string("The Solent. Soundings in metres"));
        QVERIFY(chart->doesContain(50.77, -1.3));
        chart->Destroy();
    }
};

QTEST_MAIN(tst_DemoChart)
#include "tst_DemoChart.moc"
