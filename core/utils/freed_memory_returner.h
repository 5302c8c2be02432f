#pragma once

#include "core/utils/timer_source.h"

#include <QObject>
#include <QThreadPool>

#include <chrono>

// Gives the memory the program has freed back to the system after a burst (a flood of NMEA/AIS
// sentences, a run of large tile conversions), so that the process shrinks again afterwards.
//
// glibc's allocator keeps freed memory in its arenas (one per thread that allocated: the
// conversion pool's threads and the proxy worker hold their own) and hands it back only from
// the top of each heap; a burst leaves hundreds of megabytes free but kept. Two measures:
// - configureAllocator() fixes the size from which blocks are mapped on their own (1 MB): such
//   blocks go back the moment they are freed. glibc otherwise raises that size after each large
//   free, up to 32 MB, so that a 4096 × 4096 conversion's buffers end up in the arenas.
// - every `interval`, when the arenas hold more than `slackBytes` free, malloc_trim(0) returns
//   their free pages, on a thread of this object's own (it locks each arena in turn, and takes a
//   few milliseconds per hundred megabytes: not the GUI thread's work).
class FreedMemoryReturner final : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds interval{5000};
        qint64 slackBytes = 32LL * 1024 * 1024;
    };

    // `timers` must outlive the returner.
    FreedMemoryReturner(TimerSource& timers, Options options, QObject* parent = nullptr);
    // Waits for a trim in progress.
    ~FreedMemoryReturner() override;

    // Once, at start, before other threads allocate.
    static void configureAllocator();
    // Bytes the allocator holds free (in all arenas), not given back to the system.
    static qint64 heldFreeBytes();
    // Gives the free pages of every arena back, on the calling thread.
    static void returnNow();

    // Starts the periodic check.
    void start();

signals:
    // A trim finished; `heldBefore` bytes were free in the arenas when it started.
    void returned(qint64 heldBefore);

private:
    void check();

    TimerSource& _timers;
    Options _options;
    TimerSource::TimerId _timer = 0;
    QThreadPool _trimmer;
    bool _trimming = false;
};
