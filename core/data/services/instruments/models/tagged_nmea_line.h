#pragma once

#include <QString>

// One received sentence with the id of the source it came from.
struct TaggedNmeaLine {
    QString sourceId;
    QString line;

    bool operator==(const TaggedNmeaLine&) const = default;
};
