#include "app/OrvaneAppModel.h"

#include "charts/OverlayTool.h"
#include "views/DisplayView.h"
#include "core/SingleApplication.h"
#include "app/Startup.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickWindow>

Q_LOGGING_CATEGORY(lcApp, "ov.app")

COrvaneAppModel *theApp = nullptr;

COrvaneAppModel::COrvaneAppModel(QObject *parent)
    : QObject(parent), m_arrangementSet(new CDisplayViewArrangementSet)
{
    theApp = this;
    setAppShell(this);
    m_arrangementSet->loadInitialLayout();
    if (auto *single = qobject_cast<SingleApplication *>(QCoreApplication::instance()))
        connect(single, &SingleApplication::receivedMessage, this, &COrvaneAppModel::messageFromAnotherInstance);
}

COrvaneAppModel::~COrvaneAppModel()
{
    if (theApp == this)
        theApp = nullptr;
    if (appShell() == this)
        setAppShell(nullptr);
    m_arrangementSet->save_layout_if_changed();
    delete m_arrangementSet;
}

void COrvaneAppModel::processCommandLine(const std::vector<std::string> &arguments)
{
    QStringList list;
    for (size_t i = 1; i < arguments.size(); ++i)
        list << QString::fromStdString(arguments[i]);
    if (!list.isEmpty())
        qCInfo(lcApp) << "command line:" << list;
    Q_EMIT commandLineReceived(list);
}

void COrvaneAppModel::onActivityCommandAttached() {}

void COrvaneAppModel::closeAllMapsPendingDownload()
{
    COverlayTool::Deselect();
    ++m_mapsClosed;
    Q_EMIT mapsClosingForDownload();
}

void COrvaneAppModel::reopenAllMapsAfterDownload()
{
    if (m_mapsClosed > 0)
        --m_mapsClosed;
    Q_EMIT mapsReopeningAfterDownload();
}

void COrvaneAppModel::messageFromAnotherInstance(quint32 instanceId, const QByteArray &message)
{
    qCInfo(lcApp) << "message from instance" << instanceId << ":" << message;
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow *w : windows) {
        if (w->isVisible()) {
            w->raise();
            w->requestActivate();
        }
    }
    // The profile named there is this instance's own: what is left is the
    // command line, as at start-up.
    processCommandLine(parseCommandLine(splitInstanceMessage(message)).kept);
}

void COrvaneAppModel::setAppBusy(const char *)
{
    if (m_busyCount++ == 0)
        Q_EMIT appBusyChanged();
}

void COrvaneAppModel::clearAppBusy()
{
    if (m_busyCount > 0 && --m_busyCount == 0)
        Q_EMIT appBusyChanged();
}

void COrvaneAppModel::setDarkTheme(bool dark)
{
    if (dark == m_darkTheme)
        return;
    m_darkTheme = dark;
    Q_EMIT darkThemeChanged();
}

void COrvaneAppModel::setStatusMessage(const QString &text)
{
    if (text == m_statusMessage)
        return;
    m_statusMessage = text;
    Q_EMIT statusMessageChanged();
}

std::vector<std::string> splitInstanceMessage(const QByteArray &message)
{
    return SingleApplication::decodeArguments(message);
}
