// A process that writes preferences until it is killed: `preference_writer_child DB COUNT`.
// Keys "k00000" ... go in batches of 50: even batches one write at a time, odd batches in one
// transaction each. A key's line "k00042 <value>" is printed (and flushed) only after the store
// answered that the write, or the transaction holding it, was kept.
#include "core/data/storage/sqlite_preference_store.h"
#include "core/utils/clock.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <vector>

namespace {

constexpr int kBatch = 50;

QString keyOf(int i)
{
    return QStringLiteral("k%1").arg(i, 5, 10, QLatin1Char('0'));
}

QString valueOf(int i)
{
    return QStringLiteral("value %1 ").arg(i) + QString(i % 97, QLatin1Char('x'));
}

void acknowledge(int i)
{
    const QByteArray line = (keyOf(i) + QLatin1Char(' ') + valueOf(i) + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: preference_writer_child DB COUNT\n");
        return 2;
    }
    SqlitePreferenceStore store(QString::fromLocal8Bit(argv[1]), QString(), SystemClock::instance());
    if (!store.isOpen())
        return 3;
    const int count = std::atoi(argv[2]);
    for (int first = 0; first < count; first += kBatch) {
        const int end = std::min(count, first + kBatch);
        if ((first / kBatch) % 2 == 0) {
            for (int i = first; i < end; ++i) {
                if (store.setString(keyOf(i), valueOf(i)))
                    acknowledge(i);
            }
            continue;
        }
        PreferenceStore::Transaction transaction(store);
        bool written = true;
        for (int i = first; i < end; ++i)
            written = store.setString(keyOf(i), valueOf(i)) && written;
        if (written && transaction.commit()) {
            for (int i = first; i < end; ++i)
                acknowledge(i);
        }
    }
    return 0;
}
