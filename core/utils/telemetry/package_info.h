#pragma once

#include <QString>

#include <optional>

// The application's version and build number as the build recorded them.
struct PackageInfo {
    QString version;
    // Empty when the build recorded none.
    QString build;

    // Nothing when the build recorded no version.
    static std::optional<PackageInfo> current();
};
