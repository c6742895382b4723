// The start settings and axis dialogs on their real QML: what each way out
// of them stores, publishes and saves, and the start at a time of day
// across midnight and the changes of summer time (against date(1)).
#include "instruments/Dlg_axis_settings.h"
#include "instruments/Dlg_start_settings.h"
#include "instruments/RaceStartItems.h"
#include "instruments/StartData.h"

#include "input/NMEASentence.h"
#include "input/OverlayGPSPosition.h"
#include "views/DisplayView.h"

#include "core/ActionSheetMenu.h"
#include "core/Heartbeat.h"
#include "core/PersistantData.h"
#include "core/Units.h"
#include "ui/Dialog.h"

#include "support/DialogHost.h"
#include "support/QmlWarnings.h"
#include "support/TestSupport.h"

#include "RaceFixtures.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <memory>

using namespace racetest;

namespace {

// The menus the dialogs show; the test picks from them.
struct Menus
{
    // Installs a presenter that keeps each menu in `last` instead of showing it, and keeps the one
    // it replaces in `previous`.
    Menus()
    {
        previous = setMenuPresenter([this](std::unique_ptr<CActionSheetMenu> menu, OV_HWND) { last = std::move(menu); });
    }
    // Puts the earlier presenter back, so menus shown after this object is gone are presented
    // normally again.
    ~Menus() { setMenuPresenter(previous); }
    // Clicks the first action-sheet entry of the last menu whose label matches exactly and returns
    // false when none does; nodes of other types are passed over, and `last` must hold a menu.
    bool pick(const std::string &label)
    {
        for (TreeViewNode *node : last->root.children)
            if (auto *entry = dynamic_cast<CActionSheetItem *>(node); entry && entry->label == label) {
                entry->itemClicked();
                return true;
            }
        return false;
    }
    std::unique_ptr<CActionSheetMenu> last;
    MenuPresenter previous;
};

// Shows the dialog through the given function with the anchor as its parent window, then looks up
// the live dialog of type T.
template <class T>
T *openDialog(void (*show)(OV_HWND), QQuickItem &anchor)
{
    show(OV_HWND(&anchor));
    return COVDialog::findLive<T>();
}

// Looks the child up by its objectName; Qt's findChild gives null when no descendant has that
// name.
QObject *child(QObject *dialog, const char *name) { return dialog->findChild<QObject *>(QString::fromLatin1(name)); }

// Emits the button's `clicked` signal directly, as a tap would, without any pointer events.
void press(QObject *dialog, const char *button) { QMetaObject::invokeMethod(child(dialog, button), "clicked"); }

// The QPointer turns null once the dialog object is deleted; the test fails if that takes longer
// than kHangMs.
void closeAndWait(COVDialog *dialog, int code)
{
    QPointer<COVDialog> gone(dialog);
    dialog->closeDialog(code);
    QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), ovtest::kHangMs);
}

// The dialog host's window once the dialog has settled, for a look at it.
void grabTo(QObject *dialog, const char *name)
{
    QQuickWindow *window = ovtest::DialogHost::instance().window();
    QObject *frame = child(dialog, "dlgFixedSize");
    // A dialog still moving at the limit is shot as it stands.
    (void)QTest::qWaitFor([&] { return frame && !frame->property("isTransitioning").toBool(); }, ovtest::kHangMs);
    // The pictures go under ORVANTA_TEST_TREE when it is set, else under the temporary folder;
    // mkpath creates any missing parents.
    const QString dir = qEnvironmentVariable("ORVANTA_TEST_TREE", QDir::tempPath()) + "/race_start_png";
    QDir().mkpath(dir);
    window->grabWindow().save(dir + "/" + name);
}

