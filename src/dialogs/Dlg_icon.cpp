/*
 * Builds the icon name list once, at construction: the built-in table's names first, then the
 * custom icon names. The colour and index setters emit their signals only when the value actually
 * changes. getName and setName convert between the index and a name, and onDismiss passes the
 * result to the opener's callback once.
 */
#include "dialogs/Dlg_icon.h"

#include "overlays/IconManager.h"

CDlg_icon::CDlg_icon(QQuickItem *parent) : COVDialog(parent)
{
    // A row with a null name still gets an entry, as an empty string, so each list position
    // matches its table row.
    for (const auto &row : CIconManager::IconData)
        m_icons << QString::fromUtf8(row.name ? row.name : "");
    for (const std::string &name : CIconManager::getCustomIconSet())
        m_icons << QString::fromStdString(name);
}

void CDlg_icon::setSelectedColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorchanged();
}

void CDlg_icon::setIconIndex(int index)
{
    if (index == m_index)
        return;
    m_index = index;
    Q_EMIT namechanged();
}

std::string CDlg_icon::getName() const
{
    // The default index of -1, or any index past the end, yields an empty name rather than an
    // out-of-range read.
    if (m_index < 0 || m_index >= m_icons.size())
        return {};
    return m_icons[m_index].toStdString();
}

void CDlg_icon::setName(const std::string &name)
{
    const QString wanted = QString::fromStdString(name);
    for (int i = 0; i < m_icons.size(); ++i)
        if (m_icons[i].compare(wanted, Qt::CaseInsensitive) == 0) {
            m_index = i;
            return;
        }
}

void CDlg_icon::onDismiss(int code)
{
    // Moving the callback out and clearing it before the call means a second dismissal finds it
    // empty and reports nothing.
    const auto done = std::move(on_done);
    on_done = nullptr;
    if (done)
        done(code == 0);
}
