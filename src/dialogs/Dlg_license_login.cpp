/*
 * Implements the sign-in and create-account dialogs around one account object. present opens
 * sign-in bound to the account and stores the completion callback; install registers present with
 * the account class. The login and create slots pass the typed text to the account as UTF-8 and
 * update the status line from its asynchronous reply, guarded by QPointer and the closed flag. A
 * successful creation copies the sign-in dialog's origin, closes that dialog and then itself. Two
 * persisted URL settings fall back to pages on the web service host.
 */
#include "dialogs/Dlg_license_login.h"

#include "core/PersistantData.h"
#include "core/ServiceHosts.h"
#include "overlays/UserAccount.h"

namespace {

std::string utf8(const QString &text) { return text.toUtf8().toStdString(); }
QString fromUtf8(const std::string &text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QString servicePage(const std::string &setting, const char *path)
{
    if (!setting.empty())
        return fromUtf8(setting);
    return QStringLiteral("https://%1%2").arg(fromUtf8(CServiceHosts::web_service_host), QLatin1String(path));
}

// A file-scope instance declares both static URL strings to the persistence layer under the names
// passed to Declare.
struct AccountPages : PersistantData
{
    AccountPages() : PersistantData("CAccountPages") {}
    void DeclareData() override
    {
        Declare("forgot_url", CDlg_license_login::forgot_url);
        Declare("privacy_url", CDlg_license_create::privacy_url);
    }
} s_accountPages;

} // namespace

std::string CDlg_license_login::forgot_url;
std::string CDlg_license_create::privacy_url;

// ---- Sign-in ---------------------------------------------------------------

CDlg_license_login::CDlg_license_login(QQuickItem *parent)
    : COVDialog(parent)
{
}

bool CDlg_license_login::present(OV_HWND anchor, CUserAccount &account, std::function<void(bool)> done)
{
    // Init stores the account's address, so the account must outlive the dialog.
    auto *dialog = COVDialog::ShowDialog<CDlg_license_login>(anchor.data(), QPointF(),
                                                             [&account](CDlg_license_login *d) { d->Init(&account); });
    if (!dialog)
        return false;
    // The callback is attached only to a dialog that was shown; when none was, present returns
    // false and `done` is never stored.
    dialog->callback = std::move(done);
    return true;
}

void CDlg_license_login::install() { CUserAccount::setSignInPresenter(&CDlg_license_login::present); }

// Without an account, the fields start empty and the save-password box starts unchecked.
QString CDlg_license_login::getUsername() const { return account ? fromUtf8(account->user_name) : QString(); }
QString CDlg_license_login::getPassword() const { return account ? fromUtf8(account->password) : QString(); }
bool CDlg_license_login::getSavedPassword() const { return account && account->save_password; }
QString CDlg_license_login::getForgotURL() const { return servicePage(forgot_url, "/account/reset-password"); }

void CDlg_license_login::setStatus(const QString &text)
{
    if (status == text)
        return;
    status = text;
    Q_EMIT statusChanged();
}

void CDlg_license_login::onLogin(const QString &username, const QString &password, bool save)
{
    // A login without an account, or after the dialog has closed, does nothing.
    if (!account || closed)
        return;
    setStatus(QStringLiteral("Checking login..."));
    // The QPointer becomes null if the dialog is destroyed before the reply; the closed flag
    // covers a dialog that is closed but not yet destroyed.
    QPointer<CDlg_license_login> self(this);
    account->SetLogin(OV_HWND(parentItem()), utf8(username), utf8(password), save, [self](bool ok) {
        if (!self || self->closed)
            return;
        if (ok)
            self->closeDialog(0);
        else
            self->setStatus(QStringLiteral("Login failed"));
    });
}

void CDlg_license_login::onCreateAccount(const QString &username, QQuickItem *btn)
{
    if (closed)
        return;
    QPointer<CDlg_license_login> self(this);
    // The create dialog gets this dialog's account, or null if sign-in is already gone, which
    // makes its onCreate do nothing. It also gets a guarded back-pointer, used on success to close
    // the sign-in dialog.
    COVDialog::ShowDialog<CDlg_license_create>(btn, QPointF(), [self, username](CDlg_license_create *d) {
        d->Init(self ? self->account : nullptr, username);
        d->login = self;
    });
}

void CDlg_license_login::onDismiss(int code)
{
    // No callback, or one already used, means nothing is reported. Moving it out and clearing it
    // before the call limits it to one run.
    if (!callback)
        return;
    auto done = std::move(callback);
    callback = nullptr;
    done(code == 0);
}

// ---- Create Account ----------------------------------------------------------

CDlg_license_create::CDlg_license_create(QQuickItem *parent)
    : COVDialog(parent)
{
}

void CDlg_license_create::Init(CUserAccount *a, const QString &user)
{
    account = a;
    username = user;
    // This warning is the first status line; the progress and failure texts replace it later.
    setStatus(QStringLiteral("Do not create more than one account"));
}

QString CDlg_license_create::getPrivacyURL() const { return servicePage(privacy_url, "/privacy-policy"); }

void CDlg_license_create::setStatus(const QString &text)
{
    if (status == text)
        return;
    status = text;
    Q_EMIT statusChanged();
}

void CDlg_license_create::onCreate(const QString &user, const QString &password, const QString &fullName,
                                   const QString &emailAddr, const QString &company, bool save, bool optIn,
                                   QQuickItem *btn)
{
    if (!account || closed)
        return;
    // The save-password choice is written to the account before the request, whether or not the
    // creation succeeds.
    account->save_password = save;
    setStatus(QStringLiteral("Creating account..."));
    QPointer<CDlg_license_create> self(this);
    // The account call takes the company before the email address, in a different order from this
    // slot's parameters.
    account->CreateAccount(OV_HWND(btn), utf8(user), utf8(password), utf8(fullName), utf8(company), utf8(emailAddr),
                           optIn, [self](bool ok) {
                               if (!self || self->closed)
                                   return;
                               if (!ok) {
                                   self->setStatus(QStringLiteral("Failed to create account"));
                                   return;
                               }
                               // The origin is copied and signalled before sign-in closes.
                               // Sign-in's close with 0 reports success to its callback; this
                               // dialog closes after it.
                               if (CDlg_license_login *login = self->login; login && !login->closed) {
                                   self->origin = login->origin;
                                   Q_EMIT self->originChanged();
                                   login->closeDialog(0);
                               }
                               self->closeDialog(0);
                           });
}
