/*
 * Turns a press on one of the message box's buttons, or Escape, into a single answer.
 * onButtonClicked passes the chosen index to `callback` and then closes the dialog with that index
 * as its code. onEscape first picks the index through escapeButton.
 */
#include "ui/MessageBoxDlg.h"

CMessageBoxDlg::CMessageBoxDlg(QQuickItem *parent)
    : COVDialog(parent)
{
}

void CMessageBoxDlg::setTitle(const QString &text)
{
    if (text == title)
        return;
    title = text;
    Q_EMIT changed();
}

void CMessageBoxDlg::setMessage(const QString &text)
{
    if (text == message)
        return;
    message = text;
    Q_EMIT changed();
}

bool CMessageBoxDlg::shows(int i) const
{
    switch (i) {
    case 0:
        return true;
    case 1:
        return !button1.isEmpty();
    case 2:
        return !button2.isEmpty();
    default:
        return false;
    }
}

int CMessageBoxDlg::escapeButton() const
{
    if (cancelButton >= 0)
        return shows(cancelButton) ? cancelButton : -1;
    // With no cancel button set: if only button 0 is shown, Escape picks 0; if buttons 0 and 1 are
    // shown, Escape picks 1.
    if (!shows(1) && !shows(2))
        return 0;
    if (shows(1) && !shows(2))
        return 1;
    return -1;
}

void CMessageBoxDlg::onButtonClicked(int i)
{
    // A key pressed again during the closing animation finds the box answered.
    if (m_answered || closed || !shows(i))
        return;
    m_answered = true;
    if (callback) {
        // The callback is called through a copy, so it may replace or clear `callback` while it
        // runs.
        const auto answer = callback;
        answer(i);
    }
    closeDialog(i);
}

void CMessageBoxDlg::onEscape()
{
    const int i = escapeButton();
    if (i >= 0)
        onButtonClicked(i);
}
