// Content decoding of upstream bodies at its edges: the cap exactly, gzip members one after
// another, and codings given in other letter cases.
#include "core/data/services/tiles/upstream/upstream_body_decoder.h"

#include "tests/core/data/services/tiles/support/tile_fixtures.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

QByteArray gzip(const QByteArray& bytes)
{
    return TileFixtures::compressed(bytes, 31);
}

using Status = UpstreamBodyDecoder::Status;

TEST(UpstreamBodyDecoderTest, DecodesWholeStreamsUpToTheCap)
{
    // Its size is also the limit given to decode(), so cap + "x" is 1001 bytes, one too many.
    const QByteArray cap(1000, 'c');
    struct Row {
        const char* name;
        QByteArray encoding;
        QByteArray body;
        std::optional<Status> failure; // none: decoded
        QByteArray decoded{};
    };
    // A thousand equal bytes compress to far less than the limit, so the first two rows can only
    // be judged by the decoded size. The last body really is compressed twice, yet it is reported
    // as Corrupt instead of being unpacked twice.
    const Row rows[] = {
        {"decoded size exactly the cap", "gzip", gzip(cap), std::nullopt, cap},
        {"one byte past the cap", "gzip", gzip(cap + "x"), Status::TooLarge},
        {"plain body past the cap", "", cap + "x", Status::TooLarge},
        {"identity named", "Identity", "plain", std::nullopt, "plain"},
        {"two gzip members", "x-gzip", gzip("first ") + gzip("second"), std::nullopt, "first second"},
        {"letter case and spaces", " GZIP ", gzip("tile"), std::nullopt, "tile"},
        {"empty gzip body", "gzip", "", Status::Corrupt},
        {"only a gzip header", "gzip", gzip("tile").left(10), Status::Corrupt},
        {"two codings", "gzip, gzip", gzip(gzip("tile")), Status::Corrupt},
    };
    for (const Row& row : rows) {
        const UpstreamBodyDecoder::Result result = UpstreamBodyDecoder::decode(row.encoding, row.body, cap.size());
        SCOPED_TRACE(row.name);
        EXPECT_EQ(result.ok(), !row.failure) << result.error().toStdString();
        // Branches on the actual result, so a mismatch reported above never leads to reading a
        // value or an error that is not there.
        if (result.ok()) {
            EXPECT_EQ(result.value(), row.decoded);
        } else {
            // Must stop the test here, as the next line dereferences the pointer.
            ASSERT_NE(result.typedError(), nullptr);
            EXPECT_EQ(result.typedError()->status, row.failure);
            EXPECT_FALSE(result.error().isEmpty());
        }
    }
}

} // namespace
