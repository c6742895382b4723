#pragma once
// Helpers for tests that drive dialogs through their real QML on the X server
// of xvfb-run: the trap that fails a test on a QML warning, a window manager
// so that the host window takes the keyboard, the dialog's frame and its
// named items, screenshots kept beside the test program, and the settings
// file as it lies on disk.
#include "DialogHost.h"
#include "QmlWarnings.h"
#include "TestSupport.h"
#include "WindowManager.h"

#include "core/PersistantData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <map>
#include <memory>

namespace ovtest {

// On the X server (QT_QPA_PLATFORM=xcb) a window manager runs while this
// object lives, and the host window is shown and active; elsewhere only
// exposed.
class HostWindowSession
{
public:
    bool start()
    {
        if (!m_wm.start())
            return false;
        QQuickWindow *window = DialogHost::instance().window();
        if (!QTest::qWaitForWindowExposed(window))
            return false;
        if (m_wm.running()) {
            window->requestActivate();
            return QTest::qWaitForWindowActive(window);
        }
        return true;
    }

private:
    WindowManager m_wm;
};

// The frame a dialog shows in: of a fixed or of a variable size.
inline QQuickItem *frameOf(QQuickItem *dialog)
{
    if (auto *frame = dialog->findChild<QQuickItem *>("dlgVariableSize", Qt::FindDirectChildrenOnly))
        return frame;
    return dialog->findChild<QQuickItem *>("dlgFixedSize", Qt::FindDirectChildrenOnly);
}

// Waits until the frame of `dialog` has finished opening.
inline bool waitOpen(QQuickItem *dialog)
{
    QQuickItem *frame = dialog ? frameOf(dialog) : nullptr;
    return frame && QTest::qWaitFor([&] { return !frame->property("isTransitioning").toBool(); }, ovtest::kHangMs);
}

// Waits until the frame has destroyed `dialog`.
inline bool waitGone(QPointer<QQuickItem> dialog)
{
    return QTest::qWaitFor([&] { return dialog.isNull(); }, ovtest::kHangMs);
}

inline QQuickItem *itemNamed(QObject *root, const char *name)
{
    return root->findChild<QQuickItem *>(QString::fromLatin1(name));
}

// The window's picture, saved as <program>_shots/<name>.png beside the test
// program.
inline bool keepScreenshot(const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath() + "/" +
                        QFileInfo(QCoreApplication::applicationFilePath()).fileName() + "_shots";
    QImage image = DialogHost::instance().window()->grabWindow();
    return !image.isNull() && QDir().mkpath(dir) && image.save(dir + "/" + name + ".png");
}

// "Section:key" -> value of every line of the settings file on disk.
inline std::map<QString, QString> settingsFileValues()
{
    std::map<QString, QString> values;
    QFile f(QString::fromStdString(PersistantData::Filename()));
    if (!f.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            values[QString::fromUtf8(line.left(eq))] =
                QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(eq + 1)));
    }
    return values;
}

// A whole number as the file keeps it ("0x1f" or decimal); -1 when none.
inline int storedInt(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 0);
    return ok ? v : -1;
}

// A float as the file keeps it: its four bytes in hex, in memory order.
inline float storedFloat(const QString &hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    float value = -1;
    if (bytes.size() == 4)
        std::memcpy(&value, bytes.constData(), 4);
    return value;
}

} // namespace ovtest
