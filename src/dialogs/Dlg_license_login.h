#pragma once
// The Sign-in dialog ("dlg_license_login.qml") and the Create Account dialog
// it opens ("dlg_license_create.qml"): the faces of the cloud account. The
// account does the work and shows its own message boxes; the dialogs show a
// status line and stay open after a failure for another try.
//
// A reply that arrives after its dialog closed changes nothing in it. The
// Sign-in dialog's completion callback runs exactly once, when it closes:
// true only for a close with code 0 (a check or a creation that succeeded).
// GUI thread only.
#include "ui/OVDialog.h"

#include <QPointer>
#include <QString>

#include <functional>

class CUserAccount;
class CDlg_license_create;

class CDlg_license_login : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(QString username READ getUsername CONSTANT)
    Q_PROPERTY(QString password READ getPassword CONSTANT)
    Q_PROPERTY(bool savedPassword READ getSavedPassword CONSTANT)
    Q_PROPERTY(QString status READ getStatus WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(bool showPasteButton READ getShowPasteButton CONSTANT)
    Q_PROPERTY(QString forgotURL READ getForgotURL CONSTANT)
public:
    static constexpr const char *kQmlFile = "dlg_license_login.qml";
    explicit CDlg_license_login(QQuickItem *parent = nullptr);

    // Opens the dialog for `account` at `anchor`; `done` gets the answer.
    // False when no dialog could be shown.
    static bool present(OV_HWND anchor, CUserAccount &account, std::function<void(bool)> done);
    // Makes `present` the account's way of asking the user to sign in.
    static void install();

    std::function<void(bool)> callback;
    CUserAccount *account = nullptr;
    QString status;
    // The password-reset web page (setting "CDlg_license_login:forgot_url";
    // empty: the page on the web service host).
    static std::string forgot_url;

    void Init(CUserAccount *a) { account = a; }

    QString getUsername() const;
    QString getPassword() const;
    bool getSavedPassword() const;
    QString getStatus() const { return status; }
    void setStatus(const QString &text);
    bool getShowPasteButton() const { return true; }
    QString getForgotURL() const;

public Q_SLOTS:
    void onLogin(const QString &username, const QString &password, bool save);
    void onCreateAccount(const QString &username, QQuickItem *btn);

Q_SIGNALS:
    void changed();
    void statusChanged();

protected:
    void onDismiss(int code) override;
};

class CDlg_license_create : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(QString username READ getUsername CONSTANT)
    Q_PROPERTY(QString privacyURL READ getPrivacyURL CONSTANT)
    Q_PROPERTY(QString status READ getStatus WRITE setStatus NOTIFY statusChanged)
public:
    static constexpr const char *kQmlFile = "dlg_license_create.qml";
    explicit CDlg_license_create(QQuickItem *parent = nullptr);

    QPointer<CDlg_license_login> login;
    QString username;
    // The privacy-policy web page (setting "CDlg_license_create:privacy_url";
    // empty: the page on the web service host).
    static std::string privacy_url;
    CUserAccount *account = nullptr;
    QString status;

    void Init(CUserAccount *a, const QString &user);

    QString getUsername() const { return username; }
    QString getPrivacyURL() const;
    QString getStatus() const { return status; }
    void setStatus(const QString &text);

public Q_SLOTS:
    void onCreate(const QString &username, const QString &password, const QString &fullName,
                  const QString &emailAddr, const QString &company, bool save, bool optIn, QQuickItem *btn);

Q_SIGNALS:
    void changed();
    void statusChanged();
};
