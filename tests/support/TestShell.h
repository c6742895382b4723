#pragma once
// A stand-in for the application shell in tests of the areas below it: keeps
// the status text, the busy count and the theme, counts the chart closes
// around downloads and signals them. Installs itself for its lifetime.
#include "core/AppShell.h"

#include <QObject>
#include <QStringList>

namespace ovtest {

class TestShell : public QObject, public IAppShell
{
    Q_OBJECT
public:
    TestShell();
    ~TestShell() override;

    void setStatusMessage(const QString &text) override
    {
        m_status = text;
        m_statusHistory.append(text);
    }
    QString statusMessage() const { return m_status; }
    // Every status text set, in order.
    const QStringList &statusHistory() const { return m_statusHistory; }
    void setAppBusy(const char *) override { ++m_busy; }
    void clearAppBusy() override
    {
        if (m_busy > 0)
            --m_busy;
    }
    bool appBusy() const { return m_busy > 0; }
    bool appIsBusy() const override { return appBusy(); }
    bool darkTheme() const override { return m_dark; }
    void setDarkTheme(bool dark) { m_dark = dark; }

    bool lastPressWasTouchScreen() const override { return lastPressTouchScreen; }
    bool lastPressWasStylus() const override { return lastPressStylus; }
    bool lastPressTouchScreen = false;
    bool lastPressStylus = false;

    void closeAllMapsPendingDownload() override;
    void reopenAllMapsAfterDownload() override;
    int mapsClosedForDownload() const { return m_mapsClosed; }

Q_SIGNALS:
    void mapsClosingForDownload();
    void mapsReopeningAfterDownload();

private:
    IAppShell *m_previous;
    QString m_status;
    QStringList m_statusHistory;
    int m_busy = 0;
    int m_mapsClosed = 0;
    bool m_dark = false;
};

} // namespace ovtest
