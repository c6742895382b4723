// Start-up pieces that need no window: the command line and its profile,
// the single-instance hand-over text, the personality.
#include "core/PersistantData.h"
#include "core/SingleApplication.h"
#include "app/Startup.h"
#include "core/platform_utils.h"
#include "input/AlertMarks.h"
#include "input/NotificationStatus.h"
#include "overlays/MarkManager.h"
#include "input/UserNotificationManager.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <string>
#include <vector>

using Args = std::vector<std::string>;
Q_DECLARE_METATYPE(Args)

class tst_Startup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        QCoreApplication::setOrganizationName("Orvane");
        QCoreApplication::setApplicationName("default");
    }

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
    void handOverText()
    {
        QFETCH(Args, arguments);
        QFETCH(QByteArray, text);
        QCOMPARE(SingleApplication::encodeArguments(arguments), text);
        QCOMPARE(SingleApplication::decodeArguments(text), arguments);
    }

    void instanceKeyPerUserAndProfile()
    {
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
        qunsetenv("ORVANTA_INSTANCE_KEY");
    }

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
        PlaceAlertMark(m, false);
        COverlayMark *mark = g_mark_manager.FindMark("DSC:338040079");
        QVERIFY(mark);
        QVERIFY(mark->isLocked());
        QCOMPARE(mark->icon, std::string("X"));
        QCOMPARE(mark->description, std::string("Fire"));
        QVERIFY(g_mark_manager.goto_data.mark != mark);
        const size_t count = g_mark_manager.marks.size();
        m.latitude = 42.6;
        m.description.reset();
        PlaceAlertMark(m, true);
        QCOMPARE(g_mark_manager.marks.size(), count);
        QCOMPARE(mark->lat, 42.6);
        QCOMPARE(mark->description, std::string("Fire"));
        QCOMPARE(g_mark_manager.goto_data.mark, mark);
        g_mark_manager.CancelNavigation();
    }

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
        QFile::remove(path);
        if (exists) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        QCOMPARE(QByteArray::fromStdString(readPersonality()), personality);
        // The settings are loaded from the file the personality names.
        PersistantData::LoadAll(readPersonality());
        QCOMPARE(QByteArray::fromStdString(PersistantData::Filename()),
                 QByteArray::fromStdString(getAppDirectory()) + "/" + personality + ".ini");
    }
};

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_Startup.moc"
