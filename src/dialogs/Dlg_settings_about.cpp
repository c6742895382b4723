/*
 * Supplies the About dialog's read-only texts and its link handler, and registers the dialog as
 * the settings entry "About". Name, icon, web site and maker come from CZentileView's values; the
 * year and toolkit line are worked out when asked for.
 */
#include "dialogs/Dlg_settings_about.h"

#include "charts/ZentileView.h"

#include "core/platform_utils.h"

#include <QSysInfo>
#include <QUrl>

// The single global entry; its constructor gives CGlobalSettingsType the name "About" and the
// value 100.
AboutSettingsType theAboutSettingsType;

void AboutSettingsType::showDialog(OV_HWND anchor)
{
    // No setup callback is needed because every property the dialog shows is constant and read
    // through its getters.
    COVDialog::ShowDialog<CDlg_settings_about>(anchor.data(), QPointF(), [](CDlg_settings_about *) {});
}

std::string toolkitBuildText()
{
    QString kernel = QSysInfo::kernelType(); // "linux", "darwin", "winnt", ...
    // An empty kernel type is left empty, so the text then reads "(Qt…--arch)"; otherwise only the
    // first letter is raised, "linux" becoming "Linux".
    if (!kernel.isEmpty())
        kernel[0] = kernel[0].toUpper();
    return "(Qt" + std::string(qVersion()) + "-" + kernel.toStdString() + "-" +
           QSysInfo::currentCpuArchitecture().toStdString() + ")";
}

std::string buildYear()
{
    // The compiler's date reads "Jan 16 2026".
    static const char date[] = __DATE__;
    // __DATE__ is 11 characters plus the terminating NUL, so sizeof is 12 and date + 7 with length
    // 4 picks the year after "Mmm dd ".
    return std::string(date + sizeof date - 5, 4);
}

CDlg_settings_about::CDlg_settings_about(QQuickItem *parent) : COVDialog(parent) {}

QString CDlg_settings_about::appName() const { return QString::fromStdString(CZentileView::app_name); }

QString CDlg_settings_about::appIcon() const
{
    // Falls back to the icon bundled in the resources when no icon is configured.
    return CZentileView::app_icon.empty() ? QStringLiteral("qrc:/appicon.svg")
                                          : QString::fromStdString(CZentileView::app_icon);
}

QString CDlg_settings_about::appWebsite() const { return QString::fromStdString(CZentileView::app_website); }
QString CDlg_settings_about::version() const { return QStringLiteral("2.2.1"); }
QString CDlg_settings_about::kit() const { return QString::fromStdString(toolkitBuildText()); }
QString CDlg_settings_about::year() const { return QString::fromStdString(buildYear()); }

QString CDlg_settings_about::notice() const
{
    return QString::fromUtf8("\u00A9 ") + year() + " " + QString::fromStdString(CZentileView::app_maker);
}

bool CDlg_settings_about::clickLink(const QString &link)
{
    // Surrounding spaces are dropped first; strict parsing rejects addresses with characters that
    // tolerant mode would repair.
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The scheme is lower-cased so "HTTPS" passes, and a required host rejects forms such as
    // "http:page".
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
        return false;
    openURL(url.toString(QUrl::FullyEncoded).toUtf8().constData());
    return true;
}
