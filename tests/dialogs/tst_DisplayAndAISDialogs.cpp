// The display, AIS and About settings dialogs, each opened from its Settings
// menu entry and driven through its real QML in a real window: what acts at
// once, what waits for the accept button, the keys each dialog takes or
// ignores, the settings file read back by section and key, and the number
// fields' refusal of texts that are not numbers in their range. Screenshots
// of each dialog go to tst_DisplayAndAISDialogs_shots/ beside the test program.
#include "dialogs/Dlg_AIS_settings.h"
#include "dialogs/Dlg_display_settings.h"
#include "dialogs/Dlg_settings_about.h"

#include "charts/ZentileView.h"
#include "input/NMEASentence.h"
#include "input/OverlayGPSPosition.h"

#include "core/GlobalSettingsType.h"
#include "core/PersistantData.h"
#include "core/file_utils.h"

#include "support/DialogHost.h"
#include "support/RealDialogs.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace {

// The application object's side of the display dialog.
struct FakeDisplay : IDisplayOptions
{
    // The dimmer is the complement of the brightness slider: a dimmer of 0.95 reopens the dialog
    // with the slider at 0.05, as displayActsAtOnce checks.
    double dimmer = 0;
    bool full = false;
    // Starts at 5000 ms, which the "default 5 s" row of displayTimeoutSlider expects at slider
    // position 0.2 with the label "5s".
    int timeout = 5000;
    // Counts every setFullScreen call, whether or not the value changes, so a test can tell
    // whether the dialog wrote anything at all.
    int fullScreenWrites = 0;
    double screenDimmer() const override { return dimmer; }
    void setScreenDimmer(double value) override { dimmer = value; }
    bool fullScreen() const override { return full; }
    void setFullScreen(bool on) override
    {
        ++fullScreenWrites;
        full = on;
    }
    int uiTimeout() const override { return timeout; }
    void setUiTimeout(int ms) override { timeout = ms; }
};

// Records the links handed to the desktop.
class LinkCatcher : public QObject
{
    Q_OBJECT
public:
    // Each URL the desktop handed over, in order. aboutLink compares the whole list, so a second
    // open of the same link would also fail it.
    QList<QUrl> opened;
public Q_SLOTS:
    // Registered through QDesktopServices::setUrlHandler by the slot name "open", so it has to
    // stay a slot taking a QUrl.
    void open(const QUrl &url) { opened << url; }
};

// Walks the registered Settings entries from CGlobalSettingsType::head along next and returns the
// first whose title matches. It returns nullptr when none does, which callers turn into a failed
// QVERIFY or a null dialog.
CGlobalSettingsType *settingsEntry(const char *title)
{
    for (CGlobalSettingsType *e = CGlobalSettingsType::head; e; e = e->next)
        if (e->title == title)
            return e;
    return nullptr;
}

// Assigns the property directly with no key events, so the field judges the whole text at once,
// such as "   " or "1e9", rather than each keystroke.
void setText(QQuickItem *field, const QString &text) { field->setProperty("text", text); }

} // namespace

// The tests share one host window, the FakeDisplay given to setDisplayOptions, and the static
// CAISTargetManager settings, which init resets before every test and data row.
class tst_DisplayAndAISDialogs : public QObject
{
    Q_OBJECT
    ovtest::HostWindowSession m_session;
    // Parent of every dialog opened here. initTestCase has the host window adopt it and places it
    // at (100, 80), and its pointer goes to showDialog as the OV_HWND.
    std::unique_ptr<QQuickItem> m_anchor;
    // Handed to setDisplayOptions once for the whole run. Tests set its fields before opening the
    // display dialog and read them afterwards to see what the dialog wrote.
    FakeDisplay m_display;

    QQuickWindow *window() const { return ovtest::DialogHost::instance().window(); }

    // Opens the dialog of the Settings entry `title`, as the menu does.
    template <class T>
    T *openFromSettings(const char *title)
    {
        // Goes through the same registered entry the menu uses rather than constructing the
        // dialog, so the entry's own showDialog is under test too.
        CGlobalSettingsType *entry = settingsEntry(title);
        if (!entry)
            return nullptr;
        entry->showDialog(OV_HWND(m_anchor.get()));
        // findLive<T> picks the live dialog of type T that showDialog created. The result is
        // nullptr if there is none or if it never finishes opening.
        T *dialog = COVDialog::findLive<T>();
        return ovtest::waitOpen(dialog) ? dialog : nullptr;
    }

    // Presses `key` on the window, as the user's keyboard does.
    void press(Qt::Key key) { QTest::keyClick(window(), key); }

