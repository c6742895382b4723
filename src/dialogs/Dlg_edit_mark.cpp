/*
 * Backs the mark editor, which changes the mark it is opened on in place. init takes the mark and
 * attaches the shared panel, and onDismiss releases the mark and reports the end code. The
 * position text round-trips through the user's position format, and the last formatted or accepted
 * text is kept so that unchanged text is never rescanned. A negative alarm radius means the marks
 * of a multi-edit differ, and save_alarms decides whether that value survives. The editor also
 * closes itself when its template is deleted, and opens the icon picker, writing the chosen look
 * back only while the editor and its mark remain.
 */
#include "dialogs/Dlg_edit_mark.h"

#include "core/units_position.h"
#include "dialogs/Dlg_edit_syncable.h"
#include "dialogs/Dlg_icon.h"
#include "input/UserNotificationManager.h"
#include "overlays/MarkManager.h"

#include <QPointer>

#include <cmath>

CDlg_edit_mark::CDlg_edit_mark(QQuickItem *parent) : CSettingsDialog(parent)
{
    // Both radius fields take 0 to kMaxRadius metres; radiusFrom and refusesAlarm look them up by
    // these names.
    m_fields = {{"anchor", 0, kMaxRadius, false}, {"proximity", 0, kMaxRadius, false}};
}

CDlg_edit_mark *CDlg_edit_mark::open(COverlayMark *mark, QQuickItem *anchor, bool isTemplate,
                                     std::function<void(int)> done)
{
    return openEditor<CDlg_edit_mark>(mark, anchor, isTemplate, std::move(done));
}

void CDlg_edit_mark::init(COverlayMark *mark, bool isTemplate)
{
    m_mark = mark;
    attachPanel(this, mark, isTemplate, mark->route != nullptr);
    // Kept so that save_alarms can tell a box that was unticked from the start from one the user
    // unticked.
    m_alarmsAtOpen = enableAlarms();
    Q_EMIT changed();
    Q_EMIT show();
}

namespace {

const CUnits::PositionFormatType &positionFormat() { return *CUnits::Default->position_format; }

} // namespace

// This getter also records the text it shows, so writing back the displayed text leaves lat and
// lon untouched even where formatting rounded them.
QString CDlg_edit_mark::position()
{
    if (!m_mark)
        return {};
    std::string text;
    positionFormat().format(m_mark->lat, m_mark->lon, text);
    m_keptPosition = text;
    return QString::fromStdString(text);
}

void CDlg_edit_mark::setPosition(const QString &text)
{
    if (!m_mark)
        return;
    const std::string value = text.toStdString();
    if (value == m_keptPosition)
        return;
    double lat, lon;
    // Unparsable text leaves both the position and the kept text unchanged; validate_position
    // reports validity separately.
    if (!positionFormat().scan(value.c_str(), lat, lon))
        return;
    m_mark->lat = lat;
    m_mark->lon = lon;
    m_keptPosition = value;
    modified = true;
}

void CDlg_edit_mark::setPositionValid(bool valid)
{
    if (valid == m_positionValid)
        return;
    m_positionValid = valid;
    Q_EMIT validity_changed();
}

void CDlg_edit_mark::validate_position(const QString &text)
{
    const std::string value = text.toStdString();
    double lat, lon;
    // Text equal to the kept text counts as valid without scanning.
    setPositionValid(value == m_keptPosition || positionFormat().scan(value.c_str(), lat, lon));
}

bool CDlg_edit_mark::hasAlarms() { return !g_user_notification_manager.interfaces().empty(); }
// Any nonzero proximity radius, including the negative one of differing marks, counts as enabled.
bool CDlg_edit_mark::enableAlarms() const { return m_mark && m_mark->proximity_radius != 0; }

namespace {

QString radiusText(float radius)
{
    if (radius < 0)
        return QStringLiteral("-"); // the marks of a multi-edit differ
    return QString::number(double(radius), 'f', 0);
}

} // namespace

QString CDlg_edit_mark::anchorAlarm() const { return m_mark ? radiusText(m_mark->anchor_radius) : QString(); }
QString CDlg_edit_mark::proxAlarm() const { return m_mark ? radiusText(m_mark->proximity_radius) : QString(); }

QString CDlg_edit_mark::link() const { return m_mark ? QString::fromStdString(m_mark->link) : QString(); }
void CDlg_edit_mark::setLink(const QString &value)
{
    if (!m_mark || m_mark->link == value.toStdString())
        return;
    save(m_mark->link, value);
}

