#include "core/data/storage/preference_store.h"
#include "core/data/storage/sqlite_preference_store.h"
#include "tests/support/captured_log.h"
#include "tests/support/fake_clock.h"
#include "tests/support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <random>

#include <sys/resource.h>

#include <sqlite3.h>

namespace {

// 2024-03-05 06:07:08 UTC: the stamp of a database set aside.
const FakeClock kClock(QDateTime(QDate(2024, 3, 5), QTime(6, 7, 8), Qt::UTC).toMSecsSinceEpoch() * 1000);
const QString kAsideName = QStringLiteral("preferences.db.corrupt-20240305T060708Z");

class SqliteStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString db() const { return dir.filePath(QStringLiteral("preferences.db")); }
    QString ini() const { return dir.filePath(QStringLiteral("preferences.ini")); }
    std::unique_ptr<SqlitePreferenceStore> open() const
    {
        return std::make_unique<SqlitePreferenceStore>(db(), ini(), kClock);
    }

    // Runs SQL on the database through a connection of the test's own.
    void runSql(const char* sql) const
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(db()).constData(), &raw), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(raw);
    }
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Every getter of `a` and `b` answers the same for `key`.
void expectSameReads(const PreferenceStore& a, const PreferenceStore& b, const QString& key)
{
    SCOPED_TRACE(key.toStdString());
    EXPECT_EQ(a.getString(key), b.getString(key));
    EXPECT_EQ(a.getBool(key), b.getBool(key));
    EXPECT_EQ(a.getInt(key), b.getInt(key));
    EXPECT_EQ(a.getDouble(key), b.getDouble(key));
    EXPECT_EQ(a.getStringList(key), b.getStringList(key));
    EXPECT_EQ(a.contains(key), b.contains(key));
}

TEST_F(SqliteStoreTest, MigrationImportsEveryEntryOfTheIniOnceAndReadsItAsBefore)
{
    // Written by an earlier run: read back from its text, as a new process reads it.
    const QString written = dir.filePath(QStringLiteral("written.ini"));
    {
        SettingsPreferenceStore old(written);
        ASSERT_TRUE(old.setString(QStringLiteral("temp_units"), QStringLiteral("F")));
        ASSERT_TRUE(old.setString(QStringLiteral("empty"), QString()));
        ASSERT_TRUE(old.setString(QStringLiteral("symbols"), QStringLiteral("a=b; c,d \"q\" \\ é 水 🐟")));
        ASSERT_TRUE(old.setString(QStringLiteral("routes"), QStringLiteral("[{\"id\":\"route_1\",\"w\":[\"1,2\"]}]")));
        ASSERT_TRUE(old.setString(QStringLiteral("number_text"), QStringLiteral("42")));
        ASSERT_TRUE(old.setBool(QStringLiteral("alreadyLaunched"), true));
        ASSERT_TRUE(old.setBool(QStringLiteral("display_geo_outside_range"), false));
        ASSERT_TRUE(old.setInt(QStringLiteral("review_last_request"), 1'733'000'000'123LL));
        ASSERT_TRUE(old.setInt(QStringLiteral("negative"), -7));
        ASSERT_TRUE(old.setDouble(QStringLiteral("range_mask_min_sst"), 68.25));
        ASSERT_TRUE(old.setDouble(QStringLiteral("tiny"), 1.0e-300));
        ASSERT_TRUE(old.setStringList(QStringLiteral("list"), {QStringLiteral("{\"a\":1}"), QStringLiteral("b,c")}));
        ASSERT_TRUE(old.setStringList(QStringLiteral("one_item_list"), {QStringLiteral("only")}));
        ASSERT_TRUE(old.setStringList(QStringLiteral("empty_list"), {}));
        ASSERT_TRUE(old.setString(QStringLiteral("32.71500,-117.16100"), QStringLiteral("{\"t\":\"Reef\"}")));
        ASSERT_TRUE(old.setString(QStringLiteral("group/inner"), QStringLiteral("nested")));
    }
    ASSERT_TRUE(QFile::copy(written, ini()));
    ASSERT_TRUE(QFile::copy(written, dir.filePath(QStringLiteral("reference.ini"))));
    const SettingsPreferenceStore reference(dir.filePath(QStringLiteral("reference.ini")));

    CapturedLog log;
    const auto store = open();
    ASSERT_TRUE(store->isOpen());
    EXPECT_EQ(store->keys(), reference.keys());
    for (const QString& key : reference.keys())
        expectSameReads(*store, reference, key);
    EXPECT_FALSE(QFile::exists(ini()));
    EXPECT_TRUE(QFile::exists(ini() + QStringLiteral(".migrated")));
    EXPECT_FALSE(log.lines(QStringLiteral("kelvara.storage")).join(u'\n').contains(QStringLiteral("damaged")));

    // A migrated entry written again takes the setter's type.
    ASSERT_TRUE(store->setInt(QStringLiteral("number_text"), 43));
    EXPECT_EQ(store->getInt(QStringLiteral("number_text")), 43);
    EXPECT_FALSE(store->getString(QStringLiteral("number_text")).has_value());
}

