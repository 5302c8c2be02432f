#pragma once

#include <QString>

#include <optional>

// The sources whose values the own-ship fusion is using right now, per kind; all none when
// no source qualifies.
struct ActiveNavSources {
    std::optional<QString> positionSourceId;
    std::optional<QString> headingSourceId;
    std::optional<QString> speedSourceId;

    bool isEmpty() const { return !positionSourceId && !headingSourceId && !speedSourceId; }
    bool operator==(const ActiveNavSources&) const = default;
};
