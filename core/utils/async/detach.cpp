#include "core/utils/async/detach.h"

#include "core/utils/log_categories.h"
#include "core/utils/telemetry/telemetry_service.h"

void Async::logEscapedError(const QString& what, const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        qCWarning(lcAsync).noquote() << what << "failed:" << e.what();
    } catch (...) {
        qCWarning(lcAsync).noquote() << what << "failed with an unknown error";
    }
    // Logged above and reported as well; the log line stays, as the error is not handled here.
    TelemetryService::trackException(error, QStringLiteral("in the task: %1").arg(what), QStringLiteral("platform"));
}
