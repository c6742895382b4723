// Exporting and importing files through the file dialog request, and the
// platform hooks beside them.
#include "core/file_utils_exchange.h"

#include "core/file_save.h"
#include "core/platform_utils.h"

#include "support/TestSupport.h"

#include <QTest>

// Each dialog is captured by the presenter hook instead of being shown, so each test finishes it
// by hand. m_shown keeps the pointers in order of creation only for inspection; nothing here
// deletes them.
class tst_file_utils_exchange : public QObject
{
    Q_OBJECT
    std::vector<CFileOpenSaveDialog *> m_shown;
    // The presenter that was installed before the test ran, put back in cleanupTestCase.
    CFileOpenSaveDialog::Presenter m_previous;

private Q_SLOTS:
    void initTestCase()
    {
        // Runs before any dialog is made, since getDocsDirectory is the expected start folder
        // below.
        ovtest::isolateUserFolders();
        // setPresenter returns the presenter it replaces, which is kept for cleanupTestCase.
        m_previous = CFileOpenSaveDialog::setPresenter([this](CFileOpenSaveDialog *d) { m_shown.push_back(d); });
    }
    void cleanupTestCase() { CFileOpenSaveDialog::setPresenter(m_previous); }
    // Qt calls init before each test function, so index 0 and back() refer only to that test's
    // dialogs.
    void init() { m_shown.clear(); }

    // ExportFileAs turns the MIME type "application/gpx+xml" into the file type "gpx" and a single
    // name filter. It opens a Save dialog at the documents folder and hands the chosen path to the
    // writer once.
    void exportAs()
    {
        std::vector<std::string> written;
        ExportFileAs(OV_HWND(), "application/gpx+xml", "Track 3.gpx", [&](const std::string &path) {
            written.push_back(path);
            return true;
        });
        QCOMPARE(m_shown.size(), size_t(1));
        CFileOpenSaveDialog *d = m_shown[0];
        QCOMPARE(d->mode(), CFileOpenSaveDialog::Mode::Save);
        QCOMPARE(d->file_types, std::string("gpx"));
        QCOMPARE(d->file_name, std::string("Track 3.gpx"));
        QCOMPARE(d->nameFilters(), std::vector<std::string>{"gpx files (*.gpx)"});
        QCOMPARE(d->startFolder(), getDocsDirectory());
        d->finish({"/data/out/Track 3.gpx"});
        QCOMPARE(written, std::vector<std::string>{"/data/out/Track 3.gpx"});

        // The next dialog for the same kind starts where the last one ended.
        ExportFileAs(OV_HWND(), "application/gpx+xml", "Route.gpx", [](const std::string &) { return true; });
        // The folder of the finished path "/data/out/Track 3.gpx" is remembered for the same MIME
        // type. The text/plain export below still starts at the documents folder.
        QCOMPARE(m_shown.back()->startFolder(), std::string("/data/out"));
        // finish with no paths cancels the dialog.
        m_shown.back()->finish({});
        ExportFileAs(OV_HWND(), "text/plain", "notes.txt", [](const std::string &) { return true; });
        QCOMPARE(m_shown.back()->startFolder(), getDocsDirectory());
        m_shown.back()->finish({});
    }

    void importOne()
    {
        int calls = 0;
        std::string chosen;
        // The type list "gpx,csv" gives one name filter per extension, in the listed order. An
        // Open dialog has no suggested file name.
        ImportFile(OV_HWND(), "application/gpx+xml", "gpx,csv", [&](const std::string &path) {
            ++calls;
            chosen = path;
            return true;
        });
        QCOMPARE(m_shown.size(), size_t(1));
        QCOMPARE(m_shown[0]->mode(), CFileOpenSaveDialog::Mode::Open);
        QCOMPARE(m_shown[0]->file_name, std::string());
        QCOMPARE(m_shown[0]->nameFilters(), (std::vector<std::string>{"gpx files (*.gpx)", "csv files (*.csv)"}));
        m_shown[0]->finish({"/in/a.csv"});
        QCOMPARE(calls, 1);
        QCOMPARE(chosen, std::string("/in/a.csv"));

        // Cancelled: the reader hears it once, as an empty path.
        ImportFile(OV_HWND(), "image/*", "jpg,png,svg", [&](const std::string &p) {
            chosen = p;
            // Always returns true, because calls is already positive before the increment.
            return ++calls > 0;
        });
        QCOMPARE(m_shown.back()->nameFilters().size(), size_t(3));
        m_shown.back()->finish({});
        QCOMPARE(calls, 2);
        QCOMPARE(chosen, std::string());
    }

