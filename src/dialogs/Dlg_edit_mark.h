#pragma once
// CDlg_edit_mark ("qrc:/QT/Dlg_edit_mark.qml"): the property editor of a
// mark, of a route's waypoint (titled "Edit Waypoint") or of a mark template
// (the default mark, the look of a route's waypoints, a multi-edit's
// combined mark): name, position in the user's position format, anchor and
// proximity alarms, icon and colour, link, and the shared panel.
//
// The alarm radii are metres from 0 to kMaxRadius; a text that is not such
// a number keeps its radius and shows refused. In a multi-edit a radius the
// marks differ in reads "-" and stays each mark's own unless a number is
// typed, or the user unticks Alarm.
// GUI thread only.
#include "core/DataSource.h"
#include "dialogs/Dlg_edit_syncable.h"
#include "dialogs/SettingsDialog.h"

#include <QString>

#include <functional>
#include <string>

class COverlayMark;
class COverlayObject;

class CDlg_edit_mark : public CSettingsDialog, public CObjectEditor, public Listener<COverlayObject>
{
    Q_OBJECT
    Q_PROPERTY(QString position READ position WRITE setPosition NOTIFY changed)
    Q_PROPERTY(bool position_valid READ positionValid WRITE setPositionValid NOTIFY validity_changed)
    Q_PROPERTY(bool hasAlarms READ hasAlarms CONSTANT)
    Q_PROPERTY(bool enable_alarms READ enableAlarms NOTIFY changed)
    Q_PROPERTY(QString anchor_alarm READ anchorAlarm NOTIFY changed)
    Q_PROPERTY(QString prox_alarm READ proxAlarm NOTIFY changed)
    Q_PROPERTY(QString link READ link WRITE setLink NOTIFY changed)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/Dlg_edit_mark.qml";
    static constexpr double kMaxRadius = 100000;

    explicit CDlg_edit_mark(QQuickItem *parent = nullptr);

    // Opens the editor on `mark` at `anchor`; `done` gets the end code once.
    // Null (and `done` never runs) when the editor could not be opened.
    static CDlg_edit_mark *open(COverlayMark *mark, QQuickItem *anchor, bool isTemplate, std::function<void(int)> done);

    QString position();
    void setPosition(const QString &text);
    bool positionValid() const { return m_positionValid; }
    void setPositionValid(bool valid);
    static bool hasAlarms();
    bool enableAlarms() const;
    QString anchorAlarm() const;
    QString proxAlarm() const;
    QString link() const;
    void setLink(const QString &value);

    COverlayMark *mark() const { return m_mark; }

    // True when the alarm field `field` ("anchor" or "proximity") would not
    // take `text`.
    Q_INVOKABLE bool refusesAlarm(const QString &field, const QString &text) const;
    Q_INVOKABLE void save_alarms(bool enable, const QString &inner, const QString &outer);
    Q_INVOKABLE void validate_position(const QString &text);
    Q_INVOKABLE void clickedIcon(QQuickItem *button);

    // A template that goes while its editor is open (the drop-mark button
    // that holds it was removed from its page) closes the editor as Cancel
    // would, and nothing touches the template any more.
    void OnUpdate(COverlayObject &object) override;

Q_SIGNALS:
    void changed();
    void validity_changed();
    void show();

protected:
    void onDismiss(int code) override;

private:
    friend class CObjectEditor;
    void init(COverlayMark *mark, bool isTemplate);
    // The new value of a radius for its field text: a number the field
    // takes, else `current` (refused text, or "-" for a radius that differs).
    float radiusFrom(const QString &field, const QString &text, float current) const;

    COverlayMark *m_mark = nullptr;
    std::string m_keptPosition;
    bool m_positionValid = true;
    bool m_alarmsAtOpen = false;
};
