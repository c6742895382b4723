#pragma once
// CDlg_ScreenSettings: the screen layout dialog ("qrc:/QT/dlg_screensettings.qml").
// It edits one screen layout's name and the screen size it is chosen for,
// shown in centimetres or inches after the user's distance unit; the screen
// layout keeps the size in hundredths of an inch. Accepting may fit the
// grids of all its pages to the new size ("Adjust pages layout grids",
// remembered while the program runs).
//
// Sizes round-trip: a field the user left as it was shown keeps the exact
// size it came from, and an edited one is rounded to the nearest hundredth
// of an inch. A text that is not a size in range (not a number, zero,
// negative, beyond 250 inches) is refused: the field shows it, the size
// stays, and accepting tells the user why.
// GUI thread only.
#include "ui/FieldText.h"
#include "ui/OVDialog.h"

#include <functional>

class CDisplayViewPageSet;

class CDlg_ScreenSettings : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(QString name READ getName WRITE setName NOTIFY changed)
    Q_PROPERTY(QString units READ getUnits WRITE setUnits NOTIFY changed)
    Q_PROPERTY(double screenwidth READ getScreenWidth WRITE setScreenWidth NOTIFY changed_width)
    Q_PROPERTY(double screenheight READ getScreenHeight WRITE setScreenHeight NOTIFY changed_height)
    Q_PROPERTY(bool adjustGrid READ getAdjustGrid WRITE setAdjustGrid NOTIFY changed)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/dlg_screensettings.qml";
    // Largest size in hundredths of an inch.
    static constexpr int kMaxSize = 25000;

    explicit CDlg_ScreenSettings(QQuickItem *parent = nullptr);

    // Opens the dialog on `set` at `anchor`; `onClose` runs once when it
    // closes, whichever way. Null when it could not be shown.
    static CDlg_ScreenSettings *show(OV_HWND anchor, CDisplayViewPageSet *set, std::function<void()> onClose);
    void init(CDisplayViewPageSet *set, QQuickItem *item);

    QString getName() const { return name; }
    void setName(const QString &v);
    QString getUnits() const { return units; }
    void setUnits(const QString &v);
    double getScreenWidth() const { return screenwidth; }
    void setScreenWidth(double v);
    double getScreenHeight() const { return screenheight; }
    void setScreenHeight(double v);
    bool getAdjustGrid() const { return s_adjustGrid; }
    void setAdjustGrid(bool v);

    // The text a size field shows (one decimal).
    Q_INVOKABLE QString fieldText(const QString &field) const;
    Q_INVOKABLE bool acceptsText(const QString &field, const QString &text) const;
    // Takes a size field's text: unchanged text keeps the exact size, a size
    // in range is written, anything else is refused (false) and noted.
    Q_INVOKABLE bool applyText(const QString &field, const QString &text);

    QString name;
    QString units = QStringLiteral("inch");
    double screenwidth = 0;
    double screenheight = 0;
    CDisplayViewPageSet *pageSet = nullptr;
    double unitFactor = 0.01;
    std::function<void()> onClose;
    static bool s_adjustGrid;

Q_SIGNALS:
    void changed();
    void changed_width();
    void changed_height();

protected:
    void onDismiss(int code) override;

private:
    FieldRange m_fields[2];
    int32_t m_width = 0, m_height = 0; // what the layout had
    bool m_widthEdited = false, m_heightEdited = false;
    QStringList m_refused;
};
