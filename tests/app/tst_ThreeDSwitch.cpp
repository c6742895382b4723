// Leaving a 3D page while its terrain meshes are being built, twenty times
// in the real main window on an X server with openbox and Mesa: each time
// the view, its geometries and their mesh threads are gone once the page is
// left, with no thread left behind. Run in the sanitised trees, the same
// switches are checked for leaks (LeakSanitizer at exit) and data races
// (ThreadSanitizer).
#include "ThreeDWindow.h"

#include "core/platform_utils.h"
#include "elevation/gxelevationdata.h"
#include "threed/TerrainMesh.h"
#include "threed/ThreeDMap.h"
#include "threed/ThreeDMapItem.h"

#include <QDir>
#include <QFile>
#include <QPointer>


namespace {

// Threads of this process named as the mesh threads name themselves.
int meshThreads()
{
    int n = 0;
    for (const QString &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        n += comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "terrain mesh";
    }
    return n;
}

} // namespace

class tst_ThreeDSwitch : public ovtest::ThreeDWindowTest
{
    Q_OBJECT

    CDisplayViewPageSet *pages() { return theApp->arrangementSet().getPageSet(); }

private Q_SLOTS:

    // Twenty times: the 3D page shown, left while a mesh job of its finest
    // layer is posted and not yet adopted (or, every other time, while the
    // coarse layers still build), and the next page shown. The mesh threads
    // are at most three while the view lives and none once it is gone.
    void switchesDuringBuilds()
    {
        CDisplayView *other = pages()->getCurrentPage();
        QVERIFY(pages()->AddNewPage());
        CDisplayView *threeD = pages()->getCurrentPage();
        theApp->onChangedCurrentPage();
        QVERIFY(threeD->AddFullPageItem(CDisplayView::CItemSettingsType::findType(CThreeDMapItem::kTypeId)));
        QTRY_COMPARE_WITH_TIMEOUT(meshThreads(), 3, ovtest::kHangMs);
        pages()->setPage(other);
        theApp->onChangedCurrentPage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_COMPARE_WITH_TIMEOUT(meshThreads(), 0, ovtest::kHangMs);

        int leftDuringBuild = 0;
        for (int i = 0; i < 20; ++i) {
            pages()->setPage(threeD);
            theApp->onChangedCurrentPage();
            auto *item = dynamic_cast<CThreeDMapItem *>(
                theApp->FindLargestItemOfTypes({CThreeDMapItem::kTypeId}, false));
            QVERIFY(item && item->view());
            QPointer<CThreeDMap> view = item->view();
            QCOMPARE(view->geometries().size(), size_t(3));
            std::vector<QPointer<ThreeDMapGeometry>> geometries(view->geometries().begin(),
                                                                view->geometries().end());
            // A different place each time, so that every visit builds anew.
            view->setInteractive(true);
            view->GotoLocation(50.70 + 0.01 * i, -1.40 + 0.01 * i, 999);
            ThreeDMapGeometry *busy = geometries[i % 2 ? 0 : 2];
            QVERIFY(QTest::qWaitFor([&] { return busy->jobsPosted() > 0; }, ovtest::kHangMs));
            leftDuringBuild += busy->resultsAccepted() < busy->jobsPosted();
            QVERIFY(meshThreads() <= 3);

            pages()->setPage(other);
            theApp->onChangedCurrentPage();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QTRY_VERIFY_WITH_TIMEOUT(view.isNull(), ovtest::kHangMs);
            for (const auto &g : geometries)
                QVERIFY(g.isNull());
            // Each geometry waited for its thread as it went; the system's
            // record of a thread goes a moment after it has ended.
            QTRY_COMPARE_WITH_TIMEOUT(meshThreads(), 0, ovtest::kHangMs);
        }
        // How many visits ended with a build under way; a fast machine may
        // finish some before the page goes.
        qInfo() << "left during a build:" << leftDuringBuild << "of 20";
        pages()->setPage(threeD);
        pages()->RemoveCurrentPage();
        theApp->onChangedCurrentPage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_COMPARE_WITH_TIMEOUT(meshThreads(), 0, ovtest::kHangMs);
    }
};

int main(int argc, char **argv) { return ovtest::runThreeDTest<tst_ThreeDSwitch>(argc, argv); }
#include "tst_ThreeDSwitch.moc"
