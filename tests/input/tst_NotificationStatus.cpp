// The alert manager's life of an id, the status banner with its warning
// sound, the acknowledgement sentence, and one real sound without audio.
#include "input/NMEASentence.h"
#include "input/NotificationStatus.h"
#include "input/UserNotificationManager.h"

#include "support/TestShell.h"

#include <QFile>
#include <QMetaEnum>
#include <QTest>

#include <set>

namespace {

struct CountingBeep : NotificationStatusBeep
{
    int plays = 0;
    void play() override { ++plays; }
};

// Every call a display receives, in order.
struct RecorderNotificationStatus : UserNotificationManager::UserInterface
{
    QStringList calls;
    void ShowNotification(int64_t id, const std::string &title, const std::string &) override
    {
        calls << QString("show %1 %2").arg(id).arg(title.c_str());
    }
    void CancelNotification(int64_t id) override { calls << QString("cancel %1").arg(id); }
};

bool acknowledgeLine()
{
    QByteArray line = "$POVI,ACKALLALERTS";
    line.resize(line.size() + 4);
    CNMEASentence::compute_checksum(line.data());
    return CNMEASentence::DispatchSentence(line.data(), nullptr);
}

} // namespace

class tst_NotificationStatus : public QObject
{
    Q_OBJECT
    ovtest::TestShell *shell = nullptr;
    CountingBeep *beep = nullptr;
    RecorderNotificationStatus *recorder = nullptr;
    UserNotificationManager &m = g_user_notification_manager;

    void clearAll()
    {
        const std::set<int64_t> ids = [this] {
            std::set<int64_t> all = m.active();
            all.insert(m.acknowledged().begin(), m.acknowledged().end());
            return all;
        }();
        for (int64_t id : ids)
            CancelSystemNotification(id);
    }

private Q_SLOTS:
    void initTestCase()
    {
        shell = new ovtest::TestShell;
        beep = new CountingBeep;
        recorder = new RecorderNotificationStatus;
        m.AddInterface(beep);
        m.AddInterface(recorder);
        m.AddInterface(recorder); // registered once
        QCOMPARE(m.interfaces().size(), size_t(2));
    }
    void cleanupTestCase() { delete shell; }
    void init()
    {
        clearAll();
        beep->shown.clear();
        beep->plays = 0;
        recorder->calls.clear();
    }

    // The life of one id: show, acknowledge, cancel, in the given order.
    void lifeOfAnId_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("state"); // new, active or acknowledged
        QTest::addColumn<int>("plays");
        QTest::addColumn<int>("displayCalls");
        QTest::newRow("show twice") << "show show" << "active" << 1 << 2;
        QTest::newRow("show, ack, show") << "show ack show" << "acknowledged" << 1 << 2;
        QTest::newRow("show, ack, cancel, show") << "show ack cancel show" << "active" << 2 << 3;
        QTest::newRow("ack with nothing active") << "ack" << "new" << 0 << 0;
        QTest::newRow("cancel without a show") << "cancel" << "new" << 0 << 1;
        QTest::newRow("show, cancel, show") << "show cancel show" << "active" << 2 << 3;
    }
    void lifeOfAnId()
    {
        QFETCH(QString, steps);
        QFETCH(QString, state);
        QFETCH(int, plays);
        QFETCH(int, displayCalls);
        for (const QString &step : steps.split(' ')) {
            if (step == "show")
                ShowSystemNotification(7, "Title", "text");
            else if (step == "ack")
                QVERIFY(acknowledgeLine());
            else
                CancelSystemNotification(7);
        }
        QCOMPARE(m.IsActive(7), state == "active");
        QCOMPARE(m.IsAcknowledged(7), state == "acknowledged");
        QCOMPARE(int(m.active().count(7) + m.acknowledged().count(7)), state == "new" ? 0 : 1);
        QCOMPARE(beep->plays, plays);
        QCOMPARE(recorder->calls.size(), displayCalls);
    }

    void banner()
    {
        ShowSystemNotification(5, "Five", "first");
        ShowSystemNotification(3, "Three", "x");
        QCOMPARE(shell->statusMessage(), QString("Three: x\nFive: first"));
        QCOMPARE(beep->plays, 2);
        // A new text for a standing alert: its line changes, silently.
        ShowSystemNotification(5, "Five", "second");
        QCOMPARE(shell->statusMessage(), QString("Three: x\nFive: second"));
        QCOMPARE(beep->plays, 2);
        // Acknowledged: neither sound nor change; the line stays until the
        // producer cancels it.
        QVERIFY(acknowledgeLine());
        ShowSystemNotification(5, "Five", "third");
        QCOMPARE(shell->statusMessage(), QString("Three: x\nFive: second"));
        QCOMPARE(beep->plays, 2);
        CancelSystemNotification(5);
        QCOMPARE(shell->statusMessage(), QString("Three: x"));
        CancelSystemNotification(3);
        QCOMPARE(shell->statusMessage(), QString());
    }

    // Names come from the air: they reach the banner as typed.
    void namesAsTyped()
    {
        ShowSystemNotification(9, "AIS collision alert, Class A", "<b>x</b>, CPA 0 m, 6 min");
        QCOMPARE(shell->statusMessage(), QString("AIS collision alert, Class A: <b>x</b>, CPA 0 m, 6 min"));
    }

    // The real player without an audio device: the call returns at once,
    // the banner shows, and the player settles without anybody waiting.
    void realSoundWithoutAudio()
    {
        // The media framework comes with the first sound, not before.
        const auto multimediaMapped = [] {
            QFile maps("/proc/self/maps");
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libQt6Multimedia.so");
        };
        QVERIFY(!multimediaMapped());
        NotificationStatusBeep real;
        real.beep();
        QVERIFY(multimediaMapped());
        // A media player of the sound plugin, which this test does not link.
        QObject *player = real.player();
        QVERIFY(player);
        QVERIFY(player->inherits("QMediaPlayer"));
        QCOMPARE(player->property("source").toUrl(), QUrl("qrc:/sounds/warning.mp3"));
        const QMetaObject *meta = player->metaObject();
        const QMetaEnum status = meta->enumerator(meta->indexOfEnumerator("MediaStatus"));
        const int loading = status.keyToValue("LoadingMedia");
        QVERIFY(loading >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(player->property("mediaStatus").toInt() != loading, ovtest::kHangMs);
        real.beep();
        real.ShowNotification(4, "Alert", "text");
        QCOMPARE(shell->statusMessage(), QString("Alert: text"));
        real.CancelNotification(4);
    }
};

QTEST_MAIN(tst_NotificationStatus)
#include "tst_NotificationStatus.moc"
