// Start-up pieces that need no window: the command line and its profile,
// the single-instance hand-over text, the personality, and the notices of
// failed saves at the program's pauses.
#include "core/MessageBox.h"
#include "core/PersistantData.h"
#include "core/SaveNotice.h"
#include "core/Serializable.h"
#include "core/SingleApplication.h"
#include "app/Startup.h"
#include "core/platform_utils.h"
#include "input/AlertMarks.h"
#include "input/NotificationStatus.h"
#include "overlays/GPXReader.h"
#include "overlays/MarkManager.h"
#include "overlays/TrackManager.h"
#include "input/UserNotificationManager.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>

#include <string>
#include <vector>

using Args = std::vector<std::string>;
// Registers the vector of strings with Qt's meta-type system, so the data tables below can hold
// argument lists in columns that QFETCH reads back.
Q_DECLARE_METATYPE(Args)

class tst_Startup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // User folders are isolated before any test reads or writes settings. The application name
    // "default" is the same name the command-line rows expect when no profile is kept.
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        QCoreApplication::setOrganizationName("Orvane");
        QCoreApplication::setApplicationName("default");
    }

    // The rows set out the parsing rules. "-profile" takes the next argument as the name, and both
    // are removed. A "-profile" with nothing after it is dropped and the name stays "default".
    // When the option appears twice, the last one wins. Only the exact spelling counts, so
    // "-Profile" and "--profile" stay among the kept arguments with the word after them.
    void commandLine_data()
    {
        QTest::addColumn<Args>("arguments");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Args>("kept");
        QTest::newRow("nothing") << Args{"orvanta"} << "default" << Args{"orvanta"};
        QTest::newRow("profile") << Args{"orvanta", "-profile", "work"} << "work" << Args{"orvanta"};
        QTest::newRow("profile between files") << Args{"orvanta", "a.gpx", "-profile", "work", "b.ztl"} << "work"
                                               << Args{"orvanta", "a.gpx", "b.ztl"};
        QTest::newRow("profile last is dropped") << Args{"orvanta", "a.gpx", "-profile"} << "default"
                                                 << Args{"orvanta", "a.gpx"};
        QTest::newRow("twice: the last wins") << Args{"orvanta", "-profile", "one", "-profile", "two"} << "two"
                                              << Args{"orvanta"};
        // The second "-profile" is taken as the value, not as an option. So "x" is an ordinary
        // argument and is kept.
        QTest::newRow("profile named -profile") << Args{"orvanta", "-profile", "-profile", "x"} << "-profile"
                                                << Args{"orvanta", "x"};
        QTest::newRow("other dash arguments kept") << Args{"orvanta", "-Profile", "p", "--profile"} << "default"
                                                   << Args{"orvanta", "-Profile", "p", "--profile"};
    }
    void commandLine()
    {
        QFETCH(Args, arguments);
        QFETCH(QString, name);
        QFETCH(Args, kept);
        const ParsedCommandLine parsed = parseCommandLine(arguments);
        QCOMPARE(QString::fromStdString(parsed.applicationName), name);
        QCOMPARE(parsed.kept, kept);
    }

    // Arguments are joined with line breaks. A backslash inside an argument becomes two
    // backslashes, and a line break inside one becomes backslash-n, so every encoding decodes to
    // one list. For example, the four characters a, backslash, n, b encode as "a\\\\nb", which is
    // not the same as the encoded "two\nlines". An empty argument gives two line breaks in a row,
    // and UTF-8 bytes pass through unchanged.
    void handOverText_data()
    {
        QTest::addColumn<Args>("arguments");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("joined with line breaks")
            << Args{"/usr/bin/orvanta", "-profile", "work", "track.gpx"} << QByteArray("/usr/bin/orvanta\n-profile\nwork\ntrack.gpx");
        QTest::newRow("line break inside an argument")
            << Args{"orvanta", "two\nlines"} << QByteArray("orvanta\ntwo\\nlines");
        QTest::newRow("backslashes") << Args{"orvanta", "a\\nb", "c\\"} << QByteArray("orvanta\na\\\\nb\nc\\\\");
        QTest::newRow("empty argument") << Args{"orvanta", "", "x"} << QByteArray("orvanta\n\nx");
        QTest::newRow("UTF-8") << Args{"orvanta", "Kätchen.gpx"} << QByteArray("orvanta\nKätchen.gpx");
    }
    // Each row is checked in both directions, so encoding followed by decoding must give back the
    // original list.
    void handOverText()
    {
        QFETCH(Args, arguments);
        QFETCH(QByteArray, text);
        QCOMPARE(SingleApplication::encodeArguments(arguments), text);
        QCOMPARE(SingleApplication::decodeArguments(text), arguments);
    }

    // The key depends only on the profile and the environment. The executable's path and file
    // arguments don't change it, naming "default" is the same as naming nothing, and the last
    // "-profile" decides.
    void instanceKeyPerUserAndProfile()
    {
        // The lambda owns its QByteArray copies, so the char pointers handed to instanceKey stay
        // valid for the call.
        auto key = [](std::vector<QByteArray> args) {
            std::vector<char *> argv;
            for (auto &a : args)
                argv.push_back(a.data());
            return SingleApplication::instanceKey(int(argv.size()), argv.data());
        };
        const QString plain = key({"orvanta"});
        QCOMPARE(key({"other/path/orvanta", "file.gpx"}), plain);
        QVERIFY(key({"orvanta", "-profile", "work"}) != plain);
        QCOMPARE(key({"orvanta", "-profile", "default"}), plain);
        QCOMPARE(key({"orvanta", "-profile", "a", "-profile", "work"}), key({"orvanta", "-profile", "work"}));
        qputenv("ORVANTA_INSTANCE_KEY", "private");
        QVERIFY(key({"orvanta"}) != plain);
        // The variable is removed so that later tests see the plain key again.
        qunsetenv("ORVANTA_INSTANCE_KEY");
    }

    // The count is taken relative to what is already registered. So platformInitialization must
    // add exactly one interface, and that interface, the last one, must be the beep.
    void platformInitialisationAddsTheBeep()
    {
        const size_t before = g_user_notification_manager.interfaces().size();
        platformInitialization();
        QCOMPARE(g_user_notification_manager.interfaces().size(), before + 1);
        QVERIFY(dynamic_cast<NotificationStatusBeep *>(g_user_notification_manager.interfaces().back()));
    }

    // The AIS and DSC alerts' marks reach the mark manager: found by name or
    // made, moved, locked, icon "X", goto when asked.
    void alertMarksReachTheMarkManager()
    {
        installInterfaces();
        IAlertMarks::Mark m;
        m.name = "DSC:338040079";
        m.latitude = 42.5;
        m.longitude = -83.2;
        m.icon_color = GraphicsColor(1, 0, 0, 1);
        m.description = "Fire";
        // Placed without goto, so the check below finds that navigation did not move to this mark.
        PlaceAlertMark(m, false);
        COverlayMark *mark = g_mark_manager.FindMark("DSC:338040079");
        QVERIFY(mark);
        QVERIFY(mark->isLocked());
        QCOMPARE(mark->icon, std::string("X"));
        QCOMPARE(mark->description, std::string("Fire"));
        QVERIFY(g_mark_manager.goto_data.mark != mark);
        const size_t count = g_mark_manager.marks.size();
        m.latitude = 42.6;
        // Removing the description leaves the old text on the mark; the check after the second
        // placement shows it is not cleared.
        m.description.reset();
        PlaceAlertMark(m, true);
        // A mark with the same name updates the existing one instead of adding another, so the
        // count stays the same while the latitude moves to 42.6.
        QCOMPARE(g_mark_manager.marks.size(), count);
        QCOMPARE(mark->lat, 42.6);
        QCOMPARE(mark->description, std::string("Fire"));
        QCOMPARE(g_mark_manager.goto_data.mark, mark);
        // Navigation is cancelled so the goto to this mark does not carry over into later tests.
        g_mark_manager.CancelNavigation();
    }

    // A missing or empty file gives "Orvane". Otherwise the file's bytes are the personality
    // exactly, with line breaks and spaces kept.
    void personality_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("personality");
        QTest::newRow("missing") << QByteArray() << false << QByteArray("Orvane");
        QTest::newRow("empty") << QByteArray() << true << QByteArray("Orvane");
        QTest::newRow("boat") << QByteArray("boat") << true << QByteArray("boat");
        QTest::newRow("boat and a line break") << QByteArray("boat\n") << true << QByteArray("boat\n");
        QTest::newRow("spaces stay") << QByteArray(" boat ") << true << QByteArray(" boat ");
    }
    void personality()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, exists);
        QFETCH(QByteArray, personality);
        const QString path = QString::fromStdString(getAppDirectory() + "/personality.txt");
        // Each row starts with no file, so the "missing" row really has none and the other rows
        // write their own contents.
        QFile::remove(path);
        if (exists) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        QCOMPARE(QByteArray::fromStdString(readPersonality()), personality);
        // The settings are loaded from the file the personality names.
        PersistantData::LoadAll(readPersonality());
        // The settings file is named after the personality in the app directory; for the "boat"
        // row that is <app directory>/boat.ini.
        QCOMPARE(QByteArray::fromStdString(PersistantData::Filename()),
                 QByteArray::fromStdString(getAppDirectory()) + "/" + personality + ".ini");
    }

    // A failure of the user's files is told once, however often it fails
    // again, and told anew once every file told before has been written
    // again, whichever way: by a pause's save of everything, in the
    // background, by a save of the settings alone or by an import. The
    // steps: "-x" puts a folder where the file x goes (its saves fail), "+x"
    // takes it away; "pause", "background-marks", "background-tracks",
    // "settings" and "import" save (each after a change to what it saves),
    // and "=n" after one is how many boxes have been shown by then.
    void failedSavesTold_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::newRow("settings told, then saved at a pause where the marks fail")
            << "-settings pause=1 +settings -marks pause=2 pause=2";
        QTest::newRow("marks told, then saved at a pause where the tracks fail")
            << "-marks pause=1 +marks -tracks pause=2 pause=2";
        QTest::newRow("settings told, saved alone, then the marks fail in the background")
            << "-settings pause=1 +settings settings=1 -marks background-marks=2";
        QTest::newRow("marks told, saved by an import, then the tracks fail in the background")
            << "-marks background-marks=1 +marks import=1 -tracks background-tracks=2";
        // The marks stay told while the tracks save well. Only after "+marks pause" writes the
        // marks again does their next failure show a second box.
        QTest::newRow("marks keep failing while the tracks save, then recover and fail again")
            << "-marks pause=1 background-tracks=1 pause=1 background-marks=1 +marks pause=1 -marks pause=2";
    }
    void failedSavesTold()
    {
        QFETCH(QString, steps);
        CMarkManager &marks = g_mark_manager;
        CTrackManager &tracks = g_track_manager;
        QTemporaryDir dir;
        // Both managers are pointed at the temporary folder, and their old folders are kept so the
        // guard can restore them.
        const std::string marksFolder = std::exchange(marks.folder, dir.path().toStdString());
        const std::string tracksFolder = std::exchange(tracks.folder, dir.path().toStdString());
        // The settings are loaded under the "savenotices" name, so the settings file this test
        // blocks is that profile's file.
        PersistantData::LoadAll("savenotices");
        // A setting whose modified flag the steps raise, so that each settings save has something
        // to write.
        PersistantData *settings = PersistantData::find_persistor("CMarkManager:route_create_hint");
        QVERIFY(settings);
        const std::map<QString, std::string> files{
            {"marks", marks.marksPath()}, {"tracks", tracks.tracksPath()}, {"settings", PersistantData::Filename()}};
        // Only an empty folder is removed, so a real file at a path survives the unblocking.
        const auto unblock = [&files] {
            for (const auto &[name, path] : files)
                QDir().rmdir(QString::fromStdString(path));
        };
        // The guard runs whenever the test leaves this scope, a failed check included. It unblocks
        // first so the final save can write every file, then clears the notices and puts the
        // folders back.
        const auto restore = qScopeGuard([&] {
            unblock();
            save_all_app_data();
            TellIfNotSaved(true);
            marks.folder = marksFolder;
            tracks.folder = tracksFolder;
        });
        // Saving and telling happen before the counting presenter is installed, so nothing left
        // from earlier is counted.
        QVERIFY(save_all_app_data());
        TellIfNotSaved(true);
        int boxes = 0;
        // Only boxes titled "Problem" are counted, and the previous presenter comes back when the
        // test ends.
        const MessageBoxPresenter before = setMessageBoxPresenter([&boxes](CMessageBoxRequest &box) {
            boxes += box.title == "Problem";
        });
        const auto presenter = qScopeGuard([&before] { setMessageBoxPresenter(before); });
        const QString gpx = dir.filePath("import.gpx");
        QFile file(gpx);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A GPX file holding one mark, for the "import" step to read.
        file.write(ovtest::gpxWithMark("Imported", 50.76, -1.30));
        file.close();

        // The save is started, its path is waited on, and then the posted events are delivered.
        // This order lets the outcome reach its manager before the boxes are counted.
        const auto background = [](const std::function<void()> &save, const std::string &path) {
            save();
            CSerializable::FinishBackgroundSaves(path);
            QCoreApplication::sendPostedEvents(); // the result reaches its manager
        };
        const std::map<QString, std::function<void()>> saves{
            {"pause",
             [&] {
                 // A pause first changes the marks, the tracks and the settings, so the save of
                 // everything has all three to write.
                 marks.CreateNewMark(nullptr, 50.7, -1.3);
                 tracks.noteChange(false);
                 settings->modified = true;
                 std::vector<UnsavedData> unsaved;
                 save_all_app_data(&unsaved);
                 tellIfNotSaved(unsaved);
             }},
            {"background-marks",
             [&] {
                 marks.CreateNewMark(nullptr, 50.7, -1.3);
                 background([&] { marks.SaveInBackground(); }, marks.marksPath());
             }},
            {"background-tracks",
             [&] {
                 tracks.noteChange(false);
                 background([&] { tracks.SaveInBackground(); }, tracks.tracksPath());
             }},
            {"settings",
             [&] {
                 settings->modified = true;
                 PersistantData::SaveAll();
             }},
            {"import", [&] { QVERIFY(ImportGPXFile(gpx.toStdString())); }},
        };
        // Each step's first character chooses what to do, and the rest names the file or the save.
        for (const QString &step : steps.split(' ')) {
            const QString name = step.mid(1);
            if (step.startsWith('-')) {
                QVERIFY(files.count(name));
                const QString path = QString::fromStdString(files.at(name));
                // Any file there is removed and a folder is made at its path, so writes to that
                // file fail.
                QFile::remove(path);
                QVERIFY(QDir().mkpath(path));
            } else if (step.startsWith('+')) {
                // The folder is still empty, so removing it must succeed.
                QVERIFY(QDir().rmdir(QString::fromStdString(files.at(name))));
            } else {
                // "pause=1" runs the "pause" save and expects a total of one box so far, counting
                // every step before it.
                const QString save = step.section('=', 0, 0);
                QVERIFY2(saves.count(save), qPrintable(step));
                saves.at(save)();
                QVERIFY2(boxes == step.section('=', 1).toInt(),
                         qPrintable(QString("after %1: %2 boxes").arg(step).arg(boxes)));
            }
        }
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_Startup.moc"