    // The point at `fraction` of a slider's groove, in the window.
    static QPoint sliderPoint(QQuickItem *slider, double fraction)
    {
        // Maps `fraction` across the groove between the two paddings, at half height, then into
        // window coordinates. Example: width 200 with paddings 10 and 10 leaves 180 usable, so
        // fraction 0.5 gives x = 10 + 90 = 100 inside the slider.
        const double left = slider->property("leftPadding").toDouble();
        const double usable = slider->width() - left - slider->property("rightPadding").toDouble();
        return slider->mapToScene(QPointF(left + usable * fraction, slider->height() / 2)).toPoint();
    }
    // The user takes the slider's handle at `from` and lets go at `to`.
    void dragSlider(QQuickItem *slider, double from, double to)
    {
        // Press, ten moves each a tenth of the way with 10 ms between them, then release. With
        // integer arithmetic, step 5 lands at a + (b − a) × 5 / 10, the midpoint.
        const QPoint a = sliderPoint(slider, from), b = sliderPoint(slider, to);
        QTest::mousePress(window(), Qt::LeftButton, {}, a);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(window(), a + (b - a) * step / 10, 10);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, b, 10);
    }

    void resetAisSettings()
    {
        // These are the values aisDefaults expects to see and the reject and refused-text tests
        // expect to be kept. cpa_alarm_time is in seconds; 1200 is shown as 20.
        CAISTargetManager::cpa_alarm_distance = 300;
        CAISTargetManager::cpa_classB_distance = 100;
        CAISTargetManager::cpa_alarm_time = 1200;
        CAISTargetManager::cpa_min_closing_velocity_knots = 1;
        CAISTargetManager::alarm_beep = true;
        CAISTargetManager::show_ais_range_ring = false;
        // Cleared so that a later save check sees only what the test itself changed.
        CAISTargetManager::persistor.modified = false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        ovtest::trapQmlWarnings();
        // Loads the persisted settings under the name "test" after the user folders are isolated.
        // The presenters and display options are installed before the host session starts.
        PersistantData::LoadAll("test");
        installDialogPresenters();
        setDisplayOptions(&m_display);
        QVERIFY(m_session.start());
        m_anchor = std::make_unique<QQuickItem>();
        // The anchor is created only after the session has started, then adopted into the host
        // window.
        ovtest::DialogHost::instance().adopt(m_anchor.get());
        m_anchor->setPosition(QPointF(100, 80));
    }

    void init()
    {
        // The AIS settings are static and outlive each test and data row, so every one starts from
        // the same numbers.
        resetAisSettings();
    }

    void cleanup()
    {
        // Iterates a copy of the live list, since closing a dialog can alter it. It then waits
        // until the dialog layer has no children, so the next test's findLive sees only its own
        // dialog.
        for (COVDialog *d : std::vector<COVDialog *>(COVDialog::liveDialogs()))
            d->closeDialog(1);
        QTRY_VERIFY(ovtest::DialogHost::instance().dialogLayer()->childItems().isEmpty());
    }

    // ---- AIS settings ---------------------------------------------------------------

    // The entry is offered once AIS data has come, and stays.
    void aisEntryAfterFirstTarget()
    {
        CGlobalSettingsType *entry = settingsEntry("AIS Settings");
        QVERIFY(entry);
        // The entry's place in the Settings menu, 80, sits between Display Options (30) and About
        // (100).
        QCOMPARE(entry->order, 80);
        // While enable_settings is false, addMenu returns true. After the first AIS sentence sets
        // the flag, it returns false; the test pins that flip.
        CAISTargetManager::enable_settings = false;
        QVERIFY(entry->addMenu(nullptr, "Settings:", OV_HWND()));
        // A real position report from an AIS receiver.
        std::string line = "!AIVDM,1,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0*4A";
        // DispatchSentence takes a writable char buffer, hence the std::string copy passed through
        // data() rather than a literal.
        CNMEASentence::DispatchSentence(line.data(), nullptr);
        QVERIFY(CAISTargetManager::enable_settings);
        QVERIFY(!entry->addMenu(nullptr, "Settings:", OV_HWND()));
        // The flag is persisted at once, as "1" under section CAISTargetManager, key
        // enable_settings.
        QCOMPARE(ovtest::settingsFileValues()["CAISTargetManager:enable_settings"], QString("1"));
        // Drops the target this sentence created, so later tests start with none.
        the_CAISTargetManager.clear();
    }

    void aisDefaults()
    {
        auto *d = openFromSettings<CDlg_AIS_settings>("AIS Settings");
        QVERIFY(d);
        QVERIFY(ovtest::keepScreenshot("ais_settings"));
        const QStringList fields = {"cpa_alarm_distance", "cpa_classB_distance", "cpa_alarm_time",
                                    "cpa_min_closing_velocity_knots"};
        QStringList texts;
        for (const QString &f : fields) {
            // Each field is looked up by object name, and none may start out refused.
            QQuickItem *field = ovtest::itemNamed(d, f.toLatin1().constData());
            QVERIFY(field);
            texts << field->property("text").toString();
            QVERIFY(!field->property("refused").toBool());
        }
        // The time field shows whole minutes, so the stored 1200 s appears as "20".
        QCOMPARE(texts, (QStringList{"300", "100", "20", "1"}));
        QVERIFY(ovtest::itemNamed(d, "alarm_beep")->property("checked").toBool());
        QVERIFY(!ovtest::itemNamed(d, "show_ais_range_ring")->property("checked").toBool());
    }

    // What accepting stores: values as shown (whole numbers), the time in
    // seconds; saved only when something changed.
    void aisAccept_data()
    {
        // The columns are: stored distance and time before opening; text typed into the time field
        // (empty leaves it alone); whether the rings box is ticked; the distance and time expected
        // after accepting; and whether the settings file changes.
        QTest::addColumn<float>("storedDistance");
        QTest::addColumn<float>("storedTime");
        QTest::addColumn<QString>("timeText");
        QTest::addColumn<bool>("tickRings");
        QTest::addColumn<float>("distance");
        QTest::addColumn<float>("time");
        QTest::addColumn<bool>("saved");
        QTest::newRow("unchanged: nothing saved") << 300.f << 1200.f << QString() << false << 300.f << 1200.f << false;
        // "7" in the time field is minutes: accepting stores 7 × 60 = 420 s.
        QTest::newRow("7 minutes") << 300.f << 1200.f << "7" << false << 300.f << 420.f << true;
        // 90 s is 1.5 minutes, shown rounded as "2". Accepting stores what is shown, 2 × 60 = 120
        // s, so merely opening and accepting changes the setting.
        QTest::newRow("90 s shows 2, becomes 120 s") << 300.f << 90.f << QString() << false << 300.f << 120.f << true;
        // 299.6 m is shown as "300" and stored as 300, which counts as a change and saves.
        QTest::newRow("299.6 m shows 300, becomes 300") << 299.6f << 1200.f << QString() << false << 300.f << 1200.f
                                                        << true;
        // Ticking the rings alone saves the whole set, so the file also receives the time, 1200,
        // again.
        QTest::newRow("rings only: time written back") << 300.f << 1200.f << QString() << true << 300.f << 1200.f
                                                      << true;
    }
    void aisAccept()
    {
        QFETCH(float, storedDistance);
        QFETCH(float, storedTime);
        QFETCH(QString, timeText);
        QFETCH(bool, tickRings);
        QFETCH(float, distance);
        QFETCH(float, time);
        QFETCH(bool, saved);
        CAISTargetManager::cpa_alarm_distance = storedDistance;
        CAISTargetManager::cpa_alarm_time = storedTime;
        // Snapshot of the whole settings file, compared whole in the row where nothing may be
        // saved.
        const auto before = ovtest::settingsFileValues();
        auto *d = openFromSettings<CDlg_AIS_settings>("AIS Settings");
        QVERIFY(d);
        if (!timeText.isEmpty())
            setText(ovtest::itemNamed(d, "cpa_alarm_time"), timeText);
        if (tickRings)
            ovtest::itemNamed(d, "show_ais_range_ring")->setProperty("checked", true);
        // Return is the accept key. The dialog must close before the stored values are read.
        press(Qt::Key_Return);
        QVERIFY(ovtest::waitGone(d));
        QCOMPARE(CAISTargetManager::cpa_alarm_distance, distance);
        QCOMPARE(CAISTargetManager::cpa_alarm_time, time);
        QCOMPARE(CAISTargetManager::show_ais_range_ring, tickRings);
        auto after = ovtest::settingsFileValues();
        if (saved) {
            // storedFloat turns the file's text back into a float, so it compares equal to the
            // float column.
            QCOMPARE(ovtest::storedFloat(after["CAISTargetManager:alarm_time"]), time);
            QCOMPARE(ovtest::storedFloat(after["CAISTargetManager:alarm_distance"]), distance);
            QCOMPARE(after["CAISTargetManager:show_ais_range_ring"], QString(tickRings ? "1" : "0"));
        } else {
            // An unchanged dialog leaves every section and key of the file as it was.
            QVERIFY(after == before);
        }
    }

    // Escape and the back button write nothing, whatever was edited.
    void aisReject_data()
    {
        // true presses Escape; false invokes the frame's QML reject method, which the back button
        // runs.
        QTest::addColumn<bool>("key");
        QTest::newRow("Escape") << true;
        QTest::newRow("back button") << false;
    }
    void aisReject()
    {
        QFETCH(bool, key);
        const auto before = ovtest::settingsFileValues();
        auto *d = openFromSettings<CDlg_AIS_settings>("AIS Settings");
        QVERIFY(d);
        // Edits one text field of each kind and the beep box before leaving, so any leak of an
        // edit would show.
        setText(ovtest::itemNamed(d, "cpa_alarm_distance"), "500");
        setText(ovtest::itemNamed(d, "cpa_alarm_time"), "3");
        ovtest::itemNamed(d, "alarm_beep")->setProperty("checked", false);
        if (key) {
            press(Qt::Key_Escape);
        } else {
            QQuickItem *frame = ovtest::frameOf(d);
            QMetaObject::invokeMethod(frame, "reject");
        }
        QVERIFY(ovtest::waitGone(d));
        // The values after leaving are the ones resetAisSettings set, and the file is
        // byte-for-byte as before.
        QCOMPARE(CAISTargetManager::cpa_alarm_distance, 300.f);
        QCOMPARE(CAISTargetManager::cpa_alarm_time, 1200.f);
        QVERIFY(CAISTargetManager::alarm_beep);
        QVERIFY(ovtest::settingsFileValues() == before);
    }

    // A text that is not a number in the field's range is shown refused and
    // keeps the setting; the other fields are applied.
    void aisRefusedTexts_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        // Six texts for each of the four fields make 24 rows, tagged as "field 'text'", for
        // example "cpa_alarm_time 'abc'". The texts are empty, letters, negative, too large, and
        // NaN.
        const char *fields[] = {"cpa_alarm_distance", "cpa_classB_distance", "cpa_alarm_time",
                                "cpa_min_closing_velocity_knots"};
        for (const char *f : fields)
            for (const char *t : {"", "abc", "-5", "1e9", "70000", "NaN"})
                QTest::addRow("%s '%s'", f, t) << QString(f) << QString(t);
        // Zero would switch the alarm off unseen; a blank text is empty too.
        QTest::newRow("class A distance 0") << "cpa_alarm_distance" << "0";
        // Zero is refused for the time as well as the class A distance. The blank and "inf" rows
        // check that whitespace and infinity are not read as numbers.
        QTest::newRow("time 0") << "cpa_alarm_time" << "0";
        QTest::newRow("time blank") << "cpa_alarm_time" << "   ";
        QTest::newRow("time inf") << "cpa_alarm_time" << "inf";
    }
    void aisRefusedTexts()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        auto *d = openFromSettings<CDlg_AIS_settings>("AIS Settings");
        QVERIFY(d);
        QQuickItem *edited = ovtest::itemNamed(d, field.toLatin1().constData());
        setText(edited, text);
        // The refused flag is set as soon as the text changes, before any accept.
        QVERIFY(edited->property("refused").toBool());
        // The underline says so too.
        QQuickItem *underline = ovtest::itemNamed(edited, "underline");
        // The exact underline colour is checked, so a theme change to that red would show here.
        QCOMPARE(underline->property("color").value<QColor>(), QColor("#d32f2f"));
        // Only one row keeps a screenshot, so the shots folder holds a single refused image.
        if (QTest::currentDataTag() == QByteArray("cpa_alarm_distance 'abc'"))
            QVERIFY(ovtest::keepScreenshot("ais_settings_refused"));
        // Another field, edited in the same go, is taken.
        const bool otherIsSpeed = field != "cpa_min_closing_velocity_knots";
        // When the refused field is the speed field, the class B distance takes "3" instead. So
        // "cpa_alarm_time 'abc'" expects speed 3 and class B 100, while the speed field's own rows
        // expect class B 3 and speed 1.
        setText(ovtest::itemNamed(d, otherIsSpeed ? "cpa_min_closing_velocity_knots" : "cpa_classB_distance"), "3");
        press(Qt::Key_Return);
        QVERIFY(ovtest::waitGone(d));
        // In every row the refused field keeps its value, and the class A distance and time stay
        // at their reset values.
        QCOMPARE(CAISTargetManager::cpa_alarm_distance, 300.f);
        QCOMPARE(CAISTargetManager::cpa_classB_distance, otherIsSpeed ? 100.f : 3.f);
        QCOMPARE(CAISTargetManager::cpa_alarm_time, 1200.f);
        QCOMPARE(CAISTargetManager::cpa_min_closing_velocity_knots, otherIsSpeed ? 3.f : 1.f);
        // The other field's change saves the settings, so the file also carries the kept distance
        // 300 and time 1200.
        auto file = ovtest::settingsFileValues();
        QCOMPARE(ovtest::storedFloat(file["CAISTargetManager:alarm_distance"]), 300.f);
        QCOMPARE(ovtest::storedFloat(file["CAISTargetManager:alarm_time"]), 1200.f);
    }

    // ---- Display settings -----------------------------------------------------------

    void displayTimeoutSlider_data()
    {
        // The columns are the stored time-out in ms, the slider position it must open at, and the
        // label shown beside it.
        QTest::addColumn<int>("stored");
        QTest::addColumn<double>("position");
        QTest::addColumn<QString>("label");
        QTest::newRow("default 5 s") << 5000 << 0.2 << "5s";
        QTest::newRow("3 s") << 3000 << 0.0 << "3s";
        // 45000 ms is not one of the round-trip steps, yet it opens at 0.6 with its own "45s"
        // label rather than a neighbour's.
        QTest::newRow("45 s, not in the table") << 45000 << 0.6 << "45s";
        QTest::newRow("120 s") << 120000 << 0.8 << "120s";
        // 2147483647 is INT_MAX, the value kNever stands for here, shown as "Never" at the right
        // end.
        QTest::newRow("never") << 2147483647 << 1.0 << "Never";
    }
    void displayTimeoutSlider()
    {
        QFETCH(int, stored);
        QFETCH(double, position);
        QFETCH(QString, label);
        m_display.timeout = stored;
        auto *d = openFromSettings<CDlg_display_settings>("Display Options");
        QVERIFY(d);
        QCOMPARE(ovtest::itemNamed(d, "uiTimeoutSlider")->property("value").toDouble(), position);
        QCOMPARE(ovtest::itemNamed(d, "uiTimeoutText")->property("text").toString(), label);
        QCOMPARE(m_display.timeout, stored); // setting the position wrote nothing
        // Accepting only closes the dialog; this test checks nothing after it.
        press(Qt::Key_Return);
        QVERIFY(ovtest::waitGone(d));
    }

    // Every time-out of the slider maps to a position that maps back to it.
    void displayTimeoutRoundTrip()
    {
        // The steps of the slider plus kNever. A value off the steps, such as 45000, is not
        // expected to come back unchanged.
        for (int ms : {3000, 5000, 10000, 30000, 60000, 120000, CDlg_display_settings::kNever})
            QCOMPARE(CDlg_display_settings::timeoutFromSlider(CDlg_display_settings::sliderFromTimeout(ms)), ms);
    }

    // Theme, brightness and time-out act while the dialog is open.
    void displayActsAtOnce()
    {
        m_display.timeout = 5000;
        m_display.dimmer = 0;
        // The theme is set on the window before opening, and the dialog must read it back as 2.
        window()->setProperty("material_theme", 2);
        auto *d = openFromSettings<CDlg_display_settings>("Display Options");
        QVERIFY(d);
        QCOMPARE(settingsEntry("Display Options")->order, 30);
        QVERIFY(ovtest::keepScreenshot("display_settings"));
        QCOMPARE(d->theme(), 2);

        // The slider dragged to its right end: "Never".
        QQuickItem *timeout = ovtest::itemNamed(d, "uiTimeoutSlider");
        // Drags from 0.2, where 5000 ms sits, to the right end. The time-out is written while the
        // dialog is open, hence QTRY rather than an accept.
        dragSlider(timeout, 0.2, 1.0);
        QTRY_COMPARE(m_display.timeout, 2147483647);
        QCOMPARE(ovtest::itemNamed(d, "uiTimeoutText")->property("text").toString(), QString("Never"));
        // A tap on the groove moves it there.
        QTest::mouseClick(window(), Qt::LeftButton, {}, sliderPoint(timeout, 0.45));
        // A tap at 0.45 settles on 10000 ms, whose step the reopened dialog shows at 0.4.
        QTRY_COMPARE(m_display.timeout, 10000);
        QCOMPARE(ovtest::itemNamed(d, "uiTimeoutText")->property("text").toString(), QString("10s"));

        // Brightness stops at 0.05: the dimmer never passes 0.95.
        QTest::mouseClick(window(), Qt::LeftButton, {}, sliderPoint(ovtest::itemNamed(d, "brightnessSlider"), 0.0));
        // A tap at the far left stops the brightness at 0.05, which the dimmer holds as 0.95.
        QTRY_COMPARE(m_display.dimmer, 0.95);

        // "Dark" restyles the window before the dialog closes.
        QQuickItem *combo = ovtest::itemNamed(d, "iconControl");
        // What the combo box does when the user picks its second entry.
        combo->setProperty("currentIndex", 1);
        // activated is what the combo emits when the user picks an entry. Invoking it after
        // setting currentIndex runs the dialog's handler, and the window theme becomes 1 at once.
        QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, 1));
        QCOMPARE(window()->property("material_theme").toInt(), 1);
        QVERIFY(ovtest::keepScreenshot("display_settings_changed"));

        // Escape closes it as its back button does, like every other settings
        // dialog; what acted at once stays.
        QQuickItem *frame = ovtest::frameOf(d);
        // Spies on the frame to tell a reject from an accept when Escape closes it.
        QSignalSpy accepted(frame, SIGNAL(accepted())), rejected(frame, SIGNAL(rejected()));
        press(Qt::Key_Escape);
        QVERIFY(ovtest::waitGone(d));
        QCOMPARE(rejected.size(), 1);
        QCOMPARE(accepted.size(), 0);
        // Although Escape rejected, brightness, time-out and theme keep what was set while open.
        QCOMPARE(m_display.dimmer, 0.95);
        QCOMPARE(m_display.timeout, 10000);
        QCOMPARE(window()->property("material_theme").toInt(), 1);

        // Reopened, it shows what was set.
        d = openFromSettings<CDlg_display_settings>("Display Options");
        QVERIFY(d);
        // Reopened, the dialog derives its slider positions from the stored values: 0.05 from the
        // dimmer 0.95, and 0.4 from 10000 ms.
        QCOMPARE(ovtest::itemNamed(d, "brightnessSlider")->property("value").toDouble(), 0.05);
        QCOMPARE(ovtest::itemNamed(d, "uiTimeoutSlider")->property("value").toDouble(), 0.4);
        QCOMPARE(ovtest::itemNamed(d, "iconControl")->property("currentIndex").toInt(), 1);
        press(Qt::Key_Return);
        QVERIFY(ovtest::waitGone(d));
        // Restores theme 2, which this test started from, for the tests after it.
        window()->setProperty("material_theme", 2);
    }

    // Full screen waits for the accept button; the hidden boxes write back
    // what they were built with, which saves nothing.
    void displayFullScreenOnAccept()
    {
        // Both are reset so the state and the write count start from a known zero.
        m_display.full = false;
        m_display.fullScreenWrites = 0;
        // Cleared so the check after accepting shows the hidden boxes wrote back no change.
        COverlayGPSPosition::persistor.modified = false;
        const auto before = ovtest::settingsFileValues();
        auto *d = openFromSettings<CDlg_display_settings>("Display Options");
        QVERIFY(d);
        // These three controls stay hidden here, but accepting still writes back the values they
        // were built with.
        QVERIFY(!ovtest::itemNamed(d, "keepAlive")->isVisible());
        QVERIFY(!ovtest::itemNamed(d, "showWhenLocked")->isVisible());
        QVERIFY(!ovtest::itemNamed(d, "backlightSlider")->isVisible());
        QQuickItem *box = ovtest::itemNamed(d, "fullScreen");
        // Clicks the box's centre in window coordinates, as the user would.
        QTest::mouseClick(window(), Qt::LeftButton, {}, box->mapToScene(QPointF(box->width() / 2, box->height() / 2)).toPoint());
        QTRY_VERIFY(box->property("checked").toBool());
        // Ticking alone calls nothing: the application's full screen waits for the accept.
        QVERIFY(!m_display.full);
        // Enter accepts like Return.
        press(Qt::Key_Enter);
        QVERIFY(ovtest::waitGone(d));
        QVERIFY(m_display.full);
        QVERIFY(!COverlayGPSPosition::persistor.modified);
        QVERIFY(ovtest::settingsFileValues() == before);

        // Ticked, then left with the back button: nothing is written.
        d = openFromSettings<CDlg_display_settings>("Display Options");
        QVERIFY(d);
        box = ovtest::itemNamed(d, "fullScreen");
        QTest::mouseClick(window(), Qt::LeftButton, {}, box->mapToScene(QPointF(box->width() / 2, box->height() / 2)).toPoint());
        // The box opens ticked now that full is true, so this click unticks it before the back
        // button.
        QTRY_VERIFY(!box->property("checked").toBool());
        QQuickItem *back = ovtest::itemNamed(d, "dialogBack");
        QVERIFY(back && back->isVisible());
        QTest::mouseClick(window(), Qt::LeftButton, {}, back->mapToScene(QPointF(back->width() / 2, back->height() / 2)).toPoint());
        QVERIFY(ovtest::waitGone(d));
        QVERIFY(m_display.full);
        // Only the first accept's write is counted; leaving with the back button wrote nothing.
        QCOMPARE(m_display.fullScreenWrites, 1);

        // The same value again: the application object is asked, and changes
        // nothing (its own test).
        d = openFromSettings<CDlg_display_settings>("Display Options");
        QVERIFY(d);
        // The box opens showing the stored full-screen state.
        QVERIFY(ovtest::itemNamed(d, "fullScreen")->property("checked").toBool());
        press(Qt::Key_Return);
        QVERIFY(ovtest::waitGone(d));
        QVERIFY(m_display.full);
        // Restores the state for later tests.
        m_display.full = false;
    }

    void displayKeepAliveWritesOnlyChanges()
    {
        auto *d = openFromSettings<CDlg_display_settings>("Display Options");
        QVERIFY(d);
        // Cleared after opening, so whatever opening did is not counted.
        COverlayGPSPosition::persistor.modified = false;
        const bool now = COverlayGPSPosition::screen_keep_alive;
        // Writing the same value leaves the persistor unmodified, so nothing is saved.
        d->setKeepAlive(now);
        QVERIFY(!COverlayGPSPosition::persistor.modified);
        // A different value is saved to the file at once, without an accept, and writing the old
        // value back saves again.
        d->setKeepAlive(!now);
        QCOMPARE(ovtest::settingsFileValues()["COverlayGPSPosition:screen_keep_alive"], QString(!now ? "1" : "0"));
        d->setKeepAlive(now);
        QCOMPARE(ovtest::settingsFileValues()["COverlayGPSPosition:screen_keep_alive"], QString(now ? "1" : "0"));
        press(Qt::Key_Return);
        QVERIFY(ovtest::waitGone(d));
    }

    // ---- About ----------------------------------------------------------------------

    void aboutDefaults()
    {
        auto *d = openFromSettings<CDlg_settings_about>("About");
        QVERIFY(d);
        // About is entry 100 of the Settings menu.
        QCOMPARE(settingsEntry("About")->order, 100);
        QVERIFY(ovtest::keepScreenshot("about"));
        QCOMPARE(ovtest::itemNamed(d, "appName")->property("text").toString(), QString("Orvanta"));
        QCOMPARE(ovtest::itemNamed(d, "version")->property("text").toString(), QString("Version 2.2.1"));
        QQuickItem *icon = ovtest::itemNamed(d, "appIcon");
        QCOMPARE(icon->property("source").toUrl(), QUrl("qrc:/appicon.svg"));
        QTRY_COMPARE(icon->property("status").toInt(), 1); // Image.Ready
        // The update check button is built but hidden.
        QVERIFY(!ovtest::itemNamed(d, "checkForUpdate")->isVisible());
        // The link text comes from CZentileView::app_website as it stands when the dialog opens.
        QCOMPARE(ovtest::itemNamed(d, "website")->property("text").toString(),
                 QString::fromStdString(CZentileView::app_website));
        QCOMPARE(ovtest::itemNamed(d, "kit")->property("color").value<QColor>(), QColor("grey"));

        // The toolkit the program runs on and the system, as the system's
        // own tools name them.
        QProcess pkg;
        // pkg-config and uname must be installed. waitForFinished returns false for a process that
        // never started, which fails the test.
        pkg.start("pkg-config", {"--modversion", "Qt6Core"});
        QVERIFY(pkg.waitForFinished());
        const QString qt = QString::fromLatin1(pkg.readAllStandardOutput()).trimmed();
        QProcess uname;
        uname.start("uname", {"-s", "-m"});
        QVERIFY(uname.waitForFinished());
        // uname -s -m prints the kernel name and the machine, separated by one space, hence
        // exactly two parts after the split.
        const QStringList system = QString::fromLatin1(uname.readAllStandardOutput()).trimmed().split(' ');
        QCOMPARE(system.size(), 2);
        // The expected text is "(Qt" + version + "-" + kernel + "-" + machine + ")", built from
        // the tools' own output.
        QCOMPARE(ovtest::itemNamed(d, "kit")->property("text").toString(),
                 QString("(Qt%1-%2-%3)").arg(qt, system[0], system[1]));

        // The notice: this build's year and the maker of the deployment.
        const QString built = QString::fromLatin1(__DATE__).right(4);
        // __DATE__ reads "Mmm dd yyyy", so right(4) is the year this test was compiled. The notice
        // is the © sign, that year, and the maker.
        QCOMPARE(ovtest::itemNamed(d, "notice")->property("text").toString(),
                 QString::fromUtf8("\u00A9 ") + built + " Orvane");

        // Return and Enter leave it open; Escape closes it as its close
        // button does, with a reject.
        QQuickItem *frame = ovtest::frameOf(d);
        // Spies on the frame to prove that neither Return nor Enter emits accepted or rejected.
        QSignalSpy accepted(frame, SIGNAL(accepted())), rejected(frame, SIGNAL(rejected()));
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
            press(key);
        // Runs the posted events, so a close queued by either key would already have happened
        // before the check.
        QVERIFY(ovtest::drainPostedEvents());
        // Still the same live About dialog.
        QVERIFY(COVDialog::findLive<CDlg_settings_about>() == d);
        QCOMPARE(accepted.size() + rejected.size(), 0);
        press(Qt::Key_Escape);
        QVERIFY(ovtest::waitGone(d));
        QCOMPARE(rejected.size(), 1);
        QCOMPARE(accepted.size(), 0);
    }

    void aboutFromSettings()
    {
        // Keeps the four app strings to restore once the dialog is closed.
        const std::string name = CZentileView::app_name, icon = CZentileView::app_icon,
                          site = CZentileView::app_website, maker = CZentileView::app_maker;
        // QFINDTESTDATA resolves the path against the source directory recorded in main, and gives
        // an empty string if the file is missing.
        const QString iconFile = QFINDTESTDATA("../../resources/Images/gps_icon1.svg");
        QVERIFY(!iconFile.isEmpty());
        CZentileView::app_name = "Harbour Nav";
        // The icon is given as a file URL string, which the dialog hands to its Image as its
        // source.
        CZentileView::app_icon = QUrl::fromLocalFile(iconFile).toString().toStdString();
        CZentileView::app_website = "https://example.org/nav";
        CZentileView::app_maker = "Harbour Works";
        // The dialog reads the strings when it opens, so they are changed before it opens.
        auto *d = openFromSettings<CDlg_settings_about>("About");
        QVERIFY(d);
        QCOMPARE(ovtest::itemNamed(d, "appName")->property("text").toString(), QString("Harbour Nav"));
        QCOMPARE(ovtest::itemNamed(d, "appIcon")->property("source").toUrl(), QUrl::fromLocalFile(iconFile));
        QTRY_COMPARE(ovtest::itemNamed(d, "appIcon")->property("status").toInt(), 1);
        QCOMPARE(ovtest::itemNamed(d, "website")->property("text").toString(), QString("https://example.org/nav"));
        QVERIFY(ovtest::itemNamed(d, "notice")->property("text").toString().endsWith(" Harbour Works"));
        QVERIFY(ovtest::keepScreenshot("about_deployment"));
        // closeDialog(1) closes the dialog directly, without a key.
        d->closeDialog(1);
        QVERIFY(ovtest::waitGone(d));
        // Restored so later tests see the values they started from.
        CZentileView::app_name = name;
        CZentileView::app_icon = icon;
        CZentileView::app_website = site;
        CZentileView::app_maker = maker;
    }

    // The link goes to the browser only when it is a web address; the
    // dialog stays open.
    void aboutLink_data()
    {
        // The columns are the website text and whether clicking it hands a URL to the desktop.
        QTest::addColumn<QString>("website");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.org/nav" << true;
        QTest::newRow("http") << "http://example.org/" << true;
        QTest::newRow("empty") << "" << false;
        // Handlers exist for file, javascript and ftp too, so a false row means the dialog itself
        // kept the link back.
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("ftp") << "ftp://example.org/x" << false;
        // This row has a scheme but no host; the next has no scheme at all.
        QTest::newRow("no host") << "https:///x" << false;
        QTest::newRow("no scheme") << "example.org" << false;
    }
    void aboutLink()
    {
        QFETCH(QString, website);
        QFETCH(bool, opens);
        LinkCatcher catcher;
        for (const char *scheme : {"http", "https", "file", "javascript", "ftp"})
            QDesktopServices::setUrlHandler(scheme, &catcher, "open");
        const std::string site = CZentileView::app_website;
        CZentileView::app_website = website.toStdString();
        auto *d = openFromSettings<CDlg_settings_about>("About");
        QVERIFY(d);
        QQuickItem *link = ovtest::itemNamed(d, "website");
        // The spy proves the click reached the link, so an empty catcher cannot come from a missed
        // click.
        QSignalSpy clicked(link, SIGNAL(clicked()));
        QTest::mouseClick(window(), Qt::LeftButton, {},
                          link->mapToScene(QPointF(link->width() / 2, link->height() / 2)).toPoint());
        // The click has reached the link, and whatever it set going has run.
        QTRY_COMPARE(clicked.size(), 1);
        // Runs the posted events, so a deferred open would have reached the catcher.
        QVERIFY(ovtest::drainPostedEvents());
        // Exactly one URL equal to the text for a web address, and none otherwise.
        QCOMPARE(catcher.opened, opens ? QList<QUrl>{QUrl(website)} : QList<QUrl>{});
        QVERIFY(COVDialog::findLive<CDlg_settings_about>() == d);
        d->closeDialog(1);
        QVERIFY(ovtest::waitGone(d));
        // Restores the website and removes the handlers, so later tests and the system are not
        // routed to a catcher that is gone.
        CZentileView::app_website = site;
        for (const char *scheme : {"http", "https", "file", "javascript", "ftp"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
};

int main(int argc, char **argv)
{
    // Draws for real on the X server of xvfb-run, not on the offscreen platform.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The QApplication is created only after the platform variable is set, since it picks its
    // platform at construction.
    QApplication app(argc, argv);
    tst_DisplayAndAISDialogs test;
    // Records the source directory that QFINDTESTDATA searches from.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_DisplayAndAISDialogs.moc"
