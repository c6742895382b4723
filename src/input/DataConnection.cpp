#include "input/DataConnection.h"

void CDataConnection::AppWasResumed() {}
void CDataConnection::AppWasPaused() {}
void CDataConnection::AppWasDestroyed() {}
void CDataConnection::UpdatedBackgroundSettings() {}
