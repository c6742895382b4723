// The dialog kit driven through its real QML in a real window: opening from
// an anchor, answering, position memory, the message box, the progress and
// rename dialogs and both frames. Screenshots of each frame kind go to
// tst_DialogKit_shots/ beside the test program.
#include "core/CProgressDialogData.h"
#include "core/MessageBox.h"
#include "core/WebServer.h"
#include "core/platform_utils.h"
#include "ui/Dialog.h"
#include "support/DialogHost.h"
#include "support/QmlWarnings.h"
#include "support/RealDialogs.h"
#include "support/Rig.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QQuickItem *named(QObject *root, const char *name) { return root->findChild<QQuickItem *>(QString::fromLatin1(name)); }

QPoint sceneCentre(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

QRectF boxRect(COVDialog *dialog)
{
    QQuickItem *box = named(dialog, "dlgbox");
    return QRectF(box->x(), box->y(), box->width(), box->height());
}

std::string readAll(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

void writeText(const std::string &path, const char *text)
{
    QFile f(QString::fromStdString(path));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// The open message box (there is one at a time in these tests).
CMessageBoxDlg *openBox() { return COVDialog::findLive<CMessageBoxDlg>(); }

} // namespace

class tst_DialogKit : public QObject
{
    Q_OBJECT
    QTemporaryDir m_work;
    std::unique_ptr<QProcess> m_windowManager;
    std::unique_ptr<QQuickItem> m_anchor;
    QString m_shots;
    QByteArray m_probeUrl;

    // A list-style dialog on the resizable frame.
    CDlg_Rename *openProbe()
    {
        return COVDialog::ShowDialogFrom<CDlg_Rename>(m_probeUrl.constData(), m_anchor.get(), QPointF(),
                                                      [](CDlg_Rename *d) { d->title = "List"; });
    }

    QQuickWindow *window() const { return ovtest::DialogHost::instance().window(); }

    // Waits until the frame of `dialog` has finished opening.
    bool waitOpen(COVDialog *dialog)
    {
        QQuickItem *frame = ovtest::frameOf(dialog);
        if (frame && QTest::qWaitFor([&] { return !frame->property("isTransitioning").toBool(); }, ovtest::kHangMs))
            return true;
        if (frame)
            qWarning() << "frame still opening: state" << frame->property("state") << "box" << boxRect(dialog)
                       << "exposed" << window()->isExposed();
        return false;
    }

    // Waits until `dialog` has been deleted by its frame.
    static bool waitGone(QPointer<COVDialog> dialog)
    {
        return QTest::qWaitFor([&] { return dialog.isNull(); }, ovtest::kHangMs);
    }

    void shoot(const QString &name)
    {
        QImage image = window()->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(m_shots + "/" + name + ".png"));
    }

    // A press at `from`, ten moves and the release at `to`.
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(window(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(window(), from + (to - from) * step / 10);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, to);
    }

    void resizeWindow(int w, int h)
    {
        window()->resize(w, h);
        QTRY_COMPARE(window()->contentItem()->width(), double(w));
        QTRY_COMPARE(window()->contentItem()->height(), double(h));
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        ovtest::trapQmlWarnings();
        if (qgetenv("QT_QPA_PLATFORM") == "xcb") {
            const QString openbox = QStandardPaths::findExecutable("openbox");
            QVERIFY2(!openbox.isEmpty(), "openbox is needed as the window manager");
            // The window manager runs its start-up command once it manages
            // the screen; the window is made only then, so that nothing
            // reparents it while a test runs.
            const QString ready = m_work.filePath("wm-ready");
            m_windowManager = std::make_unique<QProcess>();
            m_windowManager->start(openbox, {"--sm-disable", "--startup", "touch " + ready});
            QVERIFY(m_windowManager->waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), ovtest::kHangMs);
        }
        installDialogPresenters();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        if (m_windowManager)
            QVERIFY(QTest::qWaitForWindowActive(window()));
        m_anchor = std::make_unique<QQuickItem>();
        ovtest::DialogHost::instance().adopt(m_anchor.get());
        m_anchor->setPosition(QPointF(100, 80));
        m_shots = QCoreApplication::applicationDirPath() + "/tst_DialogKit_shots";
        QVERIFY(QDir().mkpath(m_shots));
        m_probeUrl = QUrl::fromLocalFile(QFINDTESTDATA("../data/dialogs/VariableProbe.qml")).toString().toUtf8();
    }

    void cleanupTestCase()
    {
        if (m_windowManager) {
            m_windowManager->terminate();
            m_windowManager->waitForFinished();
        }
    }

    void cleanup()
    {
        // Nothing is left open for the next test.
        for (COVDialog *d : std::vector<COVDialog *>(COVDialog::liveDialogs()))
            d->closeDialog(1);
        QTRY_VERIFY(ovtest::DialogHost::instance().dialogLayer()->childItems().isEmpty());
        resizeWindow(1024, 700);
    }

    void selectsQmlFile_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("url");
        QTest::newRow("bare name") << QByteArray("dlg_rename.qml") << QSize(800, 600) << "qrc:/QT/dlg_rename.qml";
        QTest::newRow("full url") << QByteArray("qrc:/QT/MessageBox.qml") << QSize(800, 600)
                                  << "qrc:/QT/MessageBox.qml";
        QTest::newRow("pair, portrait") << QByteArray("p.qml|l.qml") << QSize(600, 800) << "qrc:/QT/p.qml";
        QTest::newRow("pair, square") << QByteArray("p.qml|l.qml") << QSize(700, 700) << "qrc:/QT/l.qml";
    }
    void selectsQmlFile()
    {
        QFETCH(QByteArray, name);
        QFETCH(QSize, window);
        QFETCH(QString, url);
        resizeWindow(window.width(), window.height());
        QCOMPARE(COVDialog::selectQMLfile(name.constData(), m_anchor.get()), url);
        QQuickItem loose;
        if (name.contains('|'))
            QCOMPARE(COVDialog::selectQMLfile(name.constData(), &loose), QString());
    }

    // Landscape: left and right take the corner insets; portrait: top and
    // bottom do. No page: all 0.
    void safeAreaInsets_data()
    {
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QList<double>>("expected"); // left, top, right, bottom
        QTest::newRow("landscape") << true << QList<double>{7, 2, 8, 4};
        QTest::newRow("portrait") << false << QList<double>{1, 6, 3, 8};
    }
    void safeAreaInsets()
    {
        QFETCH(bool, landscape);
        QFETCH(QList<double>, expected);
        CMessageBoxDlg probe;
        QCOMPARE(probe.safeAreaLeft() + probe.safeAreaTop() + probe.safeAreaRight() + probe.safeAreaBottom(), 0.0);
        COVDialog::setInsetsSource([landscape](DialogInsets &i) {
            i = {1, 2, 3, 4, 5, 6, 7, 8, landscape}; // left top right bottom, topLeft topRight bottomLeft bottomRight
            return true;
        });
        const QList<double> got{probe.safeAreaLeft(), probe.safeAreaTop(), probe.safeAreaRight(),
                                probe.safeAreaBottom()};
        COVDialog::setInsetsSource({});
        QCOMPARE(got, expected);
    }

    // The box starts as a 20 x 20 square on the anchor point and grows into
    // the middle of the window; the same cached component serves every box.
    void opensFromAnchor()
    {
        MessageBoxOK(OV_HWND(m_anchor.get()), "Anchored", "Grows from the anchor's centre");
        CMessageBoxDlg *box = openBox();
        QVERIFY(box);
        const QRectF start = boxRect(box);
        QCOMPARE(start.size(), QSizeF(20, 20));
        QCOMPARE(start.center(), QPointF(100 + 50, 80 + 25));
        QCOMPARE(box->origin, QPointF(150, 105));
        QVERIFY(waitOpen(box));
        const QRectF open = boxRect(box);
        QVERIFY(open.width() > 300);
        QCOMPARE(open.center(), QPointF(512, 350));
        QCOMPARE(box->qmlFileName, std::string("MessageBox.qml"));
        const size_t components = COVDialog::dialog_components.size();
        QPointer<COVDialog> first(box);
        box->onButtonClicked(0);
        QVERIFY(waitGone(first));

        // A point of its own is used unchanged.
        COVDialog::ShowDialog<CMessageBoxDlg>(m_anchor.get(), QPointF(0, 0.5),
                                              [](CMessageBoxDlg *b) { b->button0 = "  OK  "; });
        QCOMPARE(openBox()->origin, QPointF(100, 80.5));
        QCOMPARE(COVDialog::dialog_components.size(), components);
    }

    // Closing while the box still grows turns it round from where it is.
    void closingMidFlightReverses()
    {
        MessageBoxOK(OV_HWND(m_anchor.get()), "Quick", "closed at once");
        QPointer<COVDialog> box(openBox());
        QVERIFY(QTest::qWaitFor([&] { return boxRect(box).width() > 60; }, ovtest::kHangMs));
        const double reached = boxRect(box).width();
        box->closeDialog(1);
        QVERIFY(QTest::qWaitFor([&] { return box.isNull() || boxRect(box).width() < reached - 10; }, ovtest::kHangMs));
        QVERIFY(waitGone(box));
    }

    // Each box answers exactly once, only with a button it shows; Escape
    // chooses the box's cancel answer.
    void boxAnswersOnce_data()
    {
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("key");
        QTest::addColumn<QList<int>>("answers");
        QTest::newRow("OK, Return") << QStringList{"  OK  "} << int(Qt::Key_Return) << QList<int>{0};
        QTest::newRow("OK, Escape") << QStringList{"  OK  "} << int(Qt::Key_Escape) << QList<int>{0};
        QTest::newRow("Yes/No, Enter") << QStringList{"  Yes  ", " No "} << int(Qt::Key_Enter) << QList<int>{0};
        QTest::newRow("Yes/No, Escape") << QStringList{"  Yes  ", " No "} << int(Qt::Key_Escape) << QList<int>{1};
        QTest::newRow("three, Escape") << QStringList{"Keep", "Delete all", "Later"} << int(Qt::Key_Escape)
                                       << QList<int>{};
        QTest::newRow("three, Return") << QStringList{"Keep", "Delete all", "Later"} << int(Qt::Key_Return)
                                       << QList<int>{0};
    }
    void boxAnswersOnce()
    {
        QFETCH(QStringList, buttons);
        QFETCH(int, key);
        QFETCH(QList<int>, answers);
        QList<int> got;
        const auto label = [&](int i) { return i < buttons.size() ? buttons[i].toUtf8() : QByteArray(); };
        MessageBox3(
            OV_HWND(m_anchor.get()), "Question", "Which one?", [&got](int i) { got << i; }, label(0).constData(),
            label(1).constData(), label(2).constData());
        QPointer<COVDialog> box(openBox());
        QVERIFY(waitOpen(box));
        QTest::keyClick(window(), Qt::Key(key));
        QTest::keyClick(window(), Qt::Key(key));
        QCOMPARE(got, answers);
        if (answers.isEmpty()) {
            QVERIFY(!box->closed);
            QTest::mouseClick(window(), Qt::LeftButton, {}, sceneCentre(named(box, "button1")));
            QCOMPARE(got, QList<int>{1});
        }
        QVERIFY(waitGone(box));
        QCOMPARE(got.size(), 1);
    }

    // The words of a file or a server are shown as they are, never as markup.
    void boxShowsPlainText()
    {
        MessageBoxOK(OV_HWND(m_anchor.get()), "<i>Problem</i>", "<b>chart.ztl</b><img src='x.png'>");
        CMessageBoxDlg *box = openBox();
        QVERIFY(waitOpen(box));
        QQuickItem *text = named(box, "messageText");
        QCOMPARE(text->property("text").toString(), QString("<b>chart.ztl</b><img src='x.png'>"));
        QCOMPARE(QQmlProperty::read(text, "textFormat").toInt(), int(Qt::PlainText));
    }

    void boxLooks()
    {
        MessageBox3(OV_HWND(m_anchor.get()), "Three buttons", "A message long enough to wrap over two lines "
                    "of the box, with three answers below it.", {}, "  Save  ", " Discard ", " Later ");
        CMessageBoxDlg *box = openBox();
        QVERIFY(waitOpen(box));
        // Left to right: button 1, button 2, button 0.
        const double x1 = sceneCentre(named(box, "button1")).x(), x2 = sceneCentre(named(box, "button2")).x(),
                     x0 = sceneCentre(named(box, "button0")).x();
        QVERIFY(x1 < x2 && x2 < x0);
        shoot("fixed_size_message_box");
        QImage shot = window()->grabWindow();
        // The backdrop dims the window; the title bar is drawn in the primary colour.
        const QColor plain(0xd0, 0xe4, 0xf0);
        QVERIFY(QColor(shot.pixel(5, 5)).lightness() < plain.lightness() - 20);
        QQuickItem *dlgbox = named(box, "dlgbox");
        const QPoint title = dlgbox->mapToScene(QPointF(dlgbox->width() / 2, 6)).toPoint();
        QCOMPARE(QColor(shot.pixel(title)).name(), named(box, "titleBar")->property("color").value<QColor>().name());
    }

    // Dragged, answered, remembered as "C x y" per window size class, and put
    // back inside a smaller window.
    void remembersPosition()
    {
        MessageBoxOK(OV_HWND(m_anchor.get()), "Move me", "Drag the title bar");
        CMessageBoxDlg *box = openBox();
        QVERIFY(waitOpen(box));
        const std::string file = box->getPosFilename(window());
        QVERIFY(QString::fromStdString(file).endsWith("/dialogpos/MessageBox.qml_20_15"));
        QFile::remove(QString::fromStdString(file));
        QQuickItem *dlgbox = named(box, "dlgbox");
        const QPoint grab = dlgbox->mapToScene(QPointF(dlgbox->width() / 2, 8)).toPoint();
        QTest::mousePress(window(), Qt::LeftButton, {}, grab);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(window(), grab + QPoint(20 * step, 12 * step));
        QTest::mouseRelease(window(), Qt::LeftButton, {}, grab + QPoint(200, 120));
        QVERIFY(box->changedPosition);
        const QRectF moved = boxRect(box);
        QVERIFY(moved.center().x() > 512 + 100);
        box->onButtonClicked(0);
        QCOMPARE(readAll(file), QString::asprintf("C %.0f %.0f", moved.center().x(), moved.center().y()).toStdString());

        // Reopened in the same size class: at the remembered centre.
        MessageBoxOK(OV_HWND(m_anchor.get()), "Move me", "Drag the title bar");
        QVERIFY(waitOpen(openBox()));
        QCOMPARE(boxRect(openBox()).center(), QPointF(std::round(moved.center().x()), std::round(moved.center().y())));
        openBox()->onButtonClicked(0);
        QTRY_VERIFY(!openBox());

        // A smaller window whose class remembers a centre far out: the box
        // touches the right and bottom edges.
        resizeWindow(640, 480);
        MessageBoxOK(OV_HWND(m_anchor.get()), "Move me", "Drag the title bar");
        CMessageBoxDlg *small = openBox();
        const std::string smallFile = small->getPosFilename(window());
        QVERIFY(smallFile != file);
        small->onButtonClicked(0);
        QTRY_VERIFY(!openBox());
        writeText(smallFile, "C 5000 5000");
        MessageBoxOK(OV_HWND(m_anchor.get()), "Move me", "Drag the title bar");
        QVERIFY(waitOpen(openBox()));
        const QRectF clamped = boxRect(openBox());
        QCOMPARE(clamped.right(), 640.0);
        QCOMPARE(clamped.bottom(), 480.0);
    }

    // A dragged box stays inside a window that gets smaller; the resize
    // handle cannot make a list dialog smaller than 234 x 234.
    void pullBackAndResize()
    {
        MessageBoxOK(OV_HWND(m_anchor.get()), "Pulled back", "when the window shrinks");
        CMessageBoxDlg *box = openBox();
        QVERIFY(waitOpen(box));
        QQuickItem *dlgbox = named(box, "dlgbox");
        const QPoint grab = dlgbox->mapToScene(QPointF(dlgbox->width() / 2, 8)).toPoint();
        drag(grab, QPoint(1020, 696));
        QCOMPARE(boxRect(box).right(), 1024.0);
        QCOMPARE(boxRect(box).bottom(), 700.0);
        resizeWindow(800, 560);
        QTRY_COMPARE(boxRect(box).right(), 800.0);
        QCOMPARE(boxRect(box).bottom(), 560.0);
        box->onButtonClicked(0);
        QTRY_VERIFY(!openBox());

        CDlg_Rename *list = openProbe();
        QVERIFY(waitOpen(list));
        QQuickItem *frame = ovtest::frameOf(list);
        QQuickItem *handle = nullptr;
        for (QQuickItem *child : named(list, "dlgbox")->childItems())
            if (child->property("source").toUrl() == QUrl("qrc:/dialog_resize.svg"))
                handle = child;
        QVERIFY(handle && handle->isVisible());
        const QPoint corner = sceneCentre(handle);
        drag(corner, QPoint(4, 4));
        QCOMPARE(boxRect(list).size(), QSizeF(234, 234));
        QCOMPARE(frame->property("dlgWidth").toDouble(), 234.0);
        QVERIFY(list->changedPosition);
    }

    // The inline field's underline: foreground colour, accent while focused,
    // always 25 below the top of its background.
    void inlineTextField()
    {
        QQmlComponent component(qmlEngine(ovtest::DialogHost::instance().window()));
        component.setData("import QtQuick\nimport \"qrc:/QT\"\nInlineTextField { width: 80; height: 60 }", QUrl());
        std::unique_ptr<QQuickItem> field(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(field, qPrintable(component.errorString()));
        field->setParentItem(window()->contentItem());
        QQuickItem *underline = named(field.get(), "underline");
        QVERIFY(underline);
        QCOMPARE(underline->y(), 25.0);
        QCOMPARE(underline->width(), 80.0);
        const QColor unfocused = underline->property("color").value<QColor>();
        field->forceActiveFocus();
        QTRY_VERIFY(underline->property("color").value<QColor>() != unfocused);
        field->setFocus(false);
        window()->contentItem()->forceActiveFocus();
        QTRY_COMPARE(underline->property("color").value<QColor>(), unfocused);
    }

    // Files of the old names, which ran the two size numbers together, are
    // taken over once under the new name.
    void takesOverOldPositionFiles()
    {
        const std::string folder = getAppDirectory("dialogpos");
        const std::string legacy = folder + "/MessageBox.qml2015";
        const std::string current = folder + "/MessageBox.qml_20_15";
        QFile::remove(QString::fromStdString(current));
        writeText(legacy, "C 100 100");
        MessageBoxOK(OV_HWND(m_anchor.get()), "Old", "file");
        QVERIFY(waitOpen(openBox()));
        QCOMPARE(boxRect(openBox()).center().y(), std::max(100.0, boxRect(openBox()).height() / 2));
        QVERIFY(!QFile::exists(QString::fromStdString(legacy)));
        QCOMPARE(readAll(current), std::string("C 100 100"));
    }

    void timeLeftWording_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("3 s") << 3 << "3 seconds";
        QTest::newRow("1 s") << 1 << "1 second ";
        QTest::newRow("0 s") << 0 << "0 seconds";
        QTest::newRow("61 s") << 61 << "1 m, 1 s";
        QTest::newRow("119 s") << 119 << "1 m, 59 s";
        QTest::newRow("120 s") << 120 << "2 minutes";
        QTest::newRow("3600 s") << 3600 << "1 hour , 0 mins";
        QTest::newRow("7260 s") << 7260 << "2 hours, 1 min ";
    }
    void timeLeftWording()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(CDlg_progress::formatTimeRemaining(seconds)), text);
    }

    // The first estimate comes after 15 polls (3 s); the charger hint shows
    // only on battery (state 1) with 300 s or more left.
    void progressEstimates_data()
    {
        QTest::addColumn<int>("battery");
        QTest::addColumn<int>("done");
        QTest::addColumn<QString>("left");
        QTest::addColumn<bool>("hintHidden");
        QTest::newRow("half done, battery") << 1 << 500 << "3 seconds" << true;
        QTest::newRow("slow, battery") << 1 << 1 << "49 minutes" << false;
        QTest::newRow("slow, mains") << 2 << 1 << "49 minutes" << true;
        QTest::newRow("slow, unknown") << 0 << 1 << "49 minutes" << true;
    }
    void progressEstimates()
    {
        QFETCH(int, battery);
        QFETCH(int, done);
        QFETCH(QString, left);
        QFETCH(bool, hintHidden);
        CProgressDialogData data;
        data.bytesTotal = 1000;
        CDlg_progress dlg;
        dlg.stopTimer();
        dlg.setProgressData(&data);
        CDlg_progress::setBatteryStateSource([battery] { return battery; });
        for (int i = 0; i < 14; ++i)
            dlg.poll();
        QCOMPARE(dlg.getTimeRemaining(), QString());
        data.bytesDone = done;
        dlg.poll();
        CDlg_progress::setBatteryStateSource({});
        QCOMPARE(dlg.getTimeRemaining(), left);
        QCOMPARE(dlg.plug_in_message_hidden, hintHidden);
        // A restart waits another 15 polls for the next estimate.
        data.restartEstimate = true;
        dlg.poll();
        data.bytesDone = 1000 - done / 2;
        for (int i = 0; i < 14; ++i)
            dlg.poll();
        QCOMPARE(dlg.getTimeRemaining(), left);
    }

    // On screen, Cancel pressed by a click; the dialog waits for the worker.
    void progressCancelByClick()
    {
        CProgressDialogData data;
        data.bytesTotal = 1000;
        int dismissed = 0;
        QVERIFY(ShowProgressDialog({OV_HWND(m_anchor.get()), &data, "Downloading chart",
                                    [&](CProgressDialogData *d) { dismissed += d == &data; }}));
        QPointer<CDlg_progress> dlg(COVDialog::findLive<CDlg_progress>());
        QVERIFY(waitOpen(dlg));
        data.bytesDone = 400;
        QTRY_COMPARE(named(dlg, "progressBar")->property("value").toDouble(), 0.4);
        shoot("fixed_size_progress");
        QTest::mouseClick(window(), Qt::LeftButton, {}, sceneCentre(named(dlg, "cancelButton")));
        QVERIFY(data.cancelled);
        QVERIFY(!dlg->closed);
        data.finished = true;
        QVERIFY(waitGone(dlg.data()));
        QCOMPARE(dismissed, 1);
    }

    // A real download from the local server, cancelled by a click while
    // its bytes trickle in.
    void downloadCancelledByClick()
    {
        const char *host = "files.orvane.invalid";
        QTemporaryDir served;
        QFile big(served.filePath("big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(2 * 1024 * 1024, 'x'));
        big.close();
        ovtest::Rig rig(served.path(), {host});
        QVERIFY(rig.isRunning());
        QVERIFY(rig.routeHost(host));
        QVERIFY(rig.fault({{"path", "/big.bin"}, {"trickle", QJsonArray{4096, 0.05}}}));
        int result = -1;
        GetFileProgressDlg(OV_HWND(m_anchor.get()), host, "/big.bin", m_work.filePath("big.bin").toStdString(),
                           "Downloading big.bin", [&result](bool ok) { result = ok; }, true, 0);
        QPointer<CDlg_progress> dlg(COVDialog::findLive<CDlg_progress>());
        QVERIFY(dlg);
        QVERIFY(waitOpen(dlg));
        QTRY_VERIFY_WITH_TIMEOUT(named(dlg, "progressBar")->property("value").toDouble() > 0, ovtest::kHangMs);
        QCOMPARE(named(dlg, "progressMessage")->property("text").toString(), QString("Downloading big.bin"));
        QTest::mouseClick(window(), Qt::LeftButton, {}, sceneCentre(named(dlg, "cancelButton")));
        QVERIFY(waitGone(dlg.data()));
        QCOMPARE(result, 0);
        QVERIFY(!QFile::exists(m_work.filePath("big.bin")));
    }

    // A worker that never stops after Cancel: the dialog offers Close, and
    // the opener hears of the end only once the worker is done.
    void progressWorkerThatHangs()
    {
        auto data = std::make_unique<CProgressDialogData>();
        int dismissed = 0;
        QVERIFY(ShowProgressDialog({OV_HWND(m_anchor.get()), data.get(), "Stuck",
                                    [&](CProgressDialogData *) { ++dismissed; }}));
        QPointer<CDlg_progress> dlg(COVDialog::findLive<CDlg_progress>());
        QVERIFY(waitOpen(dlg));
        QVERIFY(!named(dlg, "closeButton")->isVisible());
        QTest::mouseClick(window(), Qt::LeftButton, {}, sceneCentre(named(dlg, "cancelButton")));
        QTRY_VERIFY_WITH_TIMEOUT(named(dlg, "closeButton")->isVisible(), ovtest::kHangMs);
        QTest::mouseClick(window(), Qt::LeftButton, {}, sceneCentre(named(dlg, "closeButton")));
        QVERIFY(waitGone(dlg.data()));
        QCOMPARE(dismissed, 0);
        data->finished = true;
        QTRY_COMPARE(dismissed, 1);
    }

    void progressErrorBox()
    {
        CProgressDialogData data;
        int dismissed = 0;
        QVERIFY(ShowProgressDialog({OV_HWND(m_anchor.get()), &data, "Failing", [&](CProgressDialogData *) {
                                        ++dismissed;
                                    }}));
        QPointer<CDlg_progress> dlg(COVDialog::findLive<CDlg_progress>());
        data.finishWithError("Server answered 404");
        QTRY_VERIFY(openBox());
        QCOMPARE(openBox()->title, QString("Error"));
        QCOMPARE(dismissed, 0);
        QVERIFY(waitOpen(openBox()));
        QTest::keyClick(window(), Qt::Key_Return);
        QVERIFY(waitGone(dlg.data()));
        QCOMPARE(dlg.isNull(), true);
        QCOMPARE(dismissed, 1);
    }

    // The starting text comes back unchanged on reject, the edited one on
    // accept; UTF-8 both ways.
    void renameDialog()
    {
        const std::string start = "Bøje → 東京 ⚓";
        std::string result = "unset";
        auto open = [&](const char *message) {
            return COVDialog::ShowDialog<CDlg_Rename>(m_anchor.get(), QPointF(), [&](CDlg_Rename *d) {
                d->title = "Rename mark";
                d->message = QString::fromUtf8(message);
                d->name = QString::fromUtf8(start.c_str());
                d->on_result = [&result](const std::string &r) { result = r; };
            });
        };
        QPointer<COVDialog> dlg(open("A name for the mark"));
        QVERIFY(waitOpen(dlg));
        QQuickItem *field = named(dlg, "nameField");
        QVERIFY(field->hasActiveFocus());
        shoot("fixed_size_rename");
        QTest::keyClick(window(), Qt::Key_Escape);
        QCOMPARE(result, start);
        QVERIFY(waitGone(dlg));

        // Typed text, Return in the field accepts it.
        dlg = open("");
        QVERIFY(waitOpen(dlg));
        QVERIFY(!named(dlg, "renameMessage")->isVisible());
        QTest::keyClick(window(), Qt::Key_End);
        QTest::keyClick(window(), Qt::Key_Space);
        QTest::keyClick(window(), Qt::Key_X, Qt::NoModifier);
        QTest::keyClick(window(), Qt::Key_Return);
        QCOMPARE(result, start + " x");
        QVERIFY(waitGone(dlg));

        // The clear button empties the field and hides itself.
        dlg = open("");
        QVERIFY(waitOpen(dlg));
        field = named(dlg, "nameField");
        QQuickItem *clear = named(dlg, "clearButton");
        QVERIFY(clear->isVisible());
        QTest::mouseClick(window(), Qt::LeftButton, {}, sceneCentre(clear));
        QCOMPARE(field->property("text").toString(), QString());
        QVERIFY(field->hasActiveFocus());
        QVERIFY(!clear->isVisible());
        QTest::mouseClick(window(), Qt::LeftButton, {}, sceneCentre(named(dlg, "continueButton")));
        QCOMPARE(result, std::string());
    }

    // The resizable frame: requested size, centred, square corners when it
    // fills the window; its rectangle remembered as "P x y w h".
    void variableSizeFrame()
    {
        auto *dlg = openProbe();
        QVERIFY(dlg);
        QVERIFY(waitOpen(dlg));
        QCOMPARE(boxRect(dlg), QRectF(262, 150, 500, 400));
        shoot("variable_size_list");
        dlg->changedPosition = true;
        const std::string file = dlg->getPosFilename(window());
        dlg->closeDialog(1);
        QCOMPARE(readAll(file), std::string("P 262 150 500 400"));

        // Saved larger than a smaller window: the whole safe area.
        resizeWindow(400, 300);
        QPointer<COVDialog> full(
            openProbe());
        const std::string smallFile = full->getPosFilename(window());
        full->closeDialog(1);
        QVERIFY(waitGone(full));
        writeText(smallFile, "P 50 60 900 900");
        full = openProbe();
        QVERIFY(waitOpen(full));
        QCOMPARE(boxRect(full), QRectF(0, 0, 400, 300));
        QVERIFY(ovtest::frameOf(full)->property("fullPage").toBool());
        shoot("variable_size_full_page");
    }

    // A ShowDialog that fails after creation began gives back its hold on
    // the inactivity time-out and leaves the component usable.
    void failedShowDialogRestores()
    {
        const int holds = inactivityHoldCount();
        QQuickItem loose; // in no window
        bool initialised = false;
        QVERIFY(!COVDialog::ShowDialog<CMessageBoxDlg>(&loose, QPointF(), [&](CMessageBoxDlg *) { initialised = true; }));
        QVERIFY(initialised);
        QCOMPARE(inactivityHoldCount(), holds);
        MessageBoxOK(OV_HWND(m_anchor.get()), "Still", "works");
        QVERIFY(openBox());
        QCOMPARE(inactivityHoldCount(), holds + 1);
        QVERIFY(!COVDialog::ShowDialog<CMessageBoxDlg>(nullptr, QPointF(), [](CMessageBoxDlg *) {}));
    }
};

int main(int argc, char **argv)
{
    // Draws for real on the X server of xvfb-run, not on the offscreen platform.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    tst_DialogKit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_DialogKit.moc"
