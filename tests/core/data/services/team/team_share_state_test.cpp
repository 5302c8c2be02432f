// The stored form of share records and the outbox: exact texts, reading back after a restart,
// unreadable entries skipped alone, and one queued operation per kind, item and team.
#include "core/data/services/team/team_share_state.h"

#include "core/data/storage/memory_preference_store.h"
#include "tests/support/fake_clock.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Json = nlohmann::ordered_json;

// 2026-03-14T09:26:53.589Z and the same instant with microseconds.
constexpr qint64 kWhen = 1'773'480'413'589'000;
// The last 793 microseconds decide the stored form: kWhen is a whole number of milliseconds and is
// written with three decimals (".589Z"), this value with six (".589793Z").
constexpr qint64 kWhenMicros = 1'773'480'413'589'793;

// Leaves userId, localId, waypointCloudIds and title at their defaults, so a caller that needs one
// sets it afterwards.
OutboxOperation op(OutboxKind kind, const char* cloudId, const char* orgId, qint64 micros = kWhen)
{
    return OutboxOperation{.kind = kind, .cloudId = cloudId, .orgId = orgId, .updatedAt = UtcTime::fromMicros(micros)};
}

// The raw texts are compared in full, since a changed key name or key order would alter what is
// already stored. The writing state goes out of scope before the checks, so the second state can
// only learn its content from the store.
TEST(TeamShareStateTest, StoredFormsAreExactAndReadBackAfterARestart)
{
    MemoryPreferenceStore store;
    FakeClock clock;
    {
        TeamShareState state(store, clock);
        state.ensureLoaded();
        state.points().put("32.716, -117.161", {"c-1", "org-7", UtcTime::fromMicros(kWhen), "user-a"});
        state.points().put("team:c-2", {"c-2", "org-7", UtcTime::fromMicros(kWhenMicros), std::nullopt});
        state.routes().put("route-17", {"c-3", "org-8", UtcTime::fromMicros(kWhen), "user-a"});
        state.deletedPoints().put("c-5", {"1.5, 2.5", {"c-5", "org-7", UtcTime::fromMicros(kWhen), "user-a"}});
        // Writes the record tables changed above. The outbox and the synced team need no such
        // call: enqueue and setSyncedOrgId write on their own.
        state.persistMeta();
        state.enqueue(OutboxOperation{.kind = OutboxKind::upsertRoute,
                                      .cloudId = "c-3",
                                      .orgId = "org-8",
                                      .updatedAt = UtcTime::fromMicros(kWhenMicros),
                                      .localId = "route-17",
                                      .waypointCloudIds = QStringList{"c-1", "c-2"},
                                      .title = "A → B"});
        OutboxOperation deleted = op(OutboxKind::deleteAnnotation, "c-9", "org-7");
        deleted.userId = "user-a";
        state.enqueue(deleted);
        state.setSyncedOrgId("org-7");
    }
    // One entry per record, with the order it was first stored in.
    QStringList shareKeys;
    // The store also holds the outbox and the team id under other keys, so only the share prefix
    // is collected.
    for (const QString& key : store.keys())
        if (key.startsWith("team_share_v2/"))
            shareKeys << key;
    // Sorting makes the comparison independent of the order in which the store hands out its keys.
    shareKeys.sort();
    EXPECT_EQ(shareKeys, (QStringList{"team_share_v2/deleted_point/c-5", "team_share_v2/point/32.716, -117.161",
                                      "team_share_v2/point/team:c-2", "team_share_v2/route/route-17"}));
    // The number n is counted per table from 0: the two points get 0 and 1, while the route and
    // the deleted point start at 0 again.
    EXPECT_EQ(
        store.getString("team_share_v2/point/32.716, -117.161").value_or(""),
        R"({"n":0,"record":{"cloudId":"c-1","orgId":"org-7","updatedAt":"2026-03-14T09:26:53.589Z","ownerUserId":"user-a"}})");
    // An absent owner is left out of the text altogether; it is not written as null.
    EXPECT_EQ(store.getString("team_share_v2/point/team:c-2").value_or(""),
              R"({"n":1,"record":{"cloudId":"c-2","orgId":"org-7","updatedAt":"2026-03-14T09:26:53.589793Z"}})");
    EXPECT_EQ(
        store.getString("team_share_v2/route/route-17").value_or(""),
        R"({"n":0,"record":{"cloudId":"c-3","orgId":"org-8","updatedAt":"2026-03-14T09:26:53.589Z","ownerUserId":"user-a"}})");
    // A deletion is keyed by cloud id and carries the local id inside, the reverse of a live
    // record, whose key is the local id.
    EXPECT_EQ(store.getString("team_share_v2/deleted_point/c-5").value_or(""),
              R"({"n":0,"localId":"1.5, 2.5","record":{"cloudId":"c-5","orgId":"org-7",)"
              R"("updatedAt":"2026-03-14T09:26:53.589Z","ownerUserId":"user-a"}})");
    // This key belongs to the earlier form with all records in one value; saving must not bring it
    // back.
    EXPECT_FALSE(store.contains(TeamShareState::kMetaKey));
    // The outbox is one array under one key, in queue order. Fields that were not set are omitted:
    // the first operation has no userId, the second no localId, waypointCloudIds or title.
    EXPECT_EQ(store.getString(TeamShareState::kOutboxKey).value_or(""),
              R"([{"kind":"upsertRoute","cloudId":"c-3","orgId":"org-8","updatedAt":"2026-03-14T09:26:53.589793Z",)"
              R"("localId":"route-17","waypointCloudIds":["c-1","c-2"],"title":"A → B"},)"
              R"({"kind":"deleteAnnotation","cloudId":"c-9","orgId":"org-7","updatedAt":"2026-03-14T09:26:53.589Z",)"
              R"("userId":"user-a"}])");
    EXPECT_EQ(store.getString(TeamShareState::kOrgKey), QStringLiteral("org-7"));

    TeamShareState reread(store, clock);
    reread.ensureLoaded();
    EXPECT_EQ(reread.points().keys(), (QStringList{"32.716, -117.161", "team:c-2"}));
    EXPECT_EQ(*reread.points().find("team:c-2"),
              (ShareRecord{"c-2", "org-7", UtcTime::fromMicros(kWhenMicros), std::nullopt}));
    EXPECT_EQ(*reread.routes().find("route-17"), (ShareRecord{"c-3", "org-8", UtcTime::fromMicros(kWhen), "user-a"}));
    // Fatal on a wrong size, because the next lines index entries 0 and 1.
    ASSERT_EQ(reread.outbox().size(), 2);
    EXPECT_EQ(reread.outbox()[0].title, QStringLiteral("A → B"));
    EXPECT_EQ(reread.outbox()[1].userId, QStringLiteral("user-a"));
    EXPECT_EQ(*reread.deletedPoints().find("c-5"),
              (ShareTombstone{"1.5, 2.5", {"c-5", "org-7", UtcTime::fromMicros(kWhen), "user-a"}}));
    EXPECT_TRUE(reread.deletedRoutes().isEmpty());
    EXPECT_EQ(reread.syncedOrgId(), QStringLiteral("org-7"));

    // Clearing the team removes the key, so a later load sees no value instead of an empty one.
    reread.setSyncedOrgId(std::nullopt);
    EXPECT_FALSE(store.contains(TeamShareState::kOrgKey));
}

