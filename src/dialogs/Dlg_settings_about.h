#pragma once
// The About dialog ("dlg_settings_about.qml"): the program's name, icon and
// web site (settings of the deployment, section "CZentileView"), its version,
// the toolkit and system it runs on, and the maker's ownership notice with
// the year the program was built. Closed only by its close button; changes
// nothing. The link opens only web addresses (http and https).
// GUI thread only.
#include "ui/Dialog.h"

#include "core/GlobalSettingsType.h"

#include <string>

class CDlg_settings_about : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString appIcon READ appIcon CONSTANT)
    Q_PROPERTY(QString appWebsite READ appWebsite CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString kit READ kit CONSTANT)
    Q_PROPERTY(QString year READ year CONSTANT)
    Q_PROPERTY(QString notice READ notice CONSTANT)
    Q_PROPERTY(bool hasCheckForUpdate READ hasCheckForUpdate CONSTANT)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/dlg_settings_about.qml";

    explicit CDlg_settings_about(QQuickItem *parent = nullptr);

    QString appName() const;
    QString appIcon() const;
    QString appWebsite() const;
    QString version() const;
    QString kit() const;
    QString year() const;
    // "© <year> <maker>".
    QString notice() const;
    bool hasCheckForUpdate() const { return false; }

    // Opens `link` in the system's browser when it is an http or https
    // address with a host; false (nothing opened) otherwise.
    Q_INVOKABLE bool clickLink(const QString &link);
    Q_INVOKABLE void checkForUpdate(QQuickItem *button) { Q_UNUSED(button) }
};

class AboutSettingsType : public CGlobalSettingsType
{
public:
    AboutSettingsType() : CGlobalSettingsType("About", 100) {}
    void showDialog(OV_HWND anchor) override;
};

extern AboutSettingsType theAboutSettingsType;

// The toolkit version the program runs on, the system's kernel and the
// processor, in parentheses: "(Qt6.4.2-Linux-x86_64)".
std::string toolkitBuildText();
// The year the program was built, four digits.
std::string buildYear();
