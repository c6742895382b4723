/*
 * Installs itself as the application shell on construction and puts the previous shell back on
 * destruction, but only if none replaced it meanwhile.
 */
#include "support/TestShell.h"

namespace ovtest {

TestShell::TestShell() : m_previous(setAppShell(this)) {}

TestShell::~TestShell()
{
    if (appShell() == this)
        setAppShell(m_previous);
}

void TestShell::closeAllMapsPendingDownload()
{
    ++m_mapsClosed;
    Q_EMIT mapsClosingForDownload();
}

void TestShell::reopenAllMapsAfterDownload()
{
    // A reopen without a matching close keeps the count at zero but still emits the signal.
    if (m_mapsClosed > 0)
        --m_mapsClosed;
    Q_EMIT mapsReopeningAfterDownload();
}

} // namespace ovtest