// Guards the cost of a save: with 2000 records stored, each change may touch one key only. The
// whole store is copied after every save and compared with the copy before it.
TEST(TeamShareStateTest, AChangeOfOneRecordAmongThousandsWritesThatRecordAlone)
{
    MemoryPreferenceStore store;
    FakeClock clock;
    TeamShareState state(store, clock);
    state.ensureLoaded();
    for (int i = 0; i < 2000; ++i)
        state.points().put(QStringLiteral("team:c-%1").arg(i),
                           {QStringLiteral("c-%1").arg(i), "org-7", UtcTime::fromMicros(kWhen), "user-a"});
    state.persistMeta();
    // Copies the texts out of the store, so an earlier snapshot keeps its values while the store
    // moves on.
    const auto snapshot = [&store] {
        QHash<QString, QString> values;
        for (const QString& key : store.keys())
            values.insert(key, store.getString(key).value_or(""));
        return values;
    };
    const QHash<QString, QString> before = snapshot();
    const int writesBefore = store.writeCount();

    struct Step {
        const char* name;
        std::function<void()> change;
        QString changedKey;
    };
    // The steps build on each other in one state, so each is compared with the store as the step
    // before left it, not with the initial 2000 records.
    const Step steps[] = {
        {"a record's time",
         [&] { state.points().findForChange("team:c-1500")->updatedAt = UtcTime::fromMicros(kWhenMicros); },
         "team_share_v2/point/team:c-1500"},
        {"a new record",
         [&] {
             // The new record has to get its order number without renumbering the others, or their
             // texts would differ too.
             state.points().put("32.7, -117.1", {"c-new", "org-7", UtcTime::fromMicros(kWhen), "user-a"});
         },
         "team_share_v2/point/32.7, -117.1"},
        {"a removed record", [&] { state.points().remove("team:c-7"); }, "team_share_v2/point/team:c-7"},
        {"a deletion on record",
         [&] {
             // The key ends in the cloud id "c-r", not in the local id "route-1" held inside the
             // record.
             state.deletedRoutes().put("c-r", {"route-1", {"c-r", "org-7", UtcTime::fromMicros(kWhen), {}}});
         },
         "team_share_v2/deleted_route/c-r"},
    };
    QHash<QString, QString> previous = before;
    int writes = writesBefore;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        state.persistMeta();
        const QHash<QString, QString> after = snapshot();
        QStringList differing;
        // Walks the union of old and new keys, so that added and removed entries both count. For
        // the removed "team:c-7" the new side gives "<absent>" and the old side its text, which
        // makes it a difference.
        for (const QString& key :
             QSet<QString>(after.keyBegin(), after.keyEnd()) + QSet<QString>(previous.keyBegin(), previous.keyEnd()))
            if (after.value(key, "<absent>") != previous.value(key, "<absent>"))
                differing << key;
        EXPECT_EQ(differing, QStringList{step.changedKey});
        // Catches what the snapshots cannot: rewriting an entry with the same text leaves no
        // difference but still raises the write count.
        EXPECT_LE(store.writeCount() - writes, 1); // a removal is not counted as a write
        previous = after;
        writes = store.writeCount();
    }
    // Nothing changed: nothing written.
    state.persistMeta();
    // A save must forget its pending changes once written; otherwise this one would repeat the
    // last step.
    EXPECT_EQ(store.writeCount(), writes);
}

