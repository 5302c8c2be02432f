#include "core/utils/telemetry/tracer_provider.h"

#include "core/utils/clock.h"

#include <QMutex>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <random>

namespace {

QMutex g_globalMutex;
std::shared_ptr<TracerProvider> g_global;

// Ids need to be unique, not secret: a per-thread generator seeded once from the system's
// entropy keeps the caller's cost at a few nanoseconds.
std::mt19937_64& idGenerator()
{
    thread_local std::mt19937_64 generator(QRandomGenerator::system()->generate64());
    return generator;
}

template <std::size_t N>
void fillRandomNonZero(std::array<std::uint8_t, N>& id)
{
    std::mt19937_64& generator = idGenerator();
    for (;;) {
        for (std::size_t i = 0; i < N; i += 8) {
            const std::uint64_t word = generator();
            std::memcpy(id.data() + i, &word, std::min<std::size_t>(8, N - i));
        }
        // An id of all zeros is invalid in OTLP.
        for (std::uint8_t byte : id) {
            if (byte != 0)
                return;
        }
    }
}

} // namespace

TracerProvider::TracerProvider(const Clock& clock, std::vector<std::shared_ptr<SpanProcessor>> processors)
    : _clock(&clock), _processors(std::move(processors))
{
}

Tracer TracerProvider::tracer(const QString& name)
{
    return Tracer(shared_from_this(), name);
}

SpanRecord TracerProvider::begin(const QString& name)
{
    SpanRecord record;
    fillRandomNonZero(record.traceId);
    fillRandomNonZero(record.spanId);
    record.name = name;
    record.startMicros = _clock->nowMicros();
    record.attributes.reserve(16);
    for (const auto& processor : _processors)
        processor->onStart(record);
    return record;
}

void TracerProvider::finish(SpanRecord&& record)
{
    record.endMicros = _clock->nowMicros();
    // Every processor but the last sees a copy; the last one takes the record.
    for (std::size_t i = 0; i < _processors.size(); ++i) {
        if (i + 1 == _processors.size())
            _processors[i]->onEnd(std::move(record));
        else
            _processors[i]->onEnd(SpanRecord(record));
    }
}

void TracerProvider::forceFlush()
{
    for (const auto& processor : _processors)
        processor->forceFlush();
}

void TracerProvider::shutdown()
{
    for (const auto& processor : _processors)
        processor->shutdown();
}

std::shared_ptr<TracerProvider> TracerProvider::global()
{
    QMutexLocker lock(&g_globalMutex);
    return g_global;
}

void TracerProvider::setGlobal(std::shared_ptr<TracerProvider> provider)
{
    QMutexLocker lock(&g_globalMutex);
    g_global = std::move(provider);
}
