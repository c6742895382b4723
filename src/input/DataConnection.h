#pragma once
// Stand-in for the current data connection until the position input lands:
// keeps the calls that start-up and shutdown make.
// GUI thread only.
class CDataConnection
{
public:
    static void AppWasResumed();
    static void AppWasPaused();
    static void AppWasDestroyed();
    static void UpdatedBackgroundSettings();
};
