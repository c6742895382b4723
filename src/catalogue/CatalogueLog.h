#pragma once
// The logging category of the chart catalogue: files that are not usable
// charts are passed over with a debug line here.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCatalogue)