bool CDlg_edit_mark::refusesAlarm(const QString &field, const QString &text) const
{
    // "-" passes only for a field whose radius currently differs (is negative); any other text
    // goes through the field's normal check.
    if (m_mark && text.trimmed() == QLatin1String("-")) {
        const float current = field == QLatin1String("anchor") ? m_mark->anchor_radius : m_mark->proximity_radius;
        if (current < 0)
            return false;
    }
    return refuses(field, text);
}

float CDlg_edit_mark::radiusFrom(const QString &field, const QString &text, float current) const
{
    const FieldRange *range = findField(m_fields.data(), int(m_fields.size()), field);
    // Refused text, or a field not found, keeps the current radius, so "-" on a differing radius
    // leaves it at -1.
    if (const auto value = range ? numberFromText(text, *range) : std::nullopt)
        return float(*value);
    return current;
}

void CDlg_edit_mark::save_alarms(bool enable, const QString &inner, const QString &outer)
{
    if (!m_mark)
        return;
    float anchor, proximity;
    if (!enable) {
        // A radius the marks of a multi-edit differ in stays each mark's
        // own while the box stays as it opened, unticked.
        const bool keepDiffering = !m_alarmsAtOpen;
        // For example, a box that opened unticked keeps an anchor of -1 as -1, while unticking a
        // box that opened ticked sets both radii to 0.
        anchor = keepDiffering && m_mark->anchor_radius < 0 ? -1.0f : 0.0f;
        proximity = keepDiffering && m_mark->proximity_radius < 0 ? -1.0f : 0.0f;
    } else {
        anchor = radiusFrom(QStringLiteral("anchor"), inner, m_mark->anchor_radius);
        proximity = radiusFrom(QStringLiteral("proximity"), outer, m_mark->proximity_radius);
        // An anchor radius larger than the proximity radius pushes the proximity out: an anchor of
        // 500 with a proximity of 300 gives a proximity of 2000. Negative, differing radii skip
        // this.
        if (anchor >= 0 && proximity >= 0 && anchor > proximity)
            proximity = 2 * anchor + 1000;
    }
    // The mark is marked modified only when a radius actually changes.
    if (anchor != m_mark->anchor_radius || proximity != m_mark->proximity_radius) {
        m_mark->anchor_radius = anchor;
        m_mark->proximity_radius = proximity;
        modified = true;
    }
}

void CDlg_edit_mark::clickedIcon(QQuickItem *button)
{
    if (!m_mark)
        return;
    // The picker's callback may run after this editor is gone, so it holds a QPointer and re-reads
    // m_mark, which OnUpdate or onDismiss may have cleared.
    QPointer<CDlg_edit_mark> self(this);
    COverlayMark *mark = m_mark;
    auto *picker = COVDialog::ShowDialog<CDlg_icon>(button, QPointF(), [mark](CDlg_icon *d) {
        d->setSelectedColor(mark->color.toQColor());
        d->setName(mark->icon);
    });
    if (!picker)
        return;
    picker->on_done = [self, picker](bool accepted) {
        if (!accepted || !self || !self->m_mark)
            return;
        COverlayMark *m = self->m_mark;
        const GraphicsColor colour(picker->selectedColor());
        if (self->isTemplate()) {
            // A template is no stored object: it takes the look only.
            m->icon = picker->getName();
            m->color = colour;
            m->icon_cache = nullptr;
        } else {
            // A stored mark changes its look through SetIcon.
            m->SetIcon(picker->getName(), colour);
        }
        Q_EMIT self->changed();
    };
}

void CDlg_edit_mark::OnUpdate(COverlayObject &object)
{
    // Reacts only to the deletion of this exact mark, and only for a template whose editor is
    // still open.
    if (!m_mark || &object != static_cast<COverlayObject *>(m_mark) || object.lastAction() != COverlayObject::DELETED)
        return;
    if (!isTemplate() || closed)
        return;
    // The mark and panel are cleared and modified is reset before closing, so the dismiss path
    // releases nothing as changed and touches no deleted object.
    m_mark = nullptr;
    m_panel->setObject(nullptr, false);
    modified = false;
    closeDialog(1);
}

void CDlg_edit_mark::onDismiss(int code)
{
    // Alarm notifications are switched on when releaseObject returns true and the mark has a
    // positive proximity radius.
    if (releaseObject(modified) && m_mark->proximity_radius > 0)
        CMarkManager::enable_alarm_notifications = true;
    m_mark = nullptr;
    reportDone(code);
}
