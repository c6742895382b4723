// Web links opened through the desktop's opener ("xdg-open"), stood in for
// by small scripts on PATH: the address reaches it whole, and when it is
// missing or finds no browser (its status 3, as the real one ends without
// one) a message box says so and gives the address.
#include "core/MessageBox.h"
#include "core/platform_utils.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

class tst_WebLinks : public QObject
{
    Q_OBJECT
    QTemporaryDir m_bin;
    QByteArray m_path;
    std::vector<CMessageBoxRequest> m_boxes;

    QString received() const { return m_bin.filePath("received"); }

    // An "xdg-open" that writes what it was given and ends with `status`;
    // none at all for a status below 0.
    void useOpener(int status)
    {
        QFile::remove(m_bin.filePath("xdg-open"));
        QFile::remove(received());
        if (status < 0)
            return;
        QFile script(m_bin.filePath("xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QString("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n").arg(received()).arg(status).toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    static bool openersRunning() { return !QCoreApplication::instance()->findChildren<QProcess *>().isEmpty(); }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        QVERIFY(m_bin.isValid());
        m_path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_bin.path()));
        setMessageBoxPresenter([this](CMessageBoxRequest &r) { m_boxes.push_back(r); });
        installWebLinkOpener();
    }

    void cleanupTestCase()
    {
        qputenv("PATH", m_path);
        setMessageBoxPresenter({});
    }

    void init() { m_boxes.clear(); }

    void opener_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("told");
        QTest::newRow("a browser starts") << 0 << false;
        QTest::newRow("no browser found") << 3 << true;
        QTest::newRow("the browser failed") << 4 << true;
        QTest::newRow("no opener") << -1 << true;
    }
    void opener()
    {
        QFETCH(int, status);
        QFETCH(bool, told);
        useOpener(status);
        const QString address = "https://help.example.org/?id=gettingStarted_pages";
        openURL(address.toUtf8().constData());
        QTRY_VERIFY_WITH_TIMEOUT(!openersRunning(), ovtest::kHangMs);
        if (status >= 0) {
            QFile got(received());
            QVERIFY(got.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(got.readAll()), address);
        }
        QCOMPARE(int(m_boxes.size()), told ? 1 : 0);
        if (told) {
            QCOMPARE(m_boxes[0].title, std::string("Problem"));
            QCOMPARE(m_boxes[0].buttons, std::vector<std::string>{"  OK  "});
            QVERIFY2(QString::fromStdString(m_boxes[0].text).endsWith("\n\n" + address),
                     m_boxes[0].text.c_str());
            QVERIFY(QString::fromStdString(m_boxes[0].text).contains("No web browser could be opened"));
        }
    }

    // QML's Qt.openUrlExternally goes through the same desktop services, and
    // so through the opener too.
    void desktopServicesReachTheOpener()
    {
        useOpener(3);
        QVERIFY(QDesktopServices::openUrl(QUrl("http://example.org/a b")));
        QTRY_VERIFY_WITH_TIMEOUT(!openersRunning(), ovtest::kHangMs);
        QTRY_COMPARE(int(m_boxes.size()), 1);
        QFile got(received());
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(got.readAll(), QByteArray("http://example.org/a%20b"));
        QVERIFY(QString::fromStdString(m_boxes[0].text).endsWith("http://example.org/a b"));
    }

    // An address the desktop has no handler for at all is told at once; an
    // empty one asks for nothing.
    void nothingToOpenWith()
    {
        useOpener(0);
        openURL("");
        openURL("   ");
        QVERIFY(!openersRunning());
        QCOMPARE(int(m_boxes.size()), 0);
        QDesktopServices::unsetUrlHandler("https");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*openUrl.*"));
        openURL("https://example.org/");
        QCOMPARE(int(m_boxes.size()), 1);
        QVERIFY(QString::fromStdString(m_boxes[0].text).endsWith("\n\nhttps://example.org/"));
        installWebLinkOpener();
    }
};

QTEST_MAIN(tst_WebLinks)
#include "tst_WebLinks.moc"
