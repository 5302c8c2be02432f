// kelvara-nmea-replay [--now ISO-8601-UTC] [--table | --count] [FILE]
//
// Reads an NMEA 0183 / AIS log from FILE or standard input and prints one JSON line per GNSS
// update and per decoded AIS message (with the input line number as "line"), or with --table
// the vessel table after the whole log, or with --count only a summary of what was decoded.
// --now fixes the clock (ETA years and update times depend on it); without it the clock is
// the machine's.
#include "tools/nmea_replay/nmea_replay.h"

#include "core/utils/clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimeZone>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

class FixedClock final : public Clock {
public:
    explicit FixedClock(qint64 micros) : _micros(micros) {}
    qint64 nowMicros() const override { return _micros; }

private:
    qint64 _micros;
};

int usage(const char* why)
{
    std::fprintf(stderr,
                 "kelvara-nmea-replay: %s\n"
                 "usage: kelvara-nmea-replay [--now ISO-8601-UTC] [--table | --count] [FILE]\n",
                 why);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    NmeaReplay::Mode mode = NmeaReplay::Mode::results;
    std::optional<QDateTime> now;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--table") == 0) {
            mode = NmeaReplay::Mode::table;
        } else if (std::strcmp(argv[i], "--count") == 0) {
            mode = NmeaReplay::Mode::count;
        } else if (std::strcmp(argv[i], "--now") == 0) {
            if (++i >= argc)
                return usage("--now needs a time");
            QDateTime parsed = QDateTime::fromString(QString::fromLocal8Bit(argv[i]), Qt::ISODateWithMs);
            if (!parsed.isValid())
                return usage("--now is not an ISO 8601 time");
            // A time without zone is taken as UTC.
            if (parsed.timeSpec() == Qt::LocalTime)
                parsed.setTimeSpec(Qt::UTC);
            now = parsed;
        } else if (std::strcmp(argv[i], "-") == 0 || argv[i][0] != '-') {
            if (path)
                return usage("only one input file");
            path = argv[i];
        } else {
            return usage("unknown option");
        }
    }

    std::FILE* in = stdin;
    if (path && std::strcmp(path, "-") != 0) {
        in = std::fopen(path, "rb");
        if (!in) {
            std::fprintf(stderr, "kelvara-nmea-replay: cannot read %s: %s\n", path, std::strerror(errno));
            return 1;
        }
    }

    const FixedClock fixed(now ? now->toMSecsSinceEpoch() * 1000 : 0);
    const Clock& clock = now ? static_cast<const Clock&>(fixed) : SystemClock::instance();
    std::vector<char> outBuffer(1 << 16);
    std::setvbuf(stdout, outBuffer.data(), _IOFBF, outBuffer.size());

    NmeaReplay replay(mode, clock, stdout);
    std::vector<char> chunk(1 << 20);
    for (;;) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
        if (n > 0)
            replay.feed(chunk.data(), n);
        if (n < chunk.size())
            break;
    }
    const bool readError = std::ferror(in);
    replay.finish();
    if (in != stdin)
        std::fclose(in);
    if (readError) {
        std::fprintf(stderr, "kelvara-nmea-replay: read error\n");
        return 1;
    }
    return 0;
}
