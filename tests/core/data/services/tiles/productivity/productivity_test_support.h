#pragma once

#include "core/data/services/tiles/conversion/png_codec.h"
#include "tests/core/data/services/tiles/support/proxy_test_support.h"
#include "tests/support/test_support.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

namespace productivity_test {

template <typename T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::optional<T>* out, bool* done)
{
    *out = co_await std::move(task);
    *done = true;
}

// Runs a task on the test's event loop until it ends (bounded); fails the test on time-out.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    std::optional<T> out;
    bool done = false;
    storeResult(std::move(task), &out, &done);
    const bool finished = waitUntil([&] { return done; }, timeout);
    EXPECT_TRUE(finished) << "task did not finish in time";
    return finished ? std::move(*out) : T{};
}

// A value tile whose every pixel carries `raw` (high byte red, low byte green).
inline QByteArray valueTile(int raw, std::uint8_t alpha = 255)
{
    return uniformTilePng(raw >> 8, raw & 255, 0, alpha);
}

// Elevation pixel bytes for a bottom depth in metres (height = 6000 − depth).
inline void putDepth(RgbaImage& image, int x, int y, double depthM, std::uint8_t alpha = 255)
{
    const double height = 6000.0 - depthM;
    const auto code = static_cast<quint32>((height + 10000.0) * 10.0 + 0.5);
    std::uint8_t* p = image.pixel(x, y);
    p[0] = std::uint8_t(code >> 16);
    p[1] = std::uint8_t(code >> 8);
    p[2] = std::uint8_t(code);
    p[3] = alpha;
}

inline RgbaImage blankImage(int width = 256, int height = 256)
{
    return RgbaImage::transparent(width, height);
}

inline RgbaImage flatDepth(double depthM, int width = 256, int height = 256)
{
    RgbaImage image = blankImage(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            putDepth(image, x, y, depthM);
    return image;
}

} // namespace productivity_test