TEST_F(SqliteStoreTest, AnIniBesideAnExistingDatabaseIsNotImportedAgain)
{
    {
        SettingsPreferenceStore old(ini());
        ASSERT_TRUE(old.setString(QStringLiteral("temp_units"), QStringLiteral("F")));
    }
    open()->setString(QStringLiteral("temp_units"), QStringLiteral("C"));
    {
        SettingsPreferenceStore again(ini());
        ASSERT_TRUE(again.setString(QStringLiteral("temp_units"), QStringLiteral("K")));
    }
    const auto reopened = open();
    EXPECT_EQ(reopened->getString(QStringLiteral("temp_units")), QStringLiteral("C"));
    EXPECT_TRUE(QFile::exists(ini())) << "left as found";
}

TEST_F(SqliteStoreTest, ADamagedIniIsImportedAsFarAsItReadsAndSaidToBeDamaged)
{
    // Cut inside a section header, with bytes of something else after it.
    const QByteArray damaged("[General]\nalreadyLaunched=true\ntemp_units=F\nreview_count=3\n[Gen\x01\xfe\xff");
    writeFile(ini(), damaged);
    writeFile(dir.filePath(QStringLiteral("reference.ini")), damaged);
    const SettingsPreferenceStore reference(dir.filePath(QStringLiteral("reference.ini")));
    ASSERT_TRUE(reference.damaged()) << "the fixture must be a file Qt cannot parse";

    CapturedLog log;
    const auto store = open();
    EXPECT_EQ(store->getBool(QStringLiteral("alreadyLaunched")), true);
    EXPECT_EQ(store->getString(QStringLiteral("temp_units")), QStringLiteral("F"));
    EXPECT_EQ(store->getInt(QStringLiteral("review_count")), 3);
    EXPECT_EQ(store->keys(), reference.keys());
    const QString storageLog = log.lines(QStringLiteral("kelvara.storage")).join(u'\n');
    EXPECT_TRUE(storageLog.contains(QStringLiteral("was damaged"))) << storageLog.toStdString();
    EXPECT_TRUE(QFile::exists(ini() + QStringLiteral(".migrated")));
}

// A file the INI store cannot parse no longer makes every later save report a failure.
TEST_F(SqliteStoreTest, TheIniStoreReportsAFailureOnlyWhenTheWriteFailed)
{
    writeFile(ini(), QByteArray("[General]\nkept=1\n[Gen"));
    SettingsPreferenceStore store(ini());
    ASSERT_TRUE(store.damaged());
    EXPECT_TRUE(store.setString(QStringLiteral("point"), QStringLiteral("{}")));
    EXPECT_EQ(SettingsPreferenceStore(ini()).getString(QStringLiteral("point")), QStringLiteral("{}"));
}

struct CorruptCase {
    const char* name;
    // The bytes of the database file, from the bytes of a healthy one.
    QByteArray (*damage)(const QByteArray& healthy);
};

const CorruptCase kCorruptCases[] = {
    {"RandomBytes",
     [](const QByteArray& healthy) {
         std::mt19937 random(7);
         QByteArray bytes(healthy.size(), '\0');
         for (char& c : bytes)
             c = char(random());
         return bytes;
     }},
    {"CutInTheMiddle", [](const QByteArray& healthy) { return healthy.left(healthy.size() / 2 + 100); }},
    {"PagesOverwritten",
     [](const QByteArray& healthy) {
         QByteArray bytes = healthy;
         for (qsizetype i = 4096; i < bytes.size(); ++i)
             bytes[i] = char(0xA5 ^ (i & 0xff));
         return bytes;
     }},
    {"TextFile", [](const QByteArray&) { return QByteArray("[General]\nthis=is not a database\n"); }},
};

