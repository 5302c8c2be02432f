// One tile read straight from a loopback server, without the proxy in between: what counts as
// "no value", what counts as a failed request, and when a probe finds a tile.
#include "core/data/services/tiles/conversion/png_codec.h"
#include "core/data/services/tiles/layers/data_availability_service.h"
#include "core/data/services/tiles/layers/raster_layer_table.h"
#include "core/data/services/tiles/layers/tile_pixel_reader.h"
#include "tests/support/fake_clock.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/task_results.h"
#include "tests/support/test_support.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// Builds a 256 × 256 tile with one colour in every pixel, so the value a test expects does not
// depend on which position it reads.
QByteArray uniformPng(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    RgbaImage image = RgbaImage::transparent(256, 256);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            std::uint8_t* p = image.pixel(x, y);
            p[0] = r, p[1] = g, p[2] = b, p[3] = a;
        }
    }
    return PngCodec::encodeRgba8(image).value();
}

TEST(TilePixelReaderTest, NoValueAndFailureApart)
{
    LoopbackHttpServer server;
    const QByteArray tile = uniformPng(1, 2, 3, 4);
    server.setRoute("/tile", {.status = 200, .body = tile});
    // The 404 carries the same decodable tile as the first route. A reader that ignored the status
    // would return 1, 2, 3, 4 here instead of no value.
    server.setRoute("/missing", {.status = 404, .body = tile});
    server.setRoute("/html", {.status = 200, .body = "<html>not a png</html>"});
    server.setRoute("/cut", {.status = 200, .body = tile, .truncateBodyAt = 20});
    server.setRoute("/drop", {.closeNoAnswer = true});

    struct Case {
        // A failed case must give an error with text. Otherwise the read succeeds, and an empty
        // pixel means that the server answered but had no usable tile.
        QString url;
        bool failed;
        std::optional<TilePixelReader::Rgba> pixel;
    };
    const Case cases[] = {
        {server.baseUrl() + "/tile", false, TilePixelReader::Rgba{1, 2, 3, 4}},
        {server.baseUrl() + "/missing", false, std::nullopt},
        {server.baseUrl() + "/html", false, std::nullopt},
        {server.baseUrl() + "/cut", false, std::nullopt}, // a 200 whose body broke off is no tile
        {server.baseUrl() + "/drop", true, std::nullopt},
        {QStringLiteral("http://127.0.0.1:%1/tile").arg(closedLoopbackPort()), true, std::nullopt},
    };
    TilePixelReader reader;
    for (const Case& c : cases) {
        const auto outcome = finishTask(reader.read(c.url, 10, 20));
        // An empty optional means the task gave no result, so the test stops here before the lines
        // below dereference it.
        ASSERT_TRUE(outcome.has_value()) << c.url.toStdString();
        EXPECT_EQ(!outcome->ok(), c.failed) << c.url.toStdString() << ": " << outcome->error().toStdString();
        // The value is compared only for cases expected to succeed, because a failed outcome has
        // an error in its place.
        if (c.failed)
            EXPECT_FALSE(outcome->error().isEmpty()) << c.url.toStdString();
        else
            EXPECT_EQ(outcome->value(), c.pixel) << c.url.toStdString();
    }
}

TEST(DataAvailabilityTileExistsTest, OnlyAWholeTwoHundredOverFiveHundredBytes)
{
    LoopbackHttpServer server;
    // 501 and 500 bytes sit on either side of the limit, which is exclusive. The filler is no PNG,
    // so the probe has to judge by status and length without decoding.
    server.setRoute("/big", {.status = 200, .body = QByteArray(501, 'x')});
    server.setRoute("/small", {.status = 200, .body = QByteArray(500, 'x')});
    // Both remaining bodies would pass on size. The 404 has 2000 bytes, and the cut answer still
    // delivers 1000, so only the status or the broken transfer can turn them down.
    server.setRoute("/missing", {.status = 404, .body = QByteArray(2000, 'x')});
    server.setRoute("/cut", {.status = 200, .body = QByteArray(2000, 'x'), .truncateBodyAt = 1000});
    server.setRoute("/hang", {.hang = true});

    const RasterLayerTable layers{UpstreamTileUrls{}};
    const FakeClock clock;
    // A real timer, kept short: the probe abandons the hung answer after it.
    DataAvailabilityService service([] { return std::optional<int>(); }, layers, clock, 100ms);
    struct Case {
        QString url;
        bool exists;
    };
    const Case cases[] = {
        {server.baseUrl() + "/big", true},
        {server.baseUrl() + "/small", false},
        {server.baseUrl() + "/missing", false},
        {server.baseUrl() + "/cut", false},
        {server.baseUrl() + "/hang", false},
        {QStringLiteral("http://127.0.0.1:%1/big").arg(closedLoopbackPort()), false},
    };
    // Unlike the pixel reader, the probe has no separate failure result: a hung answer and a
    // refused connection both come back as a plain false.
    for (const Case& c : cases) {
        const auto exists = finishTask(service.tileExists(c.url));
        ASSERT_TRUE(exists.has_value()) << c.url.toStdString();
        EXPECT_EQ(*exists, c.exists) << c.url.toStdString();
    }
}

} // namespace
