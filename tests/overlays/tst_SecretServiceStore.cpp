// The account password in a real desktop keyring: gnome-keyring-daemon on a
// private D-Bus session (with_keyring.sh; the program starts itself under it),
// the password written through the account and read back with secret-tool,
// the keyring's own files and ours free of it in the clear, restored on the
// next start and gone after a sign-out.
#include "overlays/CredentialStore.h"
#include "overlays/UserAccount.h"

#include "core/MessageBox.h"
#include "core/PersistantData.h"
#include "core/ServiceHosts.h"
#include "overlays/FakeCredentialStore.h"
#include "support/Rig.h"
#include "support/TestSupport.h"

#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace ovtest;

namespace {

const char *kHostSecretServiceStore = "account.orvane.invalid";
const QString kService = QStringLiteral("OrvantaKeyringTest");

// What secret-tool finds for the entry of `key`; `found` false when nothing.
QString lookup(const std::string &key, bool *found)
{
    QProcess p;
    p.start("secret-tool", {"lookup", "server", kService, "user", QString::fromStdString(key)});
    if (!p.waitForFinished(kHangMs)) {
        *found = false;
        return {};
    }
    *found = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class tst_SecretServiceStore : public QObject
{
    Q_OBJECT
    QString m_base;
    QTemporaryDir m_root;
    std::unique_ptr<Rig> m_rig;
    std::unique_ptr<CKeychainCredentialStore> m_store;
    CUserAccount &account = g_user_account;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("OV_KEYRING_HOME"), "runs under with_keyring.sh");
        m_base = isolateUserFolders();
        qputenv("TMPDIR", (m_base + "/tmp").toLocal8Bit());
        PersistantData::LoadAll("test");
        m_rig = std::make_unique<Rig>(m_root.path(), QStringList{kHostSecretServiceStore});
        QVERIFY(m_rig->isRunning());
        QVERIFY(m_rig->routeHost(kHostSecretServiceStore));
        CServiceHosts::web_service_host = kHostSecretServiceStore;
        m_rig->command({{"cmd", "account"}, {"op", "add"}, {"user", "Walker"}, {"password", "Keyring-Pw-9183"}});
        m_store = std::make_unique<CKeychainCredentialStore>(kService);
        setCredentialStore(m_store.get());
        setMessageBoxPresenter([](CMessageBoxRequest &box) { qWarning() << "box:" << box.text.c_str(); });
    }
    void cleanupTestCase() { setCredentialStore(nullptr); }

    void keptInTheKeyringOnly()
    {
        const std::string password = "Keyring-Pw-9183";
        bool done = false, ok = false;
        account.SetLogin(OV_HWND(), "Walker", password, true, [&](bool r) {
            done = true;
            ok = r;
        });
        QVERIFY(waitUntil([&] { return done; }));
        QVERIFY(ok);
        bool found = false;
        QVERIFY(waitUntil([&] { return lookup(CUserAccount::kPasswordKey, &found) == QString::fromStdString(password); }));
        QVERIFY(found);
        // Our profile and temporary folders, and the keyring's own files.
        QVERIFY(PersistantData::SaveAll());
        QCOMPARE(filesHolding(m_base, QString::fromStdString(password)), QStringList());
        QCOMPARE(filesHolding(qEnvironmentVariable("OV_KEYRING_HOME"), QString::fromStdString(password)),
                 QStringList());

        // The next start finds it again.
        account.password.clear();
        account.LoadData();
        QVERIFY(waitUntil([&] { return account.password == password; }));

        // A sign-out takes it out of the keyring.
        account.SignOut();
        QVERIFY(waitUntil([&] {
            lookup(CUserAccount::kPasswordKey, &found);
            return !found;
        }));
    }
};

int main(int argc, char **argv)
{
    // Starts itself again beside a keyring of its own on a private bus.
    if (!qEnvironmentVariableIsSet("OV_KEYRING_HOME")) {
        const QByteArray script = qgetenv("ORVANTA_SOURCE_DIR") + "/tests/overlays/with_keyring.sh";
        std::vector<char *> args{const_cast<char *>("dbus-run-session"), const_cast<char *>("--"),
                                 const_cast<char *>(script.constData())};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("dbus-run-session", args.data());
        perror("dbus-run-session");
        return 1;
    }
    QCoreApplication app(argc, argv);
    tst_SecretServiceStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_SecretServiceStore.moc"
