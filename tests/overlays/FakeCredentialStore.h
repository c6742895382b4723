#pragma once
// A credential store in memory for tests of the account, installed for its
// lifetime; answers at once. And a search for secret bytes left in files.
#include "overlays/CredentialStore.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <map>
#include <string>

namespace ovtest {

class FakeCredentialStore : public ICredentialStore
{
public:
    FakeCredentialStore() : m_previous(setCredentialStore(this)) {}
    ~FakeCredentialStore() override { setCredentialStore(m_previous); }

    void readSecret(const std::string &key, std::function<void(bool, const std::string &)> done) override
    {
        const auto it = secrets.find(key);
        if (done)
            done(it != secrets.end(), it != secrets.end() ? it->second : std::string());
    }
    void writeSecret(const std::string &key, const std::string &secret, std::function<void(bool)> done) override
    {
        secrets[key] = secret;
        if (done)
            done(true);
    }
    void removeSecret(const std::string &key, std::function<void(bool)> done) override
    {
        secrets.erase(key);
        if (done)
            done(true);
    }

    std::map<std::string, std::string> secrets;

private:
    ICredentialStore *m_previous;
};

// The files under `folder` whose bytes hold `secret` as UTF-8 or as UTF-16
// (either byte order).
inline QStringList filesHolding(const QString &folder, const QString &secret)
{
    const QByteArray forms[] = {secret.toUtf8(),
                                QByteArray(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2),
                                [&] {
                                    QByteArray be;
                                    for (QChar c : secret)
                                        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
                                    return be;
                                }()};
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        for (const QByteArray &form : forms)
            if (bytes.contains(form)) {
                found << path;
                break;
            }
    }
    return found;
}

} // namespace ovtest
