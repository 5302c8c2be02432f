#include "core/utils/telemetry/package_info.h"

// Set for this file alone by core/cmake/telemetry.cmake, so a new build number recompiles
// nothing else.
#ifndef KELVARA_APP_VERSION
#define KELVARA_APP_VERSION ""
#endif
#ifndef KELVARA_APP_BUILD
#define KELVARA_APP_BUILD ""
#endif

std::optional<PackageInfo> PackageInfo::current()
{
    const QString version = QStringLiteral(KELVARA_APP_VERSION);
    if (version.isEmpty())
        return std::nullopt;
    return PackageInfo{version, QStringLiteral(KELVARA_APP_BUILD)};
}
