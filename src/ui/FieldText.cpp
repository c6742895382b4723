#include "ui/FieldText.h"

#include <QLocale>
#include <QObject>
#include <QRegularExpression>
#include <QVariant>

#include <cmath>
#include <cstring>

std::optional<double> numberFromText(const QString &text)
{
    // One comma in a text without a point is the decimal mark, unless the
    // text could as well be a whole number with a thousands separator
    // ("1,500"): that one is refused rather than read as either. The C
    // locale then reads "." as the decimal point; other group separators are
    // refused ("1,500,000" is no number rather than 1500000); "nan" and
    // "inf" read but are not finite.
    static const QRegularExpression thousands(QStringLiteral("^[+-]?[1-9][0-9]{0,2},[0-9]{3}$"));
    QString number = text.trimmed();
    if (number.count(QLatin1Char(',')) == 1 && !number.contains(QLatin1Char('.'))) {
        if (thousands.match(number).hasMatch())
            return std::nullopt;
        number.replace(QLatin1Char(','), QLatin1Char('.'));
    }
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(number, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool rangeTakes(const FieldRange &range, double value)
{
    if (!std::isfinite(value) || value < range.min || value > range.max)
        return false;
    return !range.whole || value == std::floor(value);
}

std::optional<double> numberFromText(const QString &text, const FieldRange &range)
{
    const std::optional<double> value = numberFromText(text);
    if (!value || !rangeTakes(range, *value))
        return std::nullopt;
    return value;
}

const FieldRange *findField(const FieldRange *table, int count, const QString &field)
{
    const QByteArray name = field.toLatin1();
    for (int i = 0; i < count; ++i)
        if (std::strcmp(table[i].property, name.constData()) == 0)
            return &table[i];
    return nullptr;
}

bool fieldAcceptsText(const FieldRange *table, int count, const QString &field, const QString &text)
{
    const FieldRange *range = findField(table, count, field);
    return range && numberFromText(text, *range).has_value();
}

bool applyFieldText(QObject *target, const FieldRange *table, int count, const QString &field, const QString &text)
{
    const FieldRange *range = findField(table, count, field);
    if (!range)
        return false;
    const std::optional<double> value = numberFromText(text, *range);
    if (!value)
        return false;
    // The property's own type takes the number (int for ports, float for
    // distances): a whole field's value converts exactly.
    return target->setProperty(range->property, QVariant(*value));
}
