// The installation's identifier: made once, kept in the preference store, a version 4 UUID.
#include "core/data/services/account/device_id_service.h"

#include "core/data/storage/memory_preference_store.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// The first service is a temporary that is gone before the second one reads, so the identifier can
// only have travelled through the store.
TEST(DeviceIdServiceTest, OneIdentifierPerInstallationUntilItsPreferenceIsDeleted)
{
    MemoryPreferenceStore preferences;
    const QString first = DeviceIdService(preferences).getOrCreate();
    DeviceIdService service(preferences);
    EXPECT_EQ(service.getOrCreate(), first);
    EXPECT_EQ(service.getOrCreate(), first);
    EXPECT_EQ(preferences.getString(DeviceIdService::kDeviceIdKey), first);

    // The running service must notice the removal, so it may not keep answering from a copy in
    // memory while the store works.
    preferences.remove(DeviceIdService::kDeviceIdKey);
    const QString second = service.getOrCreate();
    EXPECT_NE(second, first);
    EXPECT_EQ(DeviceIdService(preferences).getOrCreate(), second);

    preferences.setString(DeviceIdService::kDeviceIdKey, QString());
    EXPECT_NE(service.getOrCreate(), second) << "an empty stored identifier is replaced";
}

TEST(DeviceIdServiceTest, IdentifiersAreRandomVersion4Uuids)
{
    // Version nibble 4 and variant bits 10 in every one of many draws.
    static const QRegularExpression kV4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    QSet<QChar> variants;
    for (int i = 0; i < 64; ++i) {
        MemoryPreferenceStore preferences;
        const QString id = DeviceIdService(preferences).getOrCreate();
        EXPECT_TRUE(kV4.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
        // Index 19 is the variant digit: 8, 4 and 4 digits with three dashes fill positions 0 to
        // 18.
        variants.insert(id.at(19));
    }
    EXPECT_EQ(seen.size(), 64);
    // Four values are possible, so 64 random draws practically never agree on one.
    EXPECT_GE(variants.size(), 2) << "the variant digit's two free bits are random";
}

TEST(DeviceIdServiceTest, AStoreThatRefusesTheIdentifierStillGivesOneForTheRun)
{
    MemoryPreferenceStore preferences;
    // Nothing can be saved, so the repeated call below matches only if the service remembers the
    // identifier itself.
    preferences.setFailWrites(true);
    DeviceIdService service(preferences);
    const QString id = service.getOrCreate();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(service.getOrCreate(), id);
}

} // namespace
