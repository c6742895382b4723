#pragma once
// CPaintedIcon: a Qt Quick item that shows a mark icon in dialogs (the icon
// picker, the GPS settings). Setting iconName or iconColor fetches the icon
// in that colour; `colorizable` tells whether the icon takes a colour (true
// for an empty name). The icon is drawn at its drawing size, centred.
// GUI thread only.
#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

class QPixmap;

class CPaintedIcon : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QString iconName READ iconName WRITE setIconName NOTIFY iconNameChanged)
    Q_PROPERTY(QColor iconColor READ iconColor WRITE setIconColor NOTIFY colorchanged)
    Q_PROPERTY(bool colorizable READ colorizable WRITE setColorizable NOTIFY colorizableChanged)

public:
    explicit CPaintedIcon(QQuickItem *parent = nullptr);

    QString iconName() const { return m_name; }
    void setIconName(const QString &name);
    QColor iconColor() const { return m_color; }
    void setIconColor(const QColor &color);
    bool colorizable() const { return m_colorizable; }
    void setColorizable(bool on);

    void paint(QPainter *painter) override;
    QPixmap *icon() const { return m_icon; }

Q_SIGNALS:
    void iconNameChanged();
    void colorchanged();
    void colorizableChanged();

private:
    void set_icon();

    QString m_name;
    QColor m_color;
    bool m_colorizable = false;
    QPixmap *m_icon = nullptr; // owned by the icon cache
};
