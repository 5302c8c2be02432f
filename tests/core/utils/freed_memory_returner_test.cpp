// Memory freed after a burst goes back to the system: large blocks at once, the arenas' free
// pages at the next check. Measured on this process's resident size.
#include "core/utils/freed_memory_returner.h"

#include "tests/support/fake_timer_source.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

qint64 residentBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

// Allocates `count` blocks of `size` bytes, each followed by a small block that stays (so that
// the large ones cannot fall back into the top of a heap), touches them, and frees the large
// ones. Answers the small ones, to free later.
std::vector<void*> burst(int count, std::size_t size)
{
    std::vector<void*> large;
    std::vector<void*> kept;
    for (int i = 0; i < count; ++i) {
        void* block = std::malloc(size);
        std::memset(block, 0x5a, size);
        large.push_back(block);
        kept.push_back(std::malloc(64));
    }
    for (void* block : large)
        std::free(block);
    return kept;
}

void freeAll(const std::vector<void*>& blocks)
{
    for (void* block : blocks)
        std::free(block);
}

// Tile-sized buffers on the conversion threads, again and again: glibc would raise its trim
// threshold after the first large block (to twice its size) and keep each thread heap's freed top,
// which malloc_trim cannot give back for the threads' own arenas.
TEST(FreedMemoryReturner, FreedHeapTopsOfThreadsGoBackAtOnce)
{
    FreedMemoryReturner::configureAllocator();
    constexpr int kThreads = 4;
    constexpr std::size_t kBlock = 12 * kMiB;
    const qint64 before = residentBytes();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            // One larger block first (what raises glibc's thresholds), then two that lie at the
            // top of this thread's heap when they are freed.
            void* first = std::malloc(2 * kBlock);
            std::memset(first, 1, 2 * kBlock);
            std::free(first);
            void* a = std::malloc(kBlock);
            void* b = std::malloc(kBlock);
            std::memset(a, 2, kBlock);
            std::memset(b, 3, kBlock);
            std::free(b);
            std::free(a);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const qint64 after = residentBytes();
    EXPECT_LT(after - before, 16 * kMiB) << "of " << kThreads * 4 * kBlock / kMiB << " MiB freed, "
                                         << (after - before) / kMiB << " MiB stayed";
}

// Many small blocks freed: the arenas keep their pages until the next check trims them.
TEST(FreedMemoryReturner, TheNextCheckReturnsWhatTheArenasHoldFree)
{
    FreedMemoryReturner::configureAllocator();
    FakeTimerSource timers;
    FreedMemoryReturner returner(timers, {.interval = std::chrono::seconds(5), .slackBytes = 32 * kMiB});
    std::vector<qint64> returned;
    QObject::connect(&returner, &FreedMemoryReturner::returned, &returner,
                     [&returned](qint64 heldBefore) { returned.push_back(heldBefore); });
    returner.start();

    // 160 MiB in 64 KiB blocks, each pinned in place by a small one after it.
    const std::vector<void*> kept = burst(2560, 64 * 1024);
    const qint64 held = FreedMemoryReturner::heldFreeBytes();
    ASSERT_GT(held, 100 * kMiB);
    const qint64 before = residentBytes();

    timers.advance(4999);
    EXPECT_TRUE(returned.empty());
    timers.advance(1);
    ASSERT_TRUE(waitUntil([&] { return returned.size() == 1; }));
    EXPECT_GE(returned.front(), held - kMiB);
    const qint64 after = residentBytes();
    freeAll(kept);
    EXPECT_GT(before - after, 100 * kMiB) << (before - after) / kMiB << " MiB given back";

    // Nothing freed since: the next check leaves the arenas alone.
    timers.advance(5000);
    EXPECT_TRUE(drainPostedEvents());
    EXPECT_EQ(returned.size(), 1u);
}

} // namespace
