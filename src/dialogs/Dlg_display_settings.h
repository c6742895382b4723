#pragma once
// The display settings dialog ("dlg_display_settings.qml"): theme, brightness
// and the controls' time-out act at once; keeping the screen on, full screen
// and showing over the lock screen wait for the accept button. The dialog has
// no reject button and keeps nothing of its own: it reads and writes the main
// window's theme, the application object's dimmer, full screen and time-out
// (through IDisplayOptions, which the application installs) and the own
// ship's screen settings.
// GUI thread only.
#include "ui/Dialog.h"

#include "core/GlobalSettingsType.h"
#include "core/InterfaceSlot.h"

// What the display dialog changes of the application object.
class IDisplayOptions
{
public:
    virtual ~IDisplayOptions() = default;
    // Opacity of the black layer over the window, 0 (none) to 0.95.
    virtual double screenDimmer() const = 0;
    virtual void setScreenDimmer(double value) = 0;
    virtual bool fullScreen() const = 0;
    virtual void setFullScreen(bool on) = 0;
    // The time after which the window hides its controls, in ms.
    virtual int uiTimeout() const = 0;
    virtual void setUiTimeout(int ms) = 0;
};

inline IDisplayOptions *displayOptions() { return InterfaceSlot<IDisplayOptions>::current(); }
inline IDisplayOptions *setDisplayOptions(IDisplayOptions *options)
{
    return InterfaceSlot<IDisplayOptions>::install(options);
}

class CDlg_display_settings : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(int theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(double brightness READ brightness WRITE setBrightness NOTIFY brightnessChanged)
    Q_PROPERTY(double backlight READ backlight CONSTANT)
    Q_PROPERTY(bool hasKeepAlive READ hasKeepAlive CONSTANT)
    Q_PROPERTY(bool keepAlive READ keepAlive WRITE setKeepAlive NOTIFY keepAliveChanged)
    Q_PROPERTY(bool fullScreen READ fullScreen WRITE set_fullScreen NOTIFY fullScreenChanged)
    Q_PROPERTY(bool hasFullScreen READ hasFullScreen CONSTANT)
    Q_PROPERTY(int uiTimeout READ uiTimeout WRITE setUiTimeout NOTIFY uiTimeoutChanged)
    Q_PROPERTY(bool canShowWhenLocked READ canShowWhenLocked CONSTANT)
    Q_PROPERTY(bool showWhenLocked READ showWhenLocked WRITE setShowWhenLocked NOTIFY showWhenLockedChanged)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/dlg_display_settings.qml";
    // The controls' time-outs the slider offers; the last is "Never".
    static constexpr int kNever = 0x7FFFFFFF;

    explicit CDlg_display_settings(QQuickItem *parent = nullptr);

    int theme() const;
    void setTheme(int theme);
    double brightness() const;
    void setBrightness(double value);
    // None on this platform: -1, and its slider stays hidden.
    double backlight() const { return -1; }
    bool hasKeepAlive() const { return false; }
    bool keepAlive() const;
    void setKeepAlive(bool on);
    bool fullScreen() const;
    void set_fullScreen(bool on);
    bool hasFullScreen() const { return true; }
    int uiTimeout() const;
    void setUiTimeout(int ms);
    bool canShowWhenLocked() const;
    bool showWhenLocked() const;
    void setShowWhenLocked(bool on);

    // The slider position that shows a time-out, and the time-out a moved
    // slider stands for.
    Q_INVOKABLE static double sliderFromTimeout(int ms);
    Q_INVOKABLE static int timeoutFromSlider(double position);
    // "Never" above two minutes, else whole seconds and "s".
    Q_INVOKABLE static QString timeoutText(int ms);

Q_SIGNALS:
    // Each setting tells only of itself: the QML writes its controls back on
    // accept, and a write must not reset the controls of the others.
    void themeChanged();
    void brightnessChanged();
    void keepAliveChanged();
    void fullScreenChanged();
    void uiTimeoutChanged();
    void showWhenLockedChanged();
};

class DisplaySettingsType : public CGlobalSettingsType
{
public:
    DisplaySettingsType() : CGlobalSettingsType("Display Options", 30) {}
    void showDialog(OV_HWND anchor) override;
};

extern DisplaySettingsType theDisplaySettingsType;
