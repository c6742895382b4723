// The install target puts the desktop entry, the MIME types and the icon in
// place and registers the program for "ovmap" links, checked with the
// desktop's own tools: desktop-file-validate, xmllint, the databases that
// update-mime-database and update-desktop-database wrote, xdg-mime's answer
// in a private user folder, and the types Qt's MIME database reads from the
// installed cache for real files.
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class tst_DesktopIntegration : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_prefix;

    // The desktop's user folders lie in the test's temporary folder, and no
    // desktop session is there to ask: xdg-mime uses its generic files.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
                                 "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "DISPLAY",
                                 "DBUS_SESSION_BUS_ADDRESS", "DESTDIR"})
            env.remove(name);
        env.insert("XDG_DATA_HOME", m_prefix + "/share");
        env.insert("XDG_DATA_DIRS", m_prefix + "/share");
        env.insert("XDG_CONFIG_HOME", m_tmp.filePath("config"));
        env.insert("XDG_CONFIG_DIRS", m_tmp.filePath("config-dirs"));
        return env;
    }
    // Runs a tool; its exit code, with stdout and stderr in `output`.
    int run(const QString &program, const QStringList &args, QString *output = nullptr,
            const QProcessEnvironment &env = {})
    {
        QProcess p;
        p.setProcessEnvironment(env.isEmpty() ? environment() : env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForStarted() || !p.waitForFinished(ovtest::kHangMs))
            return -1;
        if (output)
            *output = QString::fromUtf8(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    static QString read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    static QString buildDir() { return QFileInfo(ovtest::programBinary()).path(); }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *tool : {"cmake", "desktop-file-validate", "xmllint", "update-mime-database",
                                 "update-desktop-database", "xdg-mime"})
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
        m_prefix = m_tmp.filePath("prefix");
        QString out;
        QCOMPARE(run("cmake", {"--install", buildDir(), "--prefix", m_prefix}, &out), 0);
        QVERIFY2(!out.contains("failed") && !out.contains("not found"), qPrintable(out));
    }

    void filesInPlace()
    {
        QVERIFY(QFileInfo(m_prefix + "/bin/orvanta").isExecutable());
        QVERIFY(QFile::exists(m_prefix + "/share/icons/hicolor/128x128/apps/orvanta.png"));
        QVERIFY(QFile::exists(m_prefix + "/share/icons/hicolor/scalable/apps/orvanta.svg"));
    }

    // The entry passes the desktop's validator without a warning, and hands
    // links and files over as arguments.
    void desktopEntryIsValid()
    {
        const QString entry = m_prefix + "/share/applications/orvanta.desktop";
        QString out;
        QCOMPARE(run("desktop-file-validate", {entry}, &out), 0);
        QVERIFY2(out.trimmed().isEmpty(), qPrintable(out));
        QVERIFY(read(entry).contains("\nExec=orvanta %U\n"));
    }

    void mimeTypesAreWellFormed()
    {
        QString out;
        QCOMPARE(run("xmllint", {"--noout", m_prefix + "/share/mime/packages/orvanta.xml"}, &out), 0);
        QVERIFY2(out.trimmed().isEmpty(), qPrintable(out));
    }

    // What update-mime-database and update-desktop-database made of them.
    void databasesKnowTheTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("glob");
        QTest::newRow("chart") << "application/x-orvanta-chart" << "*.ztl";
        QTest::newRow("map package") << "application/x-orvanta-map-package" << "*.ovpkg";
        QTest::newRow("page layout") << "application/x-orvanta-page-layout" << "*.pstf";
        QTest::newRow("page") << "application/x-orvanta-page" << "*.dvpage";
        QTest::newRow("link") << "x-scheme-handler/ovmap" << "";
        QTest::newRow("gpx") << "application/gpx+xml" << "";
        QTest::newRow("csv") << "text/csv" << "";
    }
    void databasesKnowTheTypes()
    {
        QFETCH(QString, type);
        QFETCH(QString, glob);
        if (!glob.isEmpty()) {
            QVERIFY(read(m_prefix + "/share/mime/globs2").contains(type + ":" + glob + "\n"));
            QVERIFY(QFile::exists(m_prefix + "/share/mime/" + type + ".xml"));
        }
        const QString cache = read(m_prefix + "/share/applications/mimeinfo.cache");
        QVERIFY2(cache.contains("\n" + type + "=orvanta.desktop;"), qPrintable(cache));
    }

    // The links and our own file types open with the program by default.
    void xdgMimeNamesTheProgram_data()
    {
        QTest::addColumn<QString>("type");
        for (const char *type : {"x-scheme-handler/ovmap", "application/x-orvanta-chart",
                                 "application/x-orvanta-map-package", "application/x-orvanta-page-layout",
                                 "application/x-orvanta-page"})
            QTest::newRow(type) << type;
    }
    void xdgMimeNamesTheProgram()
    {
        QFETCH(QString, type);
        QString out;
        QCOMPARE(run("xdg-mime", {"query", "default", type}, &out), 0);
        QCOMPARE(out.trimmed(), QString("orvanta.desktop"));
    }

    // A chart is known by its first bytes too: a chart of the test data
    // under a name that says nothing.
    void chartKnownByContent()
    {
        const QString copy = m_tmp.filePath("download.bin");
        QVERIFY(QFile::copy(ovtest::sourceDir() + "/tests/data/charts/solent_coastal.ztl", copy));
        // Qt reads the databases of the desktop's data folders, here only
        // the installed one (this process asks nothing of it before).
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_prefix + "/share"));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_prefix + "/share"));
        QCOMPARE(QMimeDatabase().mimeTypeForFile(copy, QMimeDatabase::MatchContent).name(),
                 QString("application/x-orvanta-chart"));
    }

    // A link clicked in a browser reaches the program as it goes on Linux:
    // xdg-open finds the handler of the link's scheme and runs the entry's
    // command with the link as one argument, untouched. A stand-in program
    // of that name, first on the path, writes down what it was given.
    void linkClickedReachesTheProgram_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("view") << "ovmap://view?lat=50.5&lon=-1.25&scale=50000";
        QTest::newRow("mark") << "ovmap://mark?lat=1&lon=2&name=Buoy&color=%23FF0000";
        QTest::newRow("shell characters") << "ovmap://mark?name=a;b$(touch x)'c\"d&icon=`id`";
    }
    void linkClickedReachesTheProgram()
    {
        QFETCH(QString, link);
        const QString bin = m_tmp.filePath("standin-bin");
        const QString record = m_tmp.filePath("arguments");
        QFile::remove(record);
        QVERIFY(QDir().mkpath(bin));
        QFile program(bin + "/orvanta");
        QVERIFY(program.open(QIODevice::WriteOnly | QIODevice::Truncate));
        program.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
                      "mv \"$0.tmp\" '" + QFile::encodeName(record) + "'\n");
        program.close();
        QVERIFY(program.setPermissions(program.permissions() | QFileDevice::ExeOwner));

        QProcessEnvironment env = environment();
        env.insert("PATH", bin + ":" + env.value("PATH"));
        // xdg-open hands links to a handler only where a display is.
        if (!env.contains("DISPLAY"))
            env.insert("DISPLAY", qEnvironmentVariable("DISPLAY", ":0"));
        QString out;
        QCOMPARE(run("xdg-open", {link}, &out, env), 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), ovtest::kHangMs);
        QCOMPARE(read(record), link + "\n");
        QVERIFY(!QFile::exists(QDir::current().filePath("x")));
    }

    // A staged install for a package only copies: the databases are the
    // package's business where it is finally installed.
    void stagedInstallOnlyCopies()
    {
        const QString stage = m_tmp.filePath("stage");
        QProcessEnvironment env = environment();
        env.insert("DESTDIR", stage);
        env.insert("XDG_CONFIG_HOME", m_tmp.filePath("stage-config"));
        QString out;
        QCOMPARE(run("cmake", {"--install", buildDir(), "--prefix", "/usr"}, &out, env), 0);
        QVERIFY(QFile::exists(stage + "/usr/share/applications/orvanta.desktop"));
        QVERIFY(QFile::exists(stage + "/usr/share/mime/packages/orvanta.xml"));
        QVERIFY(!QFile::exists(stage + "/usr/share/mime/globs2"));
        QVERIFY(!QFile::exists(stage + "/usr/share/applications/mimeinfo.cache"));
        QVERIFY(!QFile::exists(m_tmp.filePath("stage-config/mimeapps.list")));
    }
};

QTEST_GUILESS_MAIN(tst_DesktopIntegration)
#include "tst_DesktopIntegration.moc"
