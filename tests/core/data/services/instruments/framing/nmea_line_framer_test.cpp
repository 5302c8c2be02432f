#include "core/data/services/instruments/framing/nmea_line_framer.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct Framed {
    QStringList lines;
    QList<qint64> numbers;
};

Framed frame(NmeaLineFramer& framer, const QStringList& pieces)
{
    Framed out;
    for (const QString& piece : pieces) {
        framer.push(piece, [&out](QStringView line, qint64 number) {
            out.lines.append(line.toString());
            out.numbers.append(number);
        });
    }
    return out;
}

const QString kRmc = QStringLiteral("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A");
const QString kGga = QStringLiteral("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47");

} // namespace

TEST(NmeaLineFramer, SplitsPiecesIntoLines)
{
    struct Case {
        const char* name;
        QStringList pieces;
        QStringList lines;
        QString pending;
    };
    const Case cases[] = {
        {"CRLF line, then half a line", {kRmc + "\r\n" + kGga.left(20)}, {kRmc}, kGga.left(20)},
        {"half line completed later", {kRmc.left(10), kRmc.mid(10) + "\r", "\n"}, {kRmc}, {}},
        {"two lines in one piece", {kRmc + "\n" + kGga + "\n"}, {kRmc, kGga}, {}},
        {"blank and space-only lines are left out", {"\n  \r\n\t\n" + kGga + "\n"}, {kGga}, {}},
        {"surrounding spaces trimmed", {"  " + kRmc + "  \r\n"}, {kRmc}, {}},
        {"no line feed, no line", {kRmc}, {}, kRmc},
        {"bare carriage returns do not end a line", {"a\rb\r\n"}, {"a\rb"}, {}},
    };
    for (const Case& c : cases) {
        NmeaLineFramer framer;
        EXPECT_EQ(frame(framer, c.pieces).lines, c.lines) << c.name;
        EXPECT_EQ(framer.pending(), c.pending) << c.name;
    }
}

TEST(NmeaLineFramer, CapsAnUnendedLine)
{
    NmeaLineFramer framer;
    const QString thousand(1000, u'x');
    for (int i = 0; i < 65; ++i)
        frame(framer, {thousand});
    EXPECT_EQ(framer.pendingLength(), 65000);
    frame(framer, {QString(1000, u'y')});
    EXPECT_EQ(framer.pending(), QString(1000, u'y')) << "the 66th piece empties the buffer, then stands alone";

    NmeaLineFramer single;
    frame(single, {QString(70000, u'z')});
    EXPECT_EQ(single.pendingLength(), 0) << "a piece longer than the cap is dropped whole";
    EXPECT_EQ(frame(single, {kRmc + "\n"}).lines, QStringList{kRmc}) << "and the next line is whole";

    NmeaLineFramer exact;
    frame(exact, {QString(NmeaLineFramer::kMaxPendingLength, u'q')});
    EXPECT_EQ(exact.pendingLength(), NmeaLineFramer::kMaxPendingLength) << "the cap itself is allowed";
}

TEST(NmeaLineFramer, LargePieceFullOfLinesLosesNone)
{
    // 2,000 lines in one read (about 140,000 characters), as a fast TCP peer delivers them.
    QString piece;
    for (int i = 0; i < 2000; ++i)
        piece += kRmc + "\r\n";
    NmeaLineFramer framer;
    const Framed out = frame(framer, {piece});
    EXPECT_EQ(out.lines.size(), 2000);
    EXPECT_EQ(out.numbers.back(), 2000);
}

TEST(NmeaLineFramer, NumbersLinesByLineFeeds)
{
    NmeaLineFramer framer;
    const Framed out = frame(framer, {"# header\n\n" + kRmc.left(5), kRmc.mid(5) + "\n" + kGga + "\n"});
    EXPECT_EQ(out.lines, (QStringList{"# header", kRmc, kGga}));
    EXPECT_EQ(out.numbers, (QList<qint64>{1, 3, 4}));
}
