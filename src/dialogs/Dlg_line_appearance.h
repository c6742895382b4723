#pragma once
// CDlg_line_appearance ("qrc:/QT/dlg_line_appearance.qml"): the appearance
// picker of a line. For now it offers the colour only (a palette of swatches);
// the opacity, thickness and style stay as they were given. `on_done` runs
// once when the dialog closes: true on accept, with `selectedColor` the
// colour chosen.
// GUI thread only.
#include "ui/OVDialog.h"

#include <QColor>
#include <QString>

#include <functional>

class CDlg_line_appearance : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(QColor selectedColor MEMBER selectedColor NOTIFY changed)
    Q_PROPERTY(double line_opacity MEMBER line_opacity NOTIFY changed)
    Q_PROPERTY(double line_thickness MEMBER line_thickness NOTIFY changed)
    Q_PROPERTY(int line_style MEMBER line_style NOTIFY changed)
    Q_PROPERTY(QString title MEMBER title NOTIFY changed)
    Q_PROPERTY(QList<QColor> palette READ palette CONSTANT)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/dlg_line_appearance.qml";
    explicit CDlg_line_appearance(QQuickItem *parent = nullptr);

    QColor selectedColor = Qt::red;
    double line_opacity = 1;
    double line_thickness = 3;
    int line_style = 0;
    QString title = QStringLiteral("Appearance");
    std::function<void(bool accepted)> on_done;

    // The colours offered.
    static QList<QColor> palette();

Q_SIGNALS:
    void changed();

protected:
    void onDismiss(int code) override;
};
