#include "core/data/storage/keychain_secure_store.h"

#include "core/utils/log_categories.h"
#include "core/utils/one_event.h"

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

// Deleted through the event loop: the job emits finished() from inside its own code.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

template <typename Job>
std::unique_ptr<Job, DeleteLater> makeJob(const QString& service, const QString& key)
{
    std::unique_ptr<Job, DeleteLater> job(new Job(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Starts the job and completes when it has finished. Only the key and the keychain's own error
// text are logged, never a value.
QCoro::Task<QKeychain::Error> run(QKeychain::Job& job, const char* what)
{
    auto finished = std::make_shared<OneEvent>();
    QObject::connect(&job, &QKeychain::Job::finished, &job, [finished] { finished->fire(); });
    job.start();
    co_await finished->wait();
    const QKeychain::Error error = job.error();
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        qCWarning(lcStorage).noquote() << "keychain" << what << job.key() << "failed:" << job.errorString();
    co_return error;
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : _service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(_service, key);
    if (co_await run(*job, "read") != QKeychain::NoError)
        co_return std::nullopt;
    co_return job->textData();
}

QCoro::Task<bool> KeychainSecureStore::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(_service, key);
    job->setTextData(value);
    co_return co_await run(*job, "write") == QKeychain::NoError;
}

QCoro::Task<bool> KeychainSecureStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(_service, key);
    const QKeychain::Error error = co_await run(*job, "remove");
    co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}
