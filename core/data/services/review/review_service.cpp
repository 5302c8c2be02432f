#include "core/data/services/review/review_service.h"

#include <QMutex>

namespace {

QMutex g_mutex;
std::shared_ptr<ReviewBackend> g_backend;

std::shared_ptr<ReviewBackend> backend()
{
    QMutexLocker lock(&g_mutex);
    return g_backend;
}

} // namespace

void ReviewService::recordSession()
{
    if (const auto b = backend())
        b->recordSession();
}

void ReviewService::maybeRequestReview(const QString& source, double probability)
{
    if (const auto b = backend())
        b->maybeRequestReview(source, probability);
}

void ReviewService::install(std::shared_ptr<ReviewBackend> backend)
{
    QMutexLocker lock(&g_mutex);
    g_backend = std::move(backend);
}