    void importSeveral()
    {
        std::vector<std::string> got;
        // In OpenMultiple mode the reader gets all chosen paths in one call, in the order they
        // were picked.
        ImportMultiFiles(OV_HWND(), "application/gpx+xml", "gpx", [&](const std::vector<std::string> &paths) {
            got = paths;
            return true;
        });
        QCOMPARE(m_shown.back()->mode(), CFileOpenSaveDialog::Mode::OpenMultiple);
        m_shown.back()->finish({"/x/1.gpx", "/x/2.gpx"});
        QCOMPARE(got, (std::vector<std::string>{"/x/1.gpx", "/x/2.gpx"}));
    }

    // No dialog to show: the caller still hears back, cancelled.
    void withoutPresenterEndsCancelled()
    {
        const auto mine = CFileOpenSaveDialog::setPresenter({});
        std::vector<std::string> got;
        ImportFile(OV_HWND(), "text/plain", "txt", [&](const std::string &p) {
            got.push_back(p);
            return true;
        });
        // The reader is called right away, once, with a single empty path.
        QCOMPARE(got, std::vector<std::string>{std::string()});
        CFileOpenSaveDialog::setPresenter(mine);
    }

    // A name saved without extension gets its file type's, so that an import
    // of that type finds it; any other name is kept.
    void saveNameGetsExtension_data()
    {
        QTest::addColumn<QString>("types");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("no extension") << "gpx" << "/d/passage" << "/d/passage.gpx";
        QTest::newRow("own extension") << "gpx" << "/d/passage.gpx" << "/d/passage.gpx";
        QTest::newRow("other extension kept") << "gpx" << "/d/passage.xml" << "/d/passage.xml";
        // The dot in "/d.v2" belongs to the folder, not the name, so ".txt" is still added.
        QTest::newRow("dot in the folder") << "txt" << "/d.v2/log" << "/d.v2/log.txt";
        // With an empty type list there is no extension to add, so the name stays as typed.
        QTest::newRow("no file type") << "" << "/d/log" << "/d/log";
    }
    void saveNameGetsExtension()
    {
        QFETCH(QString, types);
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        std::string got;
        ExportFileAs(OV_HWND(), "", ("x." + types).toStdString(), [&](const std::string &p) {
            got = p;
            return true;
        });
        // file_types is overwritten after the dialog is created but before finish. That makes the
        // row's types, not the MIME type, decide which extension gets added.
        m_shown.back()->file_types = types.toStdString();
        m_shown.back()->finish({typed.toStdString()});
        QCOMPARE(QString::fromStdString(got), saved);
    }

    void platformHooks()
    {
        // canShowWhenLocked is false here, and getInsets never calls back, even after events are
        // processed. UpdateScreenState only has to return.
        QVERIFY(!canShowWhenLocked());
        bool called = false;
        QObject context;
        ScreenInsets::getInsets([&](ScreenInsets &) { called = true; }, &context);
        QCoreApplication::processEvents();
        QVERIFY(!called);
        DeviceBatteryState::UpdateScreenState();

        // BackgroundActivityReasons is global. The test starts from empty and leaves it empty, and
        // push_front puts the newest reason at front.
        QVERIFY(BackgroundActivityReasons.empty());
        BackgroundActivityReasons.push_front("Downloading A");
        BackgroundActivityReasons.push_front("Downloading B");
        QCOMPARE(BackgroundActivityReasons.front(), std::string("Downloading B"));
        BackgroundActivityReasons.pop_front();
        BackgroundActivityReasons.pop_front();
        QVERIFY(BackgroundActivityReasons.empty());
    }
};

QTEST_GUILESS_MAIN(tst_file_utils_exchange)
#include "tst_file_utils_exchange.moc"
