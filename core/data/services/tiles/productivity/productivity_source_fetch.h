#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// One source tile the productivity renderer asks for.
struct ProductivitySourceRequest {
    QString urlTemplate; // holds "__Z__", "__X__" and "__Y__"
    QString sourceName;  // "sst", "chl", "aggregation", "dem" or "dem-structure"
    int z = 0;
    int x = 0;
    int y = 0;
};

// Delivers a source tile's bytes, or nothing when the tile cannot be had; never fails
// otherwise. Callers keep the function alive until the returned task has finished, so a
// capturing lambda is safe as long as it is not itself a coroutine that outlives its capture.
using ProductivitySourceFetch = std::function<QCoro::Task<std::optional<QByteArray>>(ProductivitySourceRequest)>;
