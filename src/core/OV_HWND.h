#pragma once
// OV_HWND: the anchor of a dialog or message box, a weak reference to a QML
// item. An empty anchor, or one whose item is gone, is allowed everywhere.
#include <QPointer>
#include <QQuickItem>

using OV_HWND = QPointer<QQuickItem>;