class CorruptDatabaseTest : public SqliteStoreTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptDatabaseTest, IsMovedAsideAndAFreshOneStarted)
{
    {
        const auto store = open();
        PreferenceStore::Transaction transaction(*store);
        for (int i = 0; i < 400; ++i)
            store->setString(QStringLiteral("key%1").arg(i), QString(200, QLatin1Char('v')));
        ASSERT_TRUE(transaction.commit());
    }
    QFile::remove(db() + QStringLiteral("-wal"));
    QFile::remove(db() + QStringLiteral("-shm"));
    const QByteArray damaged = GetParam().damage(readAll(db()));
    writeFile(db(), damaged);

    CapturedLog log;
    const auto store = open();
    ASSERT_TRUE(store->isOpen());
    EXPECT_EQ(store->setAsidePath(), dir.filePath(kAsideName));
    EXPECT_EQ(readAll(dir.filePath(kAsideName)), damaged) << "set aside as it was";
    // Whatever could still be read was carried over as it was written.
    for (const QString& key : store->keys())
        EXPECT_EQ(store->getString(key), QString(200, QLatin1Char('v'))) << key.toStdString();
    EXPECT_TRUE(store->setString(QStringLiteral("fresh"), QStringLiteral("yes")));
    EXPECT_EQ(open()->getString(QStringLiteral("fresh")), QStringLiteral("yes"));
    const QString storageLog = log.lines(QStringLiteral("kelvara.storage")).join(u'\n');
    EXPECT_TRUE(storageLog.contains(kAsideName)) << storageLog.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, CorruptDatabaseTest, ::testing::ValuesIn(kCorruptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A few damaged pages cost their own rows only: every row that can still be read is carried
// into the fresh database, as written, and the log says how many.
TEST_F(SqliteStoreTest, EveryReadableRowOfADamagedDatabaseIsCarriedOver)
{
    constexpr int kEntries = 5'008;
    const auto valueOf = [](int i) { return QStringLiteral("value %1 ").arg(i) + QString(180, QLatin1Char('v')); };
    {
        const auto store = open();
        PreferenceStore::Transaction transaction(*store);
        for (int i = 0; i < kEntries; ++i)
            ASSERT_TRUE(store->setString(QStringLiteral("key%1").arg(i), valueOf(i)));
        ASSERT_TRUE(transaction.commit());
    }
    ASSERT_FALSE(QFileInfo::exists(db() + QStringLiteral("-wal"))) << "the log is folded in at close";
    // Four pages, away from the file header and the table's root, overwritten with noise.
    QByteArray bytes = readAll(db());
    constexpr qsizetype kPage = 4096;
    const qsizetype pages = bytes.size() / kPage;
    ASSERT_GT(pages, 200);
    std::mt19937 noise(11);
    for (const qsizetype page : {pages / 5, 2 * pages / 5, 3 * pages / 5, 4 * pages / 5}) {
        for (qsizetype i = page * kPage; i < (page + 1) * kPage; ++i)
            bytes[i] = char(noise());
    }
    writeFile(db(), bytes);

    CapturedLog log;
    {
        const auto store = open();
        ASSERT_TRUE(store->isOpen());
        ASSERT_FALSE(store->setAsidePath().isEmpty()) << "the damage must be found";
    }
    // Read back from the new file: the rows were written there, not only kept in memory.
    const auto reopened = open();
    EXPECT_TRUE(reopened->setAsidePath().isEmpty());
    const QStringList keys = reopened->keys();
    for (const QString& key : keys) {
        bool number = false;
        const int i = key.mid(3).toInt(&number);
        ASSERT_TRUE(key.startsWith(QStringLiteral("key")) && number) << key.toStdString();
        EXPECT_EQ(reopened->getString(key), valueOf(i)) << key.toStdString();
    }
    EXPECT_GE(keys.size(), kEntries * 9 / 10) << "a plain scan reads most of the table";
    EXPECT_LT(keys.size(), kEntries) << "four damaged pages cost some rows";
    const QString storageLog = log.lines(QStringLiteral("kelvara.storage")).join(u'\n');
    EXPECT_TRUE(storageLog.contains(QStringLiteral("Carried %1 preferences").arg(keys.size())))
        << storageLog.toStdString();
}

// Holds the database's lock through a connection of its own, as another process would.
class HeldLock {
public:
    // `sql` takes the lock.
    HeldLock(const QString& path, const char* sql)
    {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &_db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(_db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
    }
    ~HeldLock() { release(); }
    void release()
    {
        if (!_db)
            return;
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(_db);
        _db = nullptr;
    }

private:
    sqlite3* _db = nullptr;
};

// Counts what the failure listener hears.
struct HeardFailures {
    QStringList reasons;
    PreferenceStore::FailureListener listener()
    {
        return [this](const QString& reason) { reasons << reason; };
    }
};

struct UnopenedCase {
    const char* name;
    // Makes the store's path unusable and answers it; the lock (if any) is held meanwhile.
    std::function<QString(const QTemporaryDir& dir, std::unique_ptr<HeldLock>& lock)> prepare;
    const char* reason;
};

const UnopenedCase kUnopenedCases[] = {
    {"LockedByAnotherProcess",
     [](const QTemporaryDir& dir, std::unique_ptr<HeldLock>& lock) {
         const QString path = dir.filePath(QStringLiteral("preferences.db"));
         SqlitePreferenceStore(path, QString(), kClock)
             .setString(QStringLiteral("distance_units"), QStringLiteral("nm"));
         lock = std::make_unique<HeldLock>(path, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                                                 "UPDATE preferences SET value = value");
         return path;
     },
     "database is locked"},
    {"FolderIsAFile",
     [](const QTemporaryDir& dir, std::unique_ptr<HeldLock>&) {
         QFile file(dir.filePath(QStringLiteral("config")));
         EXPECT_TRUE(file.open(QIODevice::WriteOnly));
         return dir.filePath(QStringLiteral("config/preferences.db"));
     },
     "unable to open database file"},
};

class UnopenedStoreTest : public SqliteStoreTest, public ::testing::WithParamInterface<UnopenedCase> {};

// A store that cannot be opened says so (once, to whoever listens, also later), answers nothing
// and keeps nothing, and leaves the file as it is.
TEST_P(UnopenedStoreTest, IsReportedAndKeepsNothing)
{
    std::unique_ptr<HeldLock> lock;
    const QString path = GetParam().prepare(dir, lock);
    const QByteArray before = readAll(path);
    CapturedLog log;
    SqlitePreferenceStore store(path, QString(), kClock);
    EXPECT_FALSE(store.isOpen());
    HeardFailures heard;
    store.setFailureListener(heard.listener());
    ASSERT_EQ(heard.reasons.size(), 1);
    EXPECT_TRUE(heard.reasons.front().contains(QString::fromLatin1(GetParam().reason)))
        << heard.reasons.front().toStdString();
    EXPECT_EQ(store.failure(), heard.reasons.front());
    EXPECT_FALSE(store.getString(QStringLiteral("distance_units")).has_value());
    EXPECT_FALSE(store.setString(QStringLiteral("distance_units"), QStringLiteral("mi")));
    EXPECT_FALSE(store.getString(QStringLiteral("distance_units")).has_value());
    EXPECT_EQ(heard.reasons.size(), 1) << "told once";
    EXPECT_TRUE(store.setAsidePath().isEmpty());
    lock.reset();
    EXPECT_EQ(readAll(path), before) << "the file is left as it was";
}

INSTANTIATE_TEST_SUITE_P(Stores, UnopenedStoreTest, ::testing::ValuesIn(kUnopenedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Another process holding the write lock during a run: each write gives up within a fraction of
// a second (never the second a lock used to cost the window per write), the value stays as
// stored, the listener hears once, and writes go through again once the lock is gone.
TEST_F(SqliteStoreTest, ALockHeldDuringARunFailsWritesFastAndTellsOnce)
{
    const auto store = open();
    ASSERT_TRUE(store->setString(QStringLiteral("distance_units"), QStringLiteral("nm")));
    HeardFailures heard;
    store->setFailureListener(heard.listener());
    HeldLock lock(db(), "BEGIN IMMEDIATE; UPDATE preferences SET value = value");
    for (const char* unit : {"mi", "km", "mi"}) {
        QElapsedTimer took;
        took.start();
        EXPECT_FALSE(store->setString(QStringLiteral("distance_units"), QString::fromLatin1(unit)));
        EXPECT_LT(took.elapsed(), 500) << "a write held the thread for " << took.elapsed() << " ms";
        EXPECT_EQ(store->getString(QStringLiteral("distance_units")), QStringLiteral("nm"));
    }
    ASSERT_EQ(heard.reasons.size(), 1);
    EXPECT_TRUE(heard.reasons.front().contains(QStringLiteral("locked"))) << heard.reasons.front().toStdString();
    lock.release();
    EXPECT_TRUE(store->setString(QStringLiteral("distance_units"), QStringLiteral("mi")));
    EXPECT_EQ(open()->getString(QStringLiteral("distance_units")), QStringLiteral("mi"));
    EXPECT_EQ(heard.reasons.size(), 1);
}

// A full disk (here: a file size limit on this process) refuses a write: it answers false, keeps
// nothing, and the listener hears of it; writes that fit go through again afterwards.
TEST_F(SqliteStoreTest, AFullDiskFailsWritesAndTellsOnce)
{
    const auto store = open();
    ASSERT_TRUE(store->setString(QStringLiteral("small"), QStringLiteral("fits")));
    HeardFailures heard;
    store->setFailureListener(heard.listener());
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Past the limit a write fails with EFBIG instead of ending the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = before;
    full.rlim_cur = 256 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    const bool kept = store->setString(QStringLiteral("large"), QString(1024 * 1024, QLatin1Char('x')));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(kept);
    EXPECT_FALSE(store->contains(QStringLiteral("large")));
    ASSERT_EQ(heard.reasons.size(), 1);
    EXPECT_TRUE(store->setString(QStringLiteral("after"), QStringLiteral("fits again")));
    EXPECT_EQ(open()->getString(QStringLiteral("after")), QStringLiteral("fits again"));
    EXPECT_EQ(heard.reasons.size(), 1);
}

TEST_F(SqliteStoreTest, ASecondCorruptFileInTheSameSecondKeepsTheFirst)
{
    writeFile(db(), QByteArray(8192, 'x'));
    open();
    writeFile(db(), QByteArray(8192, 'y'));
    const auto store = open();
    EXPECT_EQ(readAll(dir.filePath(kAsideName)), QByteArray(8192, 'x'));
    EXPECT_EQ(readAll(dir.filePath(kAsideName + QStringLiteral("-2"))), QByteArray(8192, 'y'));
    EXPECT_TRUE(store->isOpen());
}

// A write the database refuses answers false, and a transaction holding it keeps nothing.
TEST_F(SqliteStoreTest, ARefusedWriteAnswersFalseAndItsTransactionKeepsNothing)
{
    const auto store = open();
    ASSERT_TRUE(store->setString(QStringLiteral("before"), QStringLiteral("1")));
    runSql("CREATE TRIGGER refuse BEFORE INSERT ON preferences WHEN NEW.key = 'refused' "
           "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    EXPECT_FALSE(store->setString(QStringLiteral("refused"), QStringLiteral("x")));
    EXPECT_TRUE(store->setString(QStringLiteral("other"), QStringLiteral("x"))) << "one refusal does not stick";

    PreferenceStore::Transaction transaction(*store);
    EXPECT_TRUE(store->setString(QStringLiteral("a"), QStringLiteral("1")));
    EXPECT_FALSE(store->setString(QStringLiteral("refused"), QStringLiteral("x")));
    // The caller drops the transaction on the failed write.
    EXPECT_FALSE(store->contains(QStringLiteral("refused")));
}

// Kept writes leave the write-ahead log for the database file itself (synced there) soon, not
// only when the log has grown large.
TEST_F(SqliteStoreTest, KeptWritesReachTheDatabaseFileSoon)
{
    const auto store = open();
    ASSERT_TRUE(store->setString(QStringLiteral("single"), QStringLiteral("written-alone-7f3a")));
    EXPECT_TRUE(waitUntil([&] { return readAll(db()).contains("written-alone-7f3a"); }));
    {
        PreferenceStore::Transaction transaction(*store);
        ASSERT_TRUE(store->setString(QStringLiteral("a"), QStringLiteral("written-together-1c9e")));
        ASSERT_TRUE(store->setString(QStringLiteral("b"), QStringLiteral("written-together-2d0f")));
        ASSERT_TRUE(transaction.commit());
    }
    EXPECT_TRUE(waitUntil([&] {
        const QByteArray file = readAll(db());
        return file.contains("written-together-1c9e") && file.contains("written-together-2d0f");
    }));
}

TEST_F(SqliteStoreTest, NumbersKeepTheirFullRange)
{
    const auto store = open();
    const struct {
        const char* key;
        double value;
    } doubles[] = {{"max", 1.7976931348623157e308}, {"min", -4.9e-324}, {"inf", qInf()}, {"third", 1.0 / 3}};
    for (const auto& row : doubles)
        ASSERT_TRUE(store->setDouble(QString::fromLatin1(row.key), row.value));
    ASSERT_TRUE(store->setDouble(QStringLiteral("nan"), qQNaN()));
    ASSERT_TRUE(store->setInt(QStringLiteral("big"), std::numeric_limits<qint64>::min()));
    const auto reopened = open();
    for (const auto& row : doubles)
        EXPECT_EQ(reopened->getDouble(QString::fromLatin1(row.key)), row.value) << row.key;
    EXPECT_TRUE(std::isnan(reopened->getDouble(QStringLiteral("nan")).value_or(0)));
    EXPECT_EQ(reopened->getInt(QStringLiteral("big")), std::numeric_limits<qint64>::min());
}

// A writer killed at a random moment: every write it was told was kept is there, and each
// transaction is there whole or not at all.
TEST_F(SqliteStoreTest, EveryAcknowledgedWriteSurvivesAKill)
{
    constexpr int kKeys = 10'000;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const int killAfter = std::uniform_int_distribution<int>(1, kKeys - 1)(random);

    QProcess child;
    child.start(QStringLiteral(KELVARA_PREFERENCE_WRITER), {db(), QString::number(kKeys)});
    ASSERT_TRUE(child.waitForStarted(10'000));
    int acknowledged = 0;
    QElapsedTimer waited;
    waited.start();
    while (acknowledged < killAfter && child.state() == QProcess::Running && waited.elapsed() < 60'000) {
        child.waitForReadyRead(100);
        while (child.canReadLine() && acknowledged < killAfter) {
            child.readLine();
            ++acknowledged;
        }
    }
    child.kill(); // SIGKILL
    ASSERT_TRUE(child.waitForFinished(10'000));

    // Every line read so far and every whole line still buffered was acknowledged.
    QByteArray rest = child.readAllStandardOutput();
    rest.truncate(rest.lastIndexOf('\n') + 1);
    SqlitePreferenceStore store(db(), QString(), kClock);
    ASSERT_TRUE(store.isOpen());
    ASSERT_TRUE(store.setAsidePath().isEmpty()) << "the database must not be damaged";
    QStringList lines;
    for (const QByteArray& line : rest.split('\n')) {
        if (!line.isEmpty())
            lines << QString::fromUtf8(line);
    }
    const int acknowledgedTotal = acknowledged + int(lines.size());
    ASSERT_GT(acknowledgedTotal, 0);
    for (int i = 0; i < acknowledgedTotal; ++i) {
        const QString key = QStringLiteral("k%1").arg(i, 5, 10, QLatin1Char('0'));
        const std::optional<QString> value = store.getString(key);
        ASSERT_TRUE(value.has_value()) << key.toStdString() << " was acknowledged but is missing";
        EXPECT_EQ(*value, QStringLiteral("value %1 ").arg(i) + QString(i % 97, QLatin1Char('x')));
    }
    // Batches run in order: beyond the acknowledged keys only the batch in flight may be there,
    // and a transaction batch either whole or not at all.
    const int batch = acknowledgedTotal / 50;
    int presentOfBatch = 0;
    for (int i = batch * 50; i < (batch + 1) * 50; ++i)
        presentOfBatch += store.contains(QStringLiteral("k%1").arg(i, 5, 10, QLatin1Char('0'))) ? 1 : 0;
    if (batch % 2 == 1) {
        EXPECT_TRUE(presentOfBatch == 0 || presentOfBatch == 50)
            << "a killed transaction left " << presentOfBatch << " of its 50 writes";
    }
    EXPECT_FALSE(store.contains(QStringLiteral("k%1").arg((batch + 1) * 50 + 1, 5, 10, QLatin1Char('0'))));
}

} // namespace
