#pragma once
// CDlg_icon ("qrc:/QT/dlg_icon.qml"): the icon picker of a mark: a palette
// of 25 colours, the list of every icon name (the built-in table, then the
// custom icons in name order) and a preview of the chosen icon in the chosen
// colour. It knows nothing of marks: the opener sets the colour and the name
// when it opens and reads them in `on_done`, which runs once at the close
// (true on OK).
// GUI thread only.
#include "ui/OVDialog.h"

#include <QColor>
#include <QStringList>

#include <functional>
#include <string>

class CDlg_icon : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(QColor selectedColor READ selectedColor WRITE setSelectedColor NOTIFY colorchanged)
    Q_PROPERTY(int icon_index READ iconIndex WRITE setIconIndex NOTIFY namechanged)
    Q_PROPERTY(QStringList icon_list READ iconList CONSTANT)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/dlg_icon.qml";
    explicit CDlg_icon(QQuickItem *parent = nullptr);

    QColor selectedColor() const { return m_color; }
    void setSelectedColor(const QColor &color);
    int iconIndex() const { return m_index; }
    void setIconIndex(int index);
    QStringList iconList() const { return m_icons; }

    // The name at the icon index; empty when there is none.
    std::string getName() const;
    // Selects the first entry equal to `name` ignoring case; an unknown name
    // keeps the index. No signal (called before the QML completes).
    void setName(const std::string &name);

    std::function<void(bool accepted)> on_done;

Q_SIGNALS:
    void colorchanged();
    void namechanged();

protected:
    void onDismiss(int code) override;

private:
    QColor m_color;
    int m_index = -1;
    QStringList m_icons;
};
