/*
 * Fetches a mark icon from the icon cache whenever its name or colour is set, and paints it
 * centred in the item. Each setter stores its value, signals, then calls set_icon. set_icon
 * fetches only once a valid colour is known, so paint draws nothing until both are set.
 */
#include "overlays/PaintedIcon.h"

#include "charts/Graphics_Draw.h"
#include "core/GraphicsResolution.h"
#include "overlays/IconManager.h"

#include <QPainter>

CPaintedIcon::CPaintedIcon(QQuickItem *parent) : QQuickPaintedItem(parent) {}

void CPaintedIcon::setIconName(const QString &name)
{
    m_name = name;
    Q_EMIT iconNameChanged();
    set_icon();
}

void CPaintedIcon::setIconColor(const QColor &color)
{
    m_color = color;
    Q_EMIT colorchanged();
    set_icon();
}

void CPaintedIcon::setColorizable(bool on)
{
    if (m_colorizable == on)
        return;
    m_colorizable = on;
    Q_EMIT colorizableChanged();
}

void CPaintedIcon::set_icon()
{
    // A name set before any colour fetches nothing; the icon is looked up once a valid colour
    // arrives.
    if (m_color.isValid()) {
        FPoint hot;
        const std::string name = m_name.toStdString();
        m_icon = CIconManager::GetIcon(name, GraphicsColor(m_color), hot);
        setColorizable(CIconManager::isColorized(name));
        update();
    }
    // An empty name counts as colorizable; the flag is set and signalled directly, so the signal
    // fires even when the value has not changed.
    if (m_name.isEmpty()) {
        m_colorizable = true;
        Q_EMIT colorizableChanged();
    }
}

void CPaintedIcon::paint(QPainter *painter)
{
    if (!m_icon || CIconManager::isNullIcon(m_icon))
        return;
    double w, h;
    getIconSize(m_icon, w, h);
    // The icon's size is divided by graphicsResolution to give item units; e.g. a 64-pixel icon at
    // a resolution of 2 is drawn 32 units wide.
    w /= graphicsResolution;
    h /= graphicsResolution;
    painter->drawPixmap(QRectF((width() - w) / 2, (height() - h) / 2, w, h), *m_icon,
                        QRectF(0, 0, m_icon->width(), m_icon->height()));
}
