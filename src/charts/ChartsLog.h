#pragma once
// The logging category of the chart engine: bad chart bytes are dropped with
// a debug line here.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCharts)
