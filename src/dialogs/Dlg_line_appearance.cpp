/*
 * Copies a line's colour, width and style into the dialog's properties and writes the user's
 * choices back. An ARGB value of 0 stands for the multi-edit "colours differ" marker. The OK or
 * cancel result goes to on_done once.
 */
#include "dialogs/Dlg_line_appearance.h"

CDlg_line_appearance::CDlg_line_appearance(QQuickItem *parent) : COVDialog(parent) {}

bool isDifferingColour(const GraphicsColor &color) { return color.isValid() && color.toQColor().rgba() == 0; }

void CDlg_line_appearance::setLine(const GraphicsColor &color, float width, int32_t style)
{
    selectedColor = color.toQColor();
    line_opacity = double(color.alpha());
    line_thickness = double(width);
    line_style = style;
}

void CDlg_line_appearance::applyTo(GraphicsColor &color, float &width, int32_t &style, float *opacityOnly) const
{
    // A chosen palette colour replaces the line's colour before the opacity step, so the new
    // opacity lands on the new colour.
    const bool chosenColour = selectedColor.isValid() && selectedColor.rgba() != 0;
    const bool differing = isDifferingColour(color);
    if (chosenColour)
        color = GraphicsColor(selectedColor);
    if (line_opacity > 0) {
        if (chosenColour || !differing)
            color.set(color.red(), color.green(), color.blue(), float(line_opacity));
        else if (opacityOnly)
            *opacityOnly = float(line_opacity);
    }
    // A style outside 0..4, such as 5 or a negative value, leaves the line's own style.
    if (line_style >= 0 && line_style <= 4)
        style = line_style;
    if (line_thickness > 0)
        width = float(line_thickness);
}

// Clearing the callback before calling it limits it to one run per dialog.
void CDlg_line_appearance::onDismiss(int code)
{
    const auto done = std::move(on_done);
    on_done = nullptr;
    if (done)
        done(code == 0);
}
