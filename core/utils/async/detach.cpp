#include "core/utils/async/detach.h"

#include "core/utils/log_categories.h"

void Async::logEscapedError(const QString& what, const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        qCWarning(lcAsync).noquote() << what << "failed:" << e.what();
    } catch (...) {
        qCWarning(lcAsync).noquote() << what << "failed with an unknown error";
    }
}
