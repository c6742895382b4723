#include "dialogs/SettingsDialog.h"

#include <QLocale>

#include <cmath>
#include <limits>

double numberFromFieldText(const QString &text)
{
    const QString t = text.trimmed();
    // The C locale reads "." as the decimal point; group separators are
    // refused ("1,5" is no number); "nan" and "inf" read but are not finite.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = c.toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return std::numeric_limits<double>::quiet_NaN();
    return v;
}

CSettingsDialog::CSettingsDialog(QQuickItem *parent) : COVDialog(parent) {}

bool CSettingsDialog::acceptsValue(const QString &field, double value) const
{
    return std::isfinite(value) && accepts(field, value);
}

bool CSettingsDialog::refuses(const QString &field, const QString &text) const
{
    return !acceptsValue(field, numberFromFieldText(text));
}