// Runs the carry-over twice, once with a store that refuses writes and once with one that accepts
// them. What is loaded into memory must be the same in both; only the fate of the old value
// differs.
TEST(TeamShareStateTest, TheEarlierSingleValueIsCarriedIntoOneEntryPerRecord)
{
    // The old form has one object per table keyed by id, with neither order numbers nor, here,
    // times. Its tables are called "annotations" and "deletedAnnotations" where the new keys say
    // point and deleted_point.
    const QString earlier = QStringLiteral(
        R"({"annotations":{"b":{"cloudId":"c-b","orgId":"o"},"a":{"cloudId":"c-a","orgId":"o","ownerUserId":"u"}},)"
        R"("routes":{"r":{"cloudId":"c-r","orgId":"o"}},)"
        R"("deletedAnnotations":{"c-x":{"localId":"x","record":{"cloudId":"c-x","orgId":"o"}}}})");
    for (const bool storeRefuses : {false, true}) {
        SCOPED_TRACE(storeRefuses ? "the store refuses writes" : "the store keeps them");
        MemoryPreferenceStore store;
        FakeClock clock(kWhen);
        store.setString(TeamShareState::kMetaKey, earlier);
        // An entry already in the new form is newer than the same one in the old value.
        store.setString("team_share_v2/point/a",
                        R"({"n":4,"record":{"cloudId":"c-a","orgId":"o2","ownerUserId":"u"}})");
        // Set only after both values are in place, since the seeding itself needs a store that
        // accepts writes.
        store.setFailWrites(storeRefuses);
        TeamShareState state(store, clock);
        state.ensureLoaded();
        EXPECT_EQ(state.points().keys(), (QStringList{"a", "b"}));
        // The old value says "o" for this record, the per-entry form "o2"; carrying over must not
        // overwrite the latter.
        EXPECT_EQ(state.points().find("a")->orgId, "o2");
        EXPECT_EQ(state.routes().keys(), QStringList{"r"});
        EXPECT_EQ(state.deletedPoints().find("c-x")->localId, "x");
        // Nothing is lost when the store cannot take the new form: the old value stays.
        EXPECT_EQ(store.contains(TeamShareState::kMetaKey), storeRefuses);

        // With writes allowed again, the run that was refused repeats the carry-over from the old
        // value it kept, and the other run reads the entries already written. Both must end with
        // the same records and without the old key.
        store.setFailWrites(false);
        TeamShareState reread(store, clock);
        reread.ensureLoaded();
        EXPECT_EQ(reread.points().keys(), (QStringList{"a", "b"}));
        EXPECT_EQ(reread.points().find("b")->cloudId, "c-b");
        EXPECT_EQ(reread.routes().keys(), QStringList{"r"});
        EXPECT_EQ(reread.deletedPoints().keys(), QStringList{"c-x"});
        EXPECT_FALSE(store.contains(TeamShareState::kMetaKey));
    }
}

