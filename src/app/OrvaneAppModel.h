#pragma once
// The application object behind the main window (global `theApp`). The QML
// main window creates it; it lives until the QML engine is destroyed.
// GUI thread only.
#include "core/AppShell.h"

#include <QObject>
#include <QStringList>

#include <string>
#include <vector>

class CDisplayViewArrangementSet;

class COrvaneAppModel : public QObject, public IAppShell
{
    Q_OBJECT
    Q_PROPERTY(bool darkTheme READ darkTheme WRITE setDarkTheme NOTIFY darkThemeChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(bool appBusy READ appBusy NOTIFY appBusyChanged)
public:
    explicit COrvaneAppModel(QObject *parent = nullptr);
    ~COrvaneAppModel() override;

    // Pointer flags written by the start-up pointer-device filter.
    bool lastPressTouchScreen = false;
    bool lastPressStylus = false;
    bool lastPressTouchPad = false;

    void processCommandLine(const std::vector<std::string> &arguments);
    void onActivityCommandAttached();

    void setAppBusy(const char *text) override;
    void clearAppBusy() override;
    bool appBusy() const { return m_busyCount > 0; }

    bool darkTheme() const override { return m_darkTheme; }
    void setDarkTheme(bool dark);

    QString statusMessage() const { return m_statusMessage; }
    void setStatusMessage(const QString &text) override;

    bool lastPressWasTouchScreen() const override { return lastPressTouchScreen; }
    bool lastPressWasStylus() const override { return lastPressStylus; }

    CDisplayViewArrangementSet &arrangementSet() { return *m_arrangementSet; }

    // Around work that writes or deletes chart files: the first drops the
    // on-chart selection and asks every chart view to close its chart (saving
    // its state), the second to open it again. Called in pairs, whatever the
    // outcome of the work between them.
    void closeAllMapsPendingDownload() override;
    void reopenAllMapsAfterDownload() override;
    // How many closes are not yet matched by a reopen.
    int mapsClosedForDownload() const { return m_mapsClosed; }

public Q_SLOTS:
    void messageFromAnotherInstance(quint32 instanceId, const QByteArray &message);

Q_SIGNALS:
    void applicationDidBecomeActive();
    void applicationWillResignActive();
    void darkThemeChanged();
    void statusMessageChanged();
    void appBusyChanged();
    // Emitted with the command-line arguments this object was asked to handle.
    void commandLineReceived(const QStringList &arguments);
    // The chart views close their charts on the first and reopen them on the
    // second.
    void mapsClosingForDownload();
    void mapsReopeningAfterDownload();

private:
    CDisplayViewArrangementSet *m_arrangementSet;
    int m_busyCount = 0;
    int m_mapsClosed = 0;
    bool m_darkTheme = false;
    QString m_statusMessage;
};

extern COrvaneAppModel *theApp;

// Splits a single-instance hand-over back into its arguments.
std::vector<std::string> splitInstanceMessage(const QByteArray &message);
