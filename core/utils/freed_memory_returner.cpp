#include "core/utils/freed_memory_returner.h"

#include <malloc.h>

namespace {

// Blocks from this size up are mapped on their own and unmapped when freed.
constexpr int kMapFromBytes = 1024 * 1024;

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
    // Setting it turns glibc's sliding threshold off.
    mallopt(M_MMAP_THRESHOLD, kMapFromBytes);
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
    _trimming = true;
    // `this` outlives the trim: the destructor waits for the trimmer first.
    _trimmer.start([this, held] {
        returnNow();
        QMetaObject::invokeMethod(
            this,
            [this, held] {
                _trimming = false;
                emit returned(held);
            },
            Qt::QueuedConnection);
    });
}
