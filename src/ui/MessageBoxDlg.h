#pragma once
// CMessageBoxDlg: the message box ("qrc:/QT/MessageBox.qml"): a title, a
// plain-text message and up to three buttons, shown right to left as
// button 0 (highlighted), button 2, button 1. Each box answers exactly once,
// only with a button it shows; Escape answers with the box's cancel choice.
// GUI thread only.
#include "ui/OVDialog.h"

#include <functional>

class CMessageBoxDlg : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(QString title READ getTitle WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString message READ getMessage WRITE setMessage NOTIFY changed)
    Q_PROPERTY(QString button0 MEMBER button0 CONSTANT)
    Q_PROPERTY(QString button1 MEMBER button1 CONSTANT)
    Q_PROPERTY(QString button2 MEMBER button2 CONSTANT)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/MessageBox.qml";
    explicit CMessageBoxDlg(QQuickItem *parent = nullptr);

    QString title;
    QString message;
    QString button0;
    QString button1;
    QString button2;
    std::function<void(int)> callback;
    // The button that Escape and Back choose; -1 lets the box decide: its
    // only button, or button 1 of a two-button box. A box of three buttons
    // that names none ignores Escape.
    int cancelButton = -1;

    QString getTitle() const { return title; }
    void setTitle(const QString &text);
    QString getMessage() const { return message; }
    void setMessage(const QString &text);

    // Whether the box shows button `i`.
    bool shows(int i) const;
    int escapeButton() const;

public Q_SLOTS:
    void onButtonClicked(int i);
    void onEscape();

Q_SIGNALS:
    void changed();

private:
    bool m_answered = false;
};
