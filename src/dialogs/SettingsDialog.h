#pragma once
// CSettingsDialog: the base of the settings dialogs whose number fields the
// user types into. A field's text is read in C++ only: a decimal number
// ("12", "-0.5", "1.5e2") within the range its setting allows; anything else
// (empty, words, NaN, infinities, out of range) is refused, the field shows
// it, and the setting keeps its value while the dialog's other fields still
// apply. Each dialog names its fields and their ranges in its own units.
// GUI thread only.
#include "ui/OVDialog.h"

#include <QString>

// The number a field's text gives: NaN for a text that is not a finite
// decimal number.
double numberFromFieldText(const QString &text);

class CSettingsDialog : public COVDialog
{
    Q_OBJECT
public:
    explicit CSettingsDialog(QQuickItem *parent = nullptr);

    // The field's value from its text; NaN when the text is not a number.
    Q_INVOKABLE double number(const QString &text) const { return numberFromFieldText(text); }
    // True when `text` would not be taken for `field`.
    Q_INVOKABLE bool refuses(const QString &field, const QString &text) const;

protected:
    // Whether `value`, in the dialog's units, may be stored for `field`.
    virtual bool accepts(const QString &field, double value) const = 0;
    bool acceptsValue(const QString &field, double value) const;
};
