#include "core/data/services/tiles/productivity/productivity_sources.h"

#include "core/data/content/fish_table.h"

#include <gtest/gtest.h>

namespace {

TEST(ProductivitySourcesTest, HashOfUtf16CodeUnits)
{
    struct Row {
        QString text;
        QString hash;
    };
    // Expected values worked out by hand or with an independent script of the same rule.
    const Row rows[] = {
        {QStringLiteral("abc"), QStringLiteral("17862")},
        {QString(), QStringLiteral("0")},
        {QStringLiteral("mem://sst/20240105/x"), QStringLiteral("f461592f")}, // wraps modulo 2^32
        {QStringLiteral("é🐟"), QStringLiteral("1e762b")},                     // a surrogate pair is two units
    };
    for (const Row& row : rows)
        EXPECT_EQ(ProductivitySources::hashOf(row.text), row.hash) << row.text.toStdString();
}

TEST(ProductivitySourcesTest, CacheSignatureCoversTemplatesSpeciesAndEnvelope)
{
    ProductivitySources sources{QStringLiteral("abc"),
                                QString(),
                                QStringLiteral("abc"),
                                std::nullopt,
                                HabitatEnvelope::fromFish(*fishBaseDataById(QStringLiteral("bluefinAtlantic"))),
                                QStringLiteral("bluefinAtlantic")};
    // The preset's envelope text "sstTypMin=10.0&…&structFloor=0.8" hashes to 3c2bad03.
    EXPECT_EQ(sources.cacheSignature(),
              QStringLiteral("v=39&sst=17862&chl=0&agg=17862&dem=none&fish=bluefinAtlantic&env=3c2bad03"));

    sources.dem = QStringLiteral("abc");
    EXPECT_TRUE(sources.cacheSignature().contains(QLatin1String("&dem=17862&")));

    // Templates that differ only in their day are cached apart.
    ProductivitySources today = sources;
    ProductivitySources yesterday = sources;
    today.sst = QStringLiteral("https://sst.example/20240105/data_smoothed/__Z__/__X__/__Y__.png");
    yesterday.sst = QStringLiteral("https://sst.example/20240104/data_smoothed/__Z__/__X__/__Y__.png");
    EXPECT_NE(today.cacheSignature(), yesterday.cacheSignature());

    ProductivitySources edited = sources;
    edited.envelope.sstIdealMinC = 18;
    EXPECT_NE(edited.cacheSignature(), sources.cacheSignature());
}

} // namespace
