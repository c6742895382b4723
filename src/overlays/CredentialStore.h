#pragma once
// Where secrets kept across runs live: the platform's protected credential
// store, never a file of ours. The account installs nothing itself; the
// application installs the platform store at start-up and tests install a
// fake. Without a store nothing is kept and every read finds nothing.
//
// Every operation answers once, on the GUI thread, possibly before it
// returns. Operations on one store are carried out in the order asked.
// GUI thread only.
#include "core/InterfaceSlot.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

class ICredentialStore
{
public:
    virtual ~ICredentialStore() = default;
    // `found` false: nothing kept under the key, or the store failed.
    virtual void readSecret(const std::string &key, std::function<void(bool found, const std::string &secret)> done) = 0;
    virtual void writeSecret(const std::string &key, const std::string &secret, std::function<void(bool ok)> done) = 0;
    // Succeeds also when nothing was kept under the key.
    virtual void removeSecret(const std::string &key, std::function<void(bool ok)> done) = 0;
};

inline ICredentialStore *credentialStore() { return InterfaceSlot<ICredentialStore>::current(); }
// Installs `store` (null removes it); returns the previous one.
inline ICredentialStore *setCredentialStore(ICredentialStore *store)
{
    return InterfaceSlot<ICredentialStore>::install(store);
}

// The desktop's Secret Service (through QtKeychain), entries under the
// service name given. Never falls back to a file when the service is
// missing: the operation fails instead.
class CKeychainCredentialStore : public ICredentialStore
{
public:
    explicit CKeychainCredentialStore(const QString &service);
    void readSecret(const std::string &key, std::function<void(bool, const std::string &)> done) override;
    void writeSecret(const std::string &key, const std::string &secret, std::function<void(bool)> done) override;
    void removeSecret(const std::string &key, std::function<void(bool)> done) override;

private:
    QString m_service;
};
