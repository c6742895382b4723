#pragma once
// CDlg_Rename: the one-line text entry dialog ("qrc:/QT/dlg_rename.qml"). The
// QML writes the edited text into `name` only on accept; whatever the answer,
// the result function receives `name` as UTF-8 when the dialog closes.
// GUI thread only.
#include "ui/OVDialog.h"

#include <functional>
#include <string>

class CDlg_Rename : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(QString title READ getTitle WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString name READ getName WRITE setName NOTIFY changed)
    Q_PROPERTY(QString message READ getMessage WRITE setMessage NOTIFY changed)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/dlg_rename.qml";
    explicit CDlg_Rename(QQuickItem *parent = nullptr);

    QString title = QStringLiteral("Rename");
    QString message;
    QString name;
    std::function<void(const std::string &)> on_result;

    QString getTitle() const { return title; }
    void setTitle(const QString &v) { assign(title, v); }
    QString getName() const { return name; }
    void setName(const QString &v) { assign(name, v); }
    QString getMessage() const { return message; }
    void setMessage(const QString &v) { assign(message, v); }

Q_SIGNALS:
    void changed();

protected:
    void onDismiss(int code) override;

private:
    void assign(QString &field, const QString &value);
};
