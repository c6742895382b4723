#pragma once
// What a dialog's number field may hold: the one rule for every number field
// of every dialog. A field's text is taken only when it is a finite decimal
// number ("12", "-0.5", "1.5e2", blanks around it allowed) inside the field's
// range, and whole where the field asks for it. Its decimal mark is '.' or
// ',', whichever the user typed, under every locale: "12,5" and "12.5" are
// both 12.5. Any other text (empty, words, both marks or two commas as in
// "1,500.5" or "1,500,000", a text that reads as well with a thousands
// separator as with a decimal comma, "1,500", NaN, infinities, out of
// range) is refused, the
// field shows it, and the value behind the field stays as it was. A dialog
// lists its fields and their ranges in a table, in the units it shows.
// GUI thread only (applyFieldText writes Qt properties).
#include <QString>

#include <optional>

class QObject;

struct FieldRange
{
    const char *property; // the field's name: the Qt property it edits
    double min;
    double max;
    bool whole; // only whole numbers
};

// The number `text` stands for, when it is a finite decimal number.
std::optional<double> numberFromText(const QString &text);

// Whether `range` takes `value` (finite, inside it, whole where asked).
bool rangeTakes(const FieldRange &range, double value);

// The number `text` stands for, when it is one that `range` takes.
std::optional<double> numberFromText(const QString &text, const FieldRange &range);

// The row of `table` (of `count` rows) for the property `field`; null if none.
const FieldRange *findField(const FieldRange *table, int count, const QString &field);

// Whether `text` is a value the field `field` of `table` takes.
bool fieldAcceptsText(const FieldRange *table, int count, const QString &field, const QString &text);

// Writes the number of `text` to the property `field` of `target` when the
// field takes it; false (nothing written) when it refuses it.
bool applyFieldText(QObject *target, const FieldRange *table, int count, const QString &field, const QString &text);
