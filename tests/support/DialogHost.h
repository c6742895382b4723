#pragma once
// A main window for tests that open dialogs: a QML window holding the dialog
// layer "dlgParent", made by a QML engine that becomes theAppEngine. One per
// test process, made on first use; the engine and its window are destroyed
// with the application object. The test must link the QML module (see
// tests/ui/CMakeLists.txt).
#include <QQuickItem>
#include <QQuickWindow>

namespace ovtest {

class DialogHost
{
public:
    static DialogHost &instance();

    QQuickWindow *window() const { return m_window; }
    QQuickItem *content() const { return m_window->contentItem(); }
    QQuickItem *dialogLayer() const;
    // Puts `item` into the window, so that dialogs can grow from it.
    void adopt(QQuickItem *item) const;

private:
    DialogHost();
    QQuickWindow *m_window = nullptr;
};

} // namespace ovtest

#include "core/MessageBox.h"

namespace ovtest {

// What a user does with a box whose only button is OK: presses it.
inline void pressOkOf(CMessageBoxRequest &box)
{
    if (box.answer && box.buttons.size() == 1)
        box.answer(0);
}

} // namespace ovtest
