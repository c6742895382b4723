/*
 * Stores the rename dialog's fields, signalling only real changes, and passes `name` to the result
 * function at most once on close.
 */
#include "ui/Dlg_Rename.h"

CDlg_Rename::CDlg_Rename(QQuickItem *parent)
    : COVDialog(parent)
{
}

void CDlg_Rename::assign(QString &field, const QString &value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT changed();
}

void CDlg_Rename::onDismiss(int)
{
    if (!on_result)
        return;
    const auto result = std::move(on_result);
    on_result = nullptr;
    result(name.toUtf8().toStdString());
}
