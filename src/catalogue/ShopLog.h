#pragma once
// The logging category of the map shop and its downloads: bad replies, bad
// package indexes and refused paths are passed over with a debug line here.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcShop)
