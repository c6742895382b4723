#pragma once
// A window manager (openbox) on the test's X server while this object lives,
// so that windows are managed and take the keyboard as on a desktop. Off the
// X server (QT_QPA_PLATFORM other than xcb) it starts nothing.
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace ovtest {

class WindowManager
{
public:
    // True once the window manager manages the screen (or none is wanted).
    bool start()
    {
        if (qgetenv("QT_QPA_PLATFORM") != "xcb")
            return true;
        const QString openbox = QStandardPaths::findExecutable("openbox");
        if (openbox.isEmpty())
            return false;
        // openbox runs its start-up command once it manages the screen.
        const QString ready = m_dir.filePath("wm-ready");
        m_wm = std::make_unique<QProcess>();
        inOwnProcessGroup(*m_wm);
        m_wm->start(openbox, {"--sm-disable", "--startup", "touch " + ready});
        // One that ends first (another window manager holds the screen)
        // fails at once instead of after the hang limit.
        if (!m_wm->waitForStarted())
            return false;
        (void)QTest::qWaitFor([&] { return QFile::exists(ready) || m_wm->state() == QProcess::NotRunning; }, kHangMs);
        return QFile::exists(ready);
    }
    bool running() const { return m_wm != nullptr; }
    ~WindowManager()
    {
        if (m_wm)
            endProcessGroup(*m_wm);
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_wm;
};

} // namespace ovtest
