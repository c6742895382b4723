#pragma once
// CDlg_line_appearance ("qrc:/QT/dlg_line_appearance.qml"): how a line is
// drawn: its colour from a palette of 30, its opacity, thickness and dash
// style. It knows nothing of the line: the opener fills it when it opens
// (setLine for a route or track line) and applies the answer in `on_done`,
// which runs once at the close (true on OK). A negative style edits the
// colour only (the own-ship colour of GPS Setup); style 5 shows "-" (the
// lines of a multi-edit differ) and is never applied.
// GUI thread only.
#include "ui/OVDialog.h"

#include "core/GraphicsColor.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>

class CDlg_line_appearance : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(QColor selectedColor MEMBER selectedColor NOTIFY colorchanged)
    Q_PROPERTY(double line_opacity MEMBER line_opacity NOTIFY opacitychanged)
    Q_PROPERTY(double line_thickness MEMBER line_thickness NOTIFY thicknesschanged)
    Q_PROPERTY(int line_style MEMBER line_style NOTIFY stylechanged)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/dlg_line_appearance.qml";
    explicit CDlg_line_appearance(QQuickItem *parent = nullptr);

    QColor selectedColor;
    double line_opacity = 0;
    double line_thickness = 0;
    int line_style = 0;
    QString title = QStringLiteral("Line Appearance");
    std::function<void(bool accepted)> on_done;

    // The dialog's values from a line: its colour, the colour's alpha as the
    // opacity, its width and style.
    void setLine(const GraphicsColor &color, float width, int32_t style);
    // Writes what the user set into a line: a palette colour (a colour whose
    // ARGB value is not 0), an opacity above 0 as the colour's alpha, a
    // style up to 4, a thickness above 0. When the line's colour is the
    // multi-edit's "colours differ" (ARGB 0) and no palette colour was
    // chosen, a chosen opacity goes to `opacityOnly` instead, to be given
    // to each line's own colour; without it, it is not applied.
    void applyTo(GraphicsColor &color, float &width, int32_t &style, float *opacityOnly = nullptr) const;

Q_SIGNALS:
    void colorchanged();
    void opacitychanged();
    void thicknesschanged();
    void stylechanged();

protected:
    void onDismiss(int code) override;
};

// The "colours differ" marker of a multi-edit: a colour whose 32-bit ARGB
// value is 0.
bool isDifferingColour(const GraphicsColor &color);