// Each case seeds raw text as an earlier run might have left it, loads it and checks what
// survives. Damage costs the smallest unit that can be dropped: one entry, one table, or the whole
// value if it does not parse to the expected kind.
TEST(TeamShareStateTest, AnUnreadableEntryIsSkippedAloneAndAnUnreadableValueIsDropped)
{
    // Differs from the times in the seeded texts, so a time filled in at loading can be told from
    // one that was read.
    const qint64 now = 1'700'000'000'000'000;
    // The flag outboxKept is looked at only where outbox is given; in the other cases its value
    // has no effect.
    struct Case {
        const char* name;
        const char* meta;   // nullptr: not stored
        const char* outbox; // nullptr: not stored
        QStringList pointIds;
        QStringList routeIds;
        QStringList outboxCloudIds;
        bool outboxKept;
    };
    // In the first case "b" (numeric cloudId), "c" (not an object) and "d" (numeric owner) are
    // dropped, while "e" with a null owner stays, leaving "a" and "e". In the outbox case c-2 has
    // an unknown kind, c-3 a numeric title and c-4 a text for its waypoints, leaving c-1 and c-5.
    // A bad time alone never costs the entry: route "r" and operation c-5 stay.
    const Case cases[] = {
        {"one bad record among good ones",
         R"({"annotations":{"a":{"cloudId":"c-a","orgId":"o"},"b":{"cloudId":7,"orgId":"o"},"c":"text",)"
         R"("d":{"cloudId":"c-d","orgId":"o","ownerUserId":3},"e":{"cloudId":"c-e","orgId":"o","ownerUserId":null}},)"
         R"("routes":{"r":{"cloudId":"c-r","orgId":"o","updatedAt":"not a date"}}})",
         nullptr,
         {"a", "e"},
         {"r"},
         {},
         true},
        {"a table that is not an object",
         R"({"annotations":[1,2],"routes":{"r":{"cloudId":"c-r","orgId":"o"}}})",
         nullptr,
         {},
         {"r"},
         {},
         true},
        {"meta not JSON", "{oops", nullptr, {}, {}, {}, true},
        {"meta not an object", "[1]", nullptr, {}, {}, {}, true},
        {"one unknown kind among good operations",
         nullptr,
         R"([{"kind":"upsertAnnotation","cloudId":"c-1","orgId":"o","localId":"x"},{"kind":"renameEverything","cloudId":"c-2","orgId":"o"},)"
         R"({"kind":"deleteRoute","cloudId":"c-3","orgId":"o","title":5},{"kind":"deleteRoute","cloudId":"c-4","orgId":"o","waypointCloudIds":"x"},)"
         R"({"kind":"deleteRoute","cloudId":"c-5","orgId":"o","updatedAt":12}])",
         {},
         {},
         {"c-1", "c-5"},
         true},
        {"the same item twice: the later one stays",
         nullptr,
         R"([{"kind":"deleteRoute","cloudId":"c-1","orgId":"o","updatedAt":"2026-01-01T00:00:00Z"},)"
         R"({"kind":"upsertRoute","cloudId":"c-2","orgId":"o"},{"kind":"deleteRoute","cloudId":"c-1","orgId":"o"}])",
         {},
         {},
         {"c-2", "c-1"},
         true},
        {"outbox not an array", nullptr, R"({"kind":"deleteRoute"})", {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPreferenceStore store;
        FakeClock clock(now);
        if (c.meta)
            store.setString(TeamShareState::kMetaKey, QString::fromUtf8(c.meta));
        if (c.outbox)
            store.setString(TeamShareState::kOutboxKey, QString::fromUtf8(c.outbox));
        TeamShareState state(store, clock);
        state.ensureLoaded();

        EXPECT_EQ(state.points().keys(), c.pointIds);
        EXPECT_EQ(state.routes().keys(), c.routeIds);
        // Queue order matters here: for c-1, c-2, c-1 the first entry gives way to the last, so
        // the result is c-2, c-1.
        QStringList queued;
        for (const OutboxOperation& queuedOp : state.outbox())
            queued << queuedOp.cloudId;
        EXPECT_EQ(queued, c.outboxCloudIds);
        if (c.meta) {
            // Carried into the per-entry form, or dropped: the old value is gone either way, and
            // what was read is read again from the new form.
            EXPECT_FALSE(store.contains(TeamShareState::kMetaKey));
            TeamShareState reread(store, clock);
            reread.ensureLoaded();
            EXPECT_EQ(reread.points().keys(), c.pointIds);
            EXPECT_EQ(reread.routes().keys(), c.routeIds);
        }
        if (c.outbox) {
            // Skipping single operations leaves the key in place; only a value that is not an
            // array is removed.
            EXPECT_EQ(store.contains(TeamShareState::kOutboxKey), c.outboxKept);
        }
        // A missing or unreadable time reads as the time of loading; an owner absent or null is none.
        for (const auto& [id, record] : state.routes()) {
            // Holds for every route in the cases, since "r" has either no time or "not a date".
            EXPECT_EQ(record.updatedAt, UtcTime::fromMicros(now));
        }
        // Only the first case has a point "e"; elsewhere the lookup gives null and the check is
        // passed over.
        if (const ShareRecord* e = state.points().find("e")) {
            EXPECT_FALSE(e->ownerUserId.has_value());
        }
        for (const OutboxOperation& queuedOp : state.outbox()) {
            // This operation was stored with the number 12 as its time, which counts as
            // unreadable.
            if (queuedOp.cloudId == "c-5") {
                EXPECT_EQ(queuedOp.updatedAt, UtcTime::fromMicros(now));
            }
        }
    }
}

// Compares the whole queue after each step, so both the replacement and the order of the remaining
// operations are pinned.
TEST(TeamShareStateTest, TheOutboxHoldsOneOperationPerKindItemAndTeam)
{
    using K = OutboxKind;
    struct Step {
        OutboxOperation op;
        QStringList expected; // "<kind>/<cloud>/<org>@<seconds>" after the step
    };
    // Prints the time as whole seconds after kWhen, so kWhen + 5'000'000 microseconds becomes "@5"
    // and shows which of two writes of an item is queued.
    const auto text = [](const OutboxOperation& o) {
        return QStringLiteral("%1/%2/%3@%4")
            .arg(outboxKindName(o.kind), o.cloudId, o.orgId)
            .arg((o.updatedAt.micros - kWhen) / 1'000'000);
    };
    const Step steps[] = {
        {op(K::upsertAnnotation, "A", "T"), {"upsertAnnotation/A/T@0"}},
        {op(K::upsertAnnotation, "B", "T"), {"upsertAnnotation/A/T@0", "upsertAnnotation/B/T@0"}},
        // The newer write of A replaces the older one and moves to the end.
        {op(K::upsertAnnotation, "A", "T", kWhen + 5'000'000), {"upsertAnnotation/B/T@0", "upsertAnnotation/A/T@5"}},
        // A delete of A stands beside its upsert (another kind), as does A for another team.
        {op(K::deleteAnnotation, "A", "T"),
         {"upsertAnnotation/B/T@0", "upsertAnnotation/A/T@5", "deleteAnnotation/A/T@0"}},
        {op(K::upsertAnnotation, "A", "U"),
         {"upsertAnnotation/B/T@0", "upsertAnnotation/A/T@5", "deleteAnnotation/A/T@0", "upsertAnnotation/A/U@0"}},
    };
    MemoryPreferenceStore store;
    FakeClock clock;
    TeamShareState state(store, clock);
    state.ensureLoaded();
    for (const Step& step : steps) {
        state.enqueue(step.op);
        QStringList seen;
        for (const OutboxOperation& queued : state.outbox())
            seen << text(queued);
        EXPECT_EQ(seen, step.expected);
    }
    // Written at once, whole.
    TeamShareState reread(store, clock);
    // The first state is still alive and nothing was saved explicitly, so equality here shows that
    // enqueue itself had stored the queue.
    reread.ensureLoaded();
    EXPECT_EQ(reread.outbox(), state.outbox());
}

} // namespace