// Seconds since 1970 of a local date and time, by date(1).
double byDate(const QString &local)
{
    // date(1) inherits this process's environment, so the TZ set in initTestCase also applies to
    // it. When date fails, the empty output converts to 0, which startAt rejects.
    QProcess p;
    p.start("date", {"-d", local, "+%s"});
    p.waitForFinished();
    return p.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

class tst_RaceStartDialogs : public QObject
{
    Q_OBJECT
    QQuickItem m_anchor;

private Q_SLOTS:
    void initTestCase()
    {
        // Both this process (after tzset) and date(1) read the zone from TZ, so nextStartAt and
        // the reference agree. The startAt rows depend on Amsterdam's summer time changes.
        qputenv("TZ", "Europe/Amsterdam");
        tzset();
        ovtest::isolateUserFolders();
        ovtest::trapQmlWarnings();
        PersistantData::LoadAll("test");
        installDialogPresenters();
        installRaceStartKinds();
        ovtest::DialogHost::instance().adopt(&m_anchor);
        // Bearings 0 means true bearings. Only the magnetic rows of axisDialog change this, and
        // they set it back.
        CUnits::Default->bearings = 0;
    }

    // Resets both records and saves them, so every test starts from the defaults in memory and on
    // disk alike.
    void init()
    {
        theStartTime = CDataStartTimer();
        theStartLine = CDataStartLine();
        startdata::saveTimer();
        startdata::saveLine();
    }

    // "Timer Settings" of a timer item opens the dialog at the anchor.
    void timerMenuOpensTheDialog()
    {
        CActionSheetMenu menu("");
        CDisplayView::CItemSettings *settings =
            dynamic_cast<CDisplayView::CItemSettings *>(CSerializable::Type::CreateId(DisplayStartCountdown::kKind));
        QVERIFY(settings);
        FakeWindow window;
        std::unique_ptr<CDisplayView::CItem> item(settings->CreateItem(window));
        item->addMenus(menu, OV_HWND(&m_anchor));
        // A timer item offers exactly one menu entry.
        QCOMPARE(menu.root.count(), 1);
        auto *entry = dynamic_cast<CActionSheetItem *>(menu.root.children[0]);
        QCOMPARE(entry->label, std::string("Timer Settings"));
        entry->itemClicked();
        auto *dialog = COVDialog::findLive<CDlg_start_settings>();
        QVERIFY(dialog);
        // The countdown is the default 5 minutes, because init reset the timer record.
        QCOMPARE(dialog->periodMinutes(), 5);
        closeAndWait(dialog, 1);
        // The settings object from CreateId belongs to the test. The item made from it is released
        // when the test ends.
        delete settings;
    }

    // Start: the gun at now plus the countdown, published (so sent) and saved.
    void startButton()
    {
        // `sent` collects the sentences that go out while the test runs. The Start press must
        // produce exactly one.
        SentLines sent;
        auto *dialog = openDialog<CDlg_start_settings>(CDataStartTimer::showSettingsDialog, m_anchor);
        QVERIFY(dialog);
        grabTo(dialog, "start_settings.png");
        // The field reads 7 minutes, so the gun is expected at now + 7 × 60 = 420 s. The 2 s
        // tolerance covers the time between reading `now` and the press.
        child(dialog, "period_minutes")->setProperty("text", "7");
        // Saving evidently writes the settings file anew, so a different inode afterwards shows
        // that a save took place.
        const ino_t before = settingsInode();
        const double now = CHeartbeat::Timestamp();
        // Taken before the press, because Start also closes and deletes the dialog.
        QPointer<COVDialog> gone(dialog);
        press(dialog, "start");
        QVERIFY(std::fabs(theStartTime.time_of_start - (now + 420)) < 2);
        QCOMPARE(theStartTime.period_minutes, 7);
        QCOMPARE(sent.lines.size(), 1);
        QVERIFY(sent.lines[0].startsWith("$POVI,SetStartTimer,"));
        QVERIFY(settingsInode() != before);
        QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), ovtest::kHangMs);
    }

    // Stop clears the start and saves it at once, so it does not come back
    // with the next run, even when the dialog is then left with Back.
    void stopIsSaved()
    {
        // A nonzero start is put on disk first, so a reload would bring it back unless Stop saves.
        theStartTime.time_of_start = 1765800000;
        startdata::saveTimer();
        auto *dialog = openDialog<CDlg_start_settings>(CDataStartTimer::showSettingsDialog, m_anchor);
        QVERIFY(dialog);
        press(dialog, "stop");
        QCOMPARE(theStartTime.time_of_start, 0.0);
        closeAndWait(dialog, 1);
        // The in-memory value is spoiled on purpose, so after the reload it can only have come
        // from the file.
        theStartTime.time_of_start = 42;
        PersistantData::LoadAll("test");
        QCOMPARE(theStartTime.time_of_start, 0.0);
    }

    // The page chosen in "Layout after start" is taken only on accept.
    void layoutWaitsForAccept()
    {
        Pages pages;
        Menus menus;
        // Under the Pages fixture, 111 reads as "Page 1" and picking "Page 3" stores 113. The test
        // checks that stored value, not the name.
        theStartTime.after_start_page[0] = 111;
        auto *dialog = openDialog<CDlg_start_settings>(CDataStartTimer::showSettingsDialog, m_anchor);
        QVERIFY(dialog);
        QCOMPARE(dialog->pageAfterStart(), QString("Page 1"));
        press(dialog, "choose");
        QVERIFY(menus.last);
        QCOMPARE(menus.last->title, std::string("Layout after start"));
        QVERIFY(menus.pick("Page 3"));
        QCOMPARE(dialog->pageAfterStart(), QString("Page 3"));
        QCOMPARE(theStartTime.after_start_page[0], 111);
        // Code 1 leaves without accepting, so the pick is dropped. The next dialog, opened at 204,
        // shows Page 1 again.
        closeAndWait(dialog, 1);
        QCOMPARE(theStartTime.after_start_page[0], 111);

        dialog = openDialog<CDlg_start_settings>(CDataStartTimer::showSettingsDialog, m_anchor);
        QCOMPARE(dialog->pageAfterStart(), QString("Page 1"));
        press(dialog, "choose");
        QVERIFY(menus.pick("Page 3"));
        // Code 0 accepts, and only then is the picked page written to the record.
        closeAndWait(dialog, 0);
        QCOMPARE(theStartTime.after_start_page[0], 113);

        // Unchecking the page and accepting clears the signature.
        dialog = openDialog<CDlg_start_settings>(CDataStartTimer::showSettingsDialog, m_anchor);
        // An empty page name means no page. Accepting it stores 0.
        dialog->setPageAfterStart(QString());
        closeAndWait(dialog, 0);
        QCOMPARE(theStartTime.after_start_page[0], 0);
    }

    // Each way out of the axis dialog.
    void axisDialog_data()
    {
        QTest::addColumn<int>("bearings");
        QTest::addColumn<float>("variation");
        QTest::addColumn<float>("stored");
        QTest::addColumn<QString>("shown");
        // When `typed` is given, the text goes into the field and Set is pressed. Otherwise the
        // dialog is closed with `code`: 1 is Back, 5 takes the heading and 3 takes the course.
        QTest::addColumn<QString>("typed"); // empty: leave by `code`
        QTest::addColumn<int>("code");
        QTest::addColumn<float>("axis");
        QTest::addColumn<bool>("saved");
        // The field shows the axis as three digits, for example 77 as "077".
        QTest::newRow("back changes nothing") << 0 << 0.f << 77.f << "077" << "" << 1 << 77.f << false;
        QTest::newRow("typed 400 wraps") << 0 << 0.f << 77.f << "077" << "400" << 0 << 40.f << true;
        QTest::newRow("typed no number") << 0 << 0.f << 77.f << "077" << "abc" << 0 << 77.f << false;
        QTest::newRow("typed decimal comma") << 0 << 0.f << 77.f << "077" << "92,5" << 0 << 92.5f << true;
        QTest::newRow("typed decimal point") << 0 << 0.f << 77.f << "077" << "92.5" << 0 << 92.5f << true;
        // In magnetic bearings the field shows true minus variation: 90 − (−3) = 93. Typing 093
        // stores 93 + (−3) = 90 true.
        QTest::newRow("magnetic -3") << 1 << -3.f << 90.f << "093" << "093" << 0 << 90.f << true;
        // Here the field shows 10 − 3 = "007". Typing 358 stores 358 + 3 = 361, which wraps to 1.
        QTest::newRow("magnetic 358 + 3") << 1 << 3.f << 10.f << "007" << "358" << 0 << 1.f << true;
        // The published motion gives a heading of 123 and a course of 200. These are what codes 5
        // and 3 store.
        QTest::newRow("from heading") << 0 << 0.f << 77.f << "077" << "" << 5 << 123.f << true;
        QTest::newRow("from course") << 0 << 0.f << 77.f << "077" << "" << 3 << 200.f << true;
    }

    void axisDialog()
    {
        QFETCH(int, bearings);
        QFETCH(float, variation);
        QFETCH(float, stored);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(int, code);
        QFETCH(float, axis);
        QFETCH(bool, saved);
        CUnits::Default->bearings = bearings;
        CUnits::Default->magnetic_variation = variation;
        // The stored axis is saved first, so the inode check below sees only the save made by
        // leaving the dialog.
        theStartLine.axis = stored;
        startdata::saveLine();
        auto *dialog = openDialog<CDlg_axis_settings>(CDataStartTimer::showAxisDialog, m_anchor);
        QVERIFY(dialog);
        QCOMPARE(dialog->axis(), shown);
        QCOMPARE(child(dialog, "axis")->property("text").toString(), shown);
        CDataSpeedDirection motion;
        motion.compass.heading = 123;
        motion.gps_speed = 1.2f;
        motion.gps_course = 200;
        // At 1.2 of speed, both heading and course are offered. axisSteps shows that 0.8 is too
        // slow. No goto choice is available here.
        Listener<CDataSpeedDirection>::Publish(motion);
        QVERIFY(child(dialog, "fromHeading")->property("enabled").toBool());
        QVERIFY(child(dialog, "fromCog")->property("enabled").toBool());
        QVERIFY(!child(dialog, "fromGoto")->property("enabled").toBool());
        // Only one row takes a picture, so each run leaves a single axis.png.
        if (QByteArray(QTest::currentDataTag()) == "from heading")
            grabTo(dialog, "axis.png");
        const ino_t before = settingsInode();
        QPointer<COVDialog> gone(dialog);
        if (!typed.isEmpty()) {
            child(dialog, "axis")->setProperty("text", typed);
            press(dialog, "set");
        } else {
            dialog->closeDialog(code);
        }
        QCOMPARE(theStartLine.axis, axis);
        // A save must happen exactly when the axis is taken. Back and unreadable text leave the
        // file alone.
        QCOMPARE(settingsInode() != before, saved);
        QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), ovtest::kHangMs);
        // Restores true bearings and zero variation for the rows and tests that follow.
        CUnits::Default->bearings = 0;
        CUnits::Default->magnetic_variation = 0;
    }

    // The step arrows, and a slow boat: no course to take.
    void axisSteps()
    {
        theStartLine.axis = 90;
        auto *dialog = openDialog<CDlg_axis_settings>(CDataStartTimer::showAxisDialog, m_anchor);
        QVERIFY(dialog);
        const struct
        {
            const char *from;
            int change;
            int to;
        } steps[] = {{"005", -10, 355}, {"359", 1, 0}, {"abc", 1, 91}, {"", -10, 80}};
        for (const auto &s : steps) {
            QVariant result;
            QVERIFY(QMetaObject::invokeMethod(dialog, "change_bearing", Q_RETURN_ARG(QVariant, result),
                                              Q_ARG(QVariant, QString(s.from)), Q_ARG(QVariant, s.change)));
            QCOMPARE(result.toInt(), s.to);
        }
        child(dialog, "axis")->setProperty("text", "abc");
        // The step button uses the same fallback: "abc" becomes 90 + 10 = 100.
        press(dialog, "stepUp10");
        QCOMPARE(child(dialog, "axis")->property("text").toString(), QString("100"));

        CDataSpeedDirection motion;
        // At 0.8 of speed the course is not offered, and a heading of 999 is not offered either.
        motion.gps_speed = 0.8f;
        motion.gps_course = 200;
        motion.compass.heading = 999;
        Listener<CDataSpeedDirection>::Publish(motion);
        QVERIFY(!child(dialog, "fromCog")->property("enabled").toBool());
        QVERIFY(!child(dialog, "fromHeading")->property("enabled").toBool());
        // Back after the steps leaves the stored 90 unchanged; the steps only changed the field.
        closeAndWait(dialog, 1);
        QCOMPARE(theStartLine.axis, 90.f);
    }

    // The start at a time of day in Amsterdam: tomorrow's is found by the
    // calendar, across midnight and the changes of summer time.
    void startAt_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("second");
        QTest::addColumn<QString>("expected");
        QTest::newRow("later today") << "2026-07-01 13:59:30" << 14 << 0 << 0 << "2026-07-01 14:00:00";
        QTest::newRow("tomorrow") << "2026-07-01 15:30:00" << 14 << 0 << 0 << "2026-07-02 14:00:00";
        // A start time equal to the present moment counts as today, not tomorrow.
        QTest::newRow("now itself") << "2026-07-01 14:00:00" << 14 << 0 << 0 << "2026-07-01 14:00:00";
        QTest::newRow("across midnight") << "2026-03-28 23:59:30" << 0 << 0 << 10 << "2026-03-29 00:00:10";
        // Amsterdam moves to summer time during the night of 2026-03-29. Adding 86400 s to the
        // 28th's 14:00 would land at 15:00, so the next day must be found by the calendar.
        QTest::newRow("over summer time") << "2026-03-28 23:30:00" << 14 << 0 << 0 << "2026-03-29 14:00:00";
        // Winter time returns during the night of 2026-10-25. There a 24-hour addition would give
        // 18:00 instead of 19:00.
        QTest::newRow("over winter time") << "2026-10-24 20:00:00" << 19 << 0 << 0 << "2026-10-25 19:00:00";
    }

    void startAt()
    {
        QFETCH(QString, now);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(int, second);
        QFETCH(QString, expected);
        const double reference = byDate(expected);
        QVERIFY(reference > 0);
        // The values must match exactly: whole seconds, counted from the same local wall time that
        // date(1) reads.
        QCOMPARE(CDlg_start_settings::nextStartAt(byDate(now), hour, minute, second), reference);
    }
};

QTEST_MAIN(tst_RaceStartDialogs)
#include "tst_RaceStartDialogs.moc"
