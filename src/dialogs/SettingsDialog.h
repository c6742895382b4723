#pragma once
// CSettingsDialog: the base of the settings dialogs whose number fields the
// user types into. A field's text is read in C++ only, by the one rule of
// every number field ("ui/FieldText.h"): a finite decimal number within the
// range its setting allows, whole where the setting is; anything else is
// refused, the field shows it, and the setting keeps its value while the
// dialog's other fields still apply. Each dialog lists its fields and their
// ranges, in its own units, when it is made.
// GUI thread only.
#include "ui/FieldText.h"
#include "ui/OVDialog.h"

#include <QString>

#include <vector>

class CSettingsDialog : public COVDialog
{
    Q_OBJECT
public:
    explicit CSettingsDialog(QQuickItem *parent = nullptr);

    // The field's value from its text; NaN when the text is not a number.
    Q_INVOKABLE double number(const QString &text) const;
    // True when `text` would not be taken for `field`.
    Q_INVOKABLE bool refuses(const QString &field, const QString &text) const;

protected:
    // Whether `value`, in the dialog's units, may be stored for `field`.
    bool acceptsValue(const QString &field, double value) const;
    // The dialog's number fields with their ranges in the units it shows.
    std::vector<FieldRange> m_fields;
};
