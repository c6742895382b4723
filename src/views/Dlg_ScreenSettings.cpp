/*
 * Edits one screen layout's name and size through QML properties, converting between the layout's
 * hundredths of an inch and the unit shown. show creates the dialog and runs init, which sets the
 * unit, the field ranges and the starting values. The size setters and applyText check and record
 * each edit. On accept, onDismiss writes back only the sizes that were edited and then runs
 * onClose. The grid-adjust choice is a static shared by every instance.
 */
#include "views/Dlg_ScreenSettings.h"

#include "views/DisplayView.h"

#include "core/MessageBox.h"
#include "core/Serializable.h"
#include "core/Units.h"

#include <cmath>

// Shared by every instance, so the choice carries over to the next time the dialog opens.
bool CDlg_ScreenSettings::s_adjustGrid = false;

CDlg_ScreenSettings::CDlg_ScreenSettings(QQuickItem *parent)
    : COVDialog(parent), m_fields{{"screenwidth", 0, 0, false}, {"screenheight", 0, 0, false}}
{
}

CDlg_ScreenSettings *CDlg_ScreenSettings::show(OV_HWND anchor, CDisplayViewPageSet *set, std::function<void()> onClose)
{
    QQuickItem *item = anchor.data();
    auto *dlg = ShowDialog<CDlg_ScreenSettings>(item, QPointF(), [&](CDlg_ScreenSettings *d) { d->init(set, item); });
    // onClose is attached only when a dialog was created; otherwise the caller gets null and the
    // callback never runs.
    if (dlg)
        dlg->onClose = std::move(onClose);
    return dlg;
}

void CDlg_ScreenSettings::init(CDisplayViewPageSet *set, QQuickItem *)
{
    pageSet = set;
    const bool metric = CUnits::Default && CUnits::Default->units == CUnits::metric;
    units = metric ? QStringLiteral("cm") : QStringLiteral("inch");
    // The size of one hundredth of an inch in the shown unit: 0.0254 cm or 0.01 inch. With
    // centimetres, a layout 1000 hundredths wide shows as 25.4 cm.
    unitFactor = metric ? 0.0254 : 0.01;
    // The smallest size a field takes is one hundredth of an inch.
    for (FieldRange &f : m_fields) {
        f.min = unitFactor;
        // kMaxSize hundredths, which is 250 inch or 635 cm.
        f.max = kMaxSize * unitFactor;
    }
    // Without a page set the sizes stay 0 and the name stays empty.
    if (!set)
        return;
    name = QString::fromStdString(set->getScreenName());
    m_width = set->width;
    m_height = set->height;
    screenwidth = unitFactor * m_width;
    screenheight = unitFactor * m_height;
}

void CDlg_ScreenSettings::setName(const QString &v)
{
    if (v == name)
        return;
    name = v;
    Q_EMIT changed();
}

void CDlg_ScreenSettings::setUnits(const QString &v)
{
    if (v == units)
        return;
    units = v;
    Q_EMIT changed();
}

void CDlg_ScreenSettings::setScreenWidth(double v)
{
    // A write that is not a size in range is dropped: it never reaches the
    // conversion to whole hundredths of an inch.
    if (v == screenwidth || !numberFromText(QString::number(v, 'g', 17), m_fields[0]))
        return;
    screenwidth = v;
    m_widthEdited = true;
    Q_EMIT changed_width();
}

void CDlg_ScreenSettings::setScreenHeight(double v)
{
    if (v == screenheight || !numberFromText(QString::number(v, 'g', 17), m_fields[1]))
        return;
    screenheight = v;
    m_heightEdited = true;
    Q_EMIT changed_height();
}

void CDlg_ScreenSettings::setAdjustGrid(bool v)
{
    if (v == s_adjustGrid)
        return;
    s_adjustGrid = v;
    Q_EMIT changed();
}

QString CDlg_ScreenSettings::fieldText(const QString &field) const
{
    // Any field name other than screenheight reads the width.
    const double value = field == QLatin1String("screenheight") ? screenheight : screenwidth;
    // Rounds to one decimal, so 13.335 cm shows as 13.3.
    return QString::number(std::round(value * 10) / 10);
}

bool CDlg_ScreenSettings::acceptsText(const QString &field, const QString &text) const
{
    return fieldAcceptsText(m_fields, 2, field, text);
}

bool CDlg_ScreenSettings::applyText(const QString &field, const QString &text)
{
    // An unknown field name is refused without being noted.
    if (!findField(m_fields, 2, field))
        return false;
    // Comparing with the shown text means a field left alone writes nothing. For example, 13.3
    // shown for an exact 13.335 keeps the size at 13.335.
    if (text.trimmed() == fieldText(field))
        return true; // as shown: the size stays exact
    if (applyFieldText(this, m_fields, 2, field, text))
        return true;
    // Each refusal is noted, for example width "abc", and all of them are reported together when
    // the dialog is accepted.
    m_refused.append(QStringLiteral("%1 \"%2\"")
                         .arg(field == QLatin1String("screenheight") ? QStringLiteral("height")
                                                                      : QStringLiteral("width"),
                              text));
    return false;
}

void CDlg_ScreenSettings::onDismiss(int code)
{
    // Code 0 is the accepting dismissal; any other code writes nothing back.
    if (code == 0 && pageSet) {
        std::string edited = name.toUtf8().toStdString();
        CSerializable::CutToFit(edited); // what the layout file can hold
        if (edited != pageSet->getScreenName())
            pageSet->name = edited;
        // Marked modified on every accept, even when nothing changed.
        pageSet->modified = true;
        // In range by the setters: at most kMaxSize, at least 1 once rounded.
        auto hundredths = [this](double v) { return int32_t(std::max(1.0, std::round(v / unitFactor))); };
        // Only fields the user changed are written, so an untouched size keeps the layout's own
        // hundredths. For example, 25.4 cm / 0.0254 gives 1000.
        if (m_widthEdited)
            pageSet->width = hundredths(screenwidth);
        if (m_heightEdited)
            pageSet->height = hundredths(screenheight);
        if (s_adjustGrid)
            pageSet->AdjustPagesForScreen();
        if (!m_refused.isEmpty()) {
            // Both sizes share one range, so the first field's bounds describe either field.
            const QString text = QStringLiteral("The %1 is not a size between %2 and %3 %4; the screen layout keeps "
                                                "its size there.")
                                     .arg(m_refused.join(QStringLiteral(" and the ")))
                                     .arg(m_fields[0].min)
                                     .arg(m_fields[0].max)
                                     .arg(units);
            MessageBoxOK(OV_HWND(parentItem()), "Problem", text.toStdString());
        }
    }
    if (onClose) {
        // Moved out and cleared before the call, so the callback runs only once even if closing
        // re-enters onDismiss. The code also does not rely on a moved-from std::function being
        // empty.
        const auto close = std::move(onClose);
        onClose = nullptr;
        close();
    }
}
