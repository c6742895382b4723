/*
 * Carries out the store's reads, writes and removals as QtKeychain jobs under the service name
 * given at construction. Each operation builds a job of the matching kind and hands it to the
 * shared helper, which sets the key, turns off the insecure fallback, connects the finished signal
 * and starts the job. The handler turns the job's error into the boolean passed to `done`, and it
 * logs every failure except a missing entry on read or removal.
 */
#include "overlays/CredentialStore.h"

#include <QLoggingCategory>

#include <qt6keychain/keychain.h>

Q_LOGGING_CATEGORY(lcCredentials, "ov.credentials")

namespace {

// Runs `job` and hands it to `finished` once; the job deletes itself after.
template <class Job, class F>
void run(Job *job, const std::string &key, F &&finished)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(key));
    // The job itself is the connection's context, so the connection ends when the self-deleting
    // job goes away after finishing.
    QObject::connect(job, &QKeychain::Job::finished, job, [finished = std::forward<F>(finished)](QKeychain::Job *j) {
        finished(static_cast<Job *>(j));
    });
    job->start();
}

} // namespace

CKeychainCredentialStore::CKeychainCredentialStore(const QString &service)
    : m_service(service)
{
}

void CKeychainCredentialStore::readSecret(const std::string &key, std::function<void(bool, const std::string &)> done)
{
    run(new QKeychain::ReadPasswordJob(m_service), key, [done = std::move(done)](QKeychain::ReadPasswordJob *job) {
        const bool found = job->error() == QKeychain::NoError;
        // A missing entry reports not found without a warning; any other error also reports not
        // found, but it is logged.
        if (!found && job->error() != QKeychain::EntryNotFound)
            qCWarning(lcCredentials) << "reading from the credential store failed:" << job->errorString();
        if (done)
            done(found, found ? job->textData().toUtf8().toStdString() : std::string());
    });
}

void CKeychainCredentialStore::writeSecret(const std::string &key, const std::string &secret,
                                           std::function<void(bool)> done)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    // The explicit length keeps secrets holding null bytes whole instead of cut at the first one.
    job->setTextData(QString::fromUtf8(secret.data(), qsizetype(secret.size())));
    run(job, key, [done = std::move(done)](QKeychain::WritePasswordJob *j) {
        const bool ok = j->error() == QKeychain::NoError;
        if (!ok)
            qCWarning(lcCredentials) << "writing to the credential store failed:" << j->errorString();
        if (done)
            done(ok);
    });
}

void CKeychainCredentialStore::removeSecret(const std::string &key, std::function<void(bool)> done)
{
    run(new QKeychain::DeletePasswordJob(m_service), key, [done = std::move(done)](QKeychain::DeletePasswordJob *j) {
        const bool ok = j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound;
        if (!ok)
            qCWarning(lcCredentials) << "removing from the credential store failed:" << j->errorString();
        if (done)
            done(ok);
    });
}
