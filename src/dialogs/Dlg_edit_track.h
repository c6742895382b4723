#pragma once
// CDlg_edit_track ("qrc:/QT/Dlg_edit_track.qml"): the property editor of a
// track or of a track template (the default track, a multi-edit's combined
// track): its statistics (distance, elapsed and moving time, the average,
// moving-average and highest speed, ascent, descent and highest altitude),
// the line appearance, and the shared panel.
// GUI thread only.
#include "dialogs/Dlg_edit_syncable.h"
#include "ui/OVDialog.h"

#include <QString>

#include <functional>

class COverlayTrack;

class CDlg_edit_track : public COVDialog, public CObjectEditor
{
    Q_OBJECT
    Q_PROPERTY(QString distance READ distance NOTIFY changed)
    Q_PROPERTY(QString elapsed READ elapsed NOTIFY changed)
    Q_PROPERTY(QString timeMoving READ timeMoving NOTIFY changed)
    Q_PROPERTY(QString avgSpeed READ avgSpeed NOTIFY changed)
    Q_PROPERTY(QString maxSpeed READ maxSpeed NOTIFY changed)
    Q_PROPERTY(QString avgSpeedMoving READ avgSpeedMoving NOTIFY changed)
    Q_PROPERTY(QString ascent MEMBER m_ascent CONSTANT)
    Q_PROPERTY(QString descent MEMBER m_descent CONSTANT)
    Q_PROPERTY(QString maxElevation MEMBER m_maxElevation CONSTANT)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/Dlg_edit_track.qml";
    explicit CDlg_edit_track(QQuickItem *parent = nullptr);

    // Opens the editor on `track` at `anchor`; `done` gets the end code
    // once. Null (and `done` never runs) when it could not be opened.
    static CDlg_edit_track *open(COverlayTrack *track, QQuickItem *anchor, bool isTemplate,
                                 std::function<void(int)> done);

    QString distance() const;
    QString elapsed() const;
    QString timeMoving() const;
    QString avgSpeed() const;
    QString maxSpeed() const;
    QString avgSpeedMoving() const;
    COverlayTrack *track() const { return m_track; }

    Q_INVOKABLE void clickedAppearance(QQuickItem *button);

Q_SIGNALS:
    void changed();

protected:
    void onDismiss(int code) override;

private:
    friend class CObjectEditor;
    void init(COverlayTrack *track, bool isTemplate);

    COverlayTrack *m_track = nullptr;
    QString m_ascent, m_descent, m_maxElevation;
};
