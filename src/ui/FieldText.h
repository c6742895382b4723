#pragma once
// What a dialog's number field may hold. A field's text is taken only when it
// is a finite number inside the field's range (and whole where the field asks
// for it); any other text, the empty one included, is refused, and the value
// behind the field stays as it was. A dialog lists its fields in a table and
// answers its QML through acceptsText and applyText.
// GUI thread only (applyFieldText writes Qt properties).
#include <QString>

#include <optional>

class QObject;

struct FieldRange
{
    const char *property; // the Qt property the field edits
    double min;
    double max;
    bool whole; // only whole numbers
};

// The number `text` stands for, when it is one that `range` takes.
std::optional<double> numberFromText(const QString &text, const FieldRange &range);

// The row of `table` (of `count` rows) for the property `field`; null if none.
const FieldRange *findField(const FieldRange *table, int count, const QString &field);

// Whether `text` is a value the field `field` of `table` takes.
bool fieldAcceptsText(const FieldRange *table, int count, const QString &field, const QString &text);

// Writes the number of `text` to the property `field` of `target` when the
// field takes it; false (nothing written) when it refuses it.
bool applyFieldText(QObject *target, const FieldRange *table, int count, const QString &field, const QString &text);
