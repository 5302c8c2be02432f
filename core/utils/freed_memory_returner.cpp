#include "core/utils/freed_memory_returner.h"

#include <cstdlib>

#include <malloc.h>

namespace {

// Blocks from this size up (a 4096 x 4096 tile's pixels and more) are mapped on their own and
// unmapped when freed; the largest size glibc's sliding threshold would reach anyway.
constexpr int kMapFromBytes = 32 * 1024 * 1024;
// Free memory past this at the top of a heap goes back when it is freed. malloc_trim(0) cannot do
// that for the heaps of the threads' own arenas, only for the main one.
constexpr int kTrimFromBytes = 8 * 1024 * 1024;
// Less change than this in the free bytes since the last trim leaves nothing new to give back.
constexpr qint64 kChangeBytes = 1024 * 1024;

} // namespace

FreedMemoryReturner::FreedMemoryReturner(TimerSource& timers, Options options, QObject* parent)
    : QObject(parent), _timers(timers), _options(options)
{
    _trimmer.setMaxThreadCount(1);
}

FreedMemoryReturner::~FreedMemoryReturner()
{
    if (_timer != 0)
        _timers.cancel(_timer);
    _trimmer.waitForDone();
}

void FreedMemoryReturner::configureAllocator()
{
    // Setting them turns glibc's sliding thresholds off (which would raise the trim threshold to
    // 64 MB per thread heap after one large block).
    mallopt(M_MMAP_THRESHOLD, kMapFromBytes);
    mallopt(M_TRIM_THRESHOLD, kTrimFromBytes);
}

qint64 FreedMemoryReturner::heldFreeBytes()
{
    const struct mallinfo2 info = mallinfo2();
    // Free chunks in the arenas' bins and the free top of each heap.
    return qint64(info.fordblks);
}

void FreedMemoryReturner::returnNow()
{
    malloc_trim(0);
}

void FreedMemoryReturner::start()
{
    if (_timer == 0)
        _timer = _timers.start(_options.interval, this, [this] { check(); });
}

void FreedMemoryReturner::check()
{
    _timer = _timers.start(_options.interval, this, [this] { check(); });
    if (_trimming)
        return;
    const qint64 held = heldFreeBytes();
    if (held <= _options.slackBytes)
        return;
    if (_heldAfterTrim >= 0 && std::abs(held - _heldAfterTrim) < kChangeBytes)
        return;
    _trimming = true;
    // `this` outlives the trim: the destructor waits for the trimmer first.
    _trimmer.start([this, held] {
        returnNow();
        const qint64 after = heldFreeBytes();
        QMetaObject::invokeMethod(
            this,
            [this, held, after] {
                _trimming = false;
                _heldAfterTrim = after;
                emit returned(held);
            },
            Qt::QueuedConnection);
    });
}
