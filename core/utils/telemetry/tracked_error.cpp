#include "core/utils/telemetry/tracked_error.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

QString demangled(const char* mangled)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     &std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : mangled);
}

} // namespace

TrackedError TrackedError::from(const std::exception& error)
{
    return TrackedError{demangled(typeid(error).name()), QString::fromUtf8(error.what())};
}

TrackedError TrackedError::from(const std::exception_ptr& error)
{
    if (!error)
        return TrackedError{QStringLiteral("unknown"), {}};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return from(e);
    } catch (...) {
        // The type of what was thrown, whatever it is.
        const std::type_info* type = abi::__cxa_current_exception_type();
        return TrackedError{type ? demangled(type->name()) : QStringLiteral("unknown"), {}};
    }
}
