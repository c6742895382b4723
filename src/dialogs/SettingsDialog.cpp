/*
 * Passes the number checks that settings dialogs call from QML on to the shared field-text rules,
 * looking each field up by name in m_fields.
 */
#include "dialogs/SettingsDialog.h"

#include <limits>

CSettingsDialog::CSettingsDialog(QQuickItem *parent) : COVDialog(parent) {}

double CSettingsDialog::number(const QString &text) const
{
    return numberFromText(text).value_or(std::numeric_limits<double>::quiet_NaN());
}

bool CSettingsDialog::acceptsValue(const QString &field, double value) const
{
    // A field name not in m_fields accepts no value.
    const FieldRange *range = findField(m_fields.data(), int(m_fields.size()), field);
    return range && rangeTakes(*range, value);
}

bool CSettingsDialog::refuses(const QString &field, const QString &text) const
{
    return !fieldAcceptsText(m_fields.data(), int(m_fields.size()), field, text);
}
