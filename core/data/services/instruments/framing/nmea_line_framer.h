#pragma once

#include <QString>
#include <QStringView>

// Turns the text a link receives, in pieces of any size, into lines: the text between two line
// feeds, trimmed (which drops carriage returns), empty lines left out. What follows the last
// line feed waits for the next piece.
//
// An unended line may grow to 65,536 characters. Each stretch of a piece up to its next line
// feed (or its end) is taken on its own: when it would carry the pending text past the cap,
// the pending text is dropped first, and a stretch that is itself longer than the cap is
// dropped whole. A stream without line feeds therefore holds at most 65,536 characters, and a
// large piece full of lines loses none of them.
class NmeaLineFramer {
public:
    static constexpr qsizetype kMaxPendingLength = 65536;

    // Calls `emitLine(QStringView line, qint64 lineNumber)` for every line the piece completes;
    // the view is valid only during the call. `lineNumber` counts line feeds from 1 since
    // construction or clear(), so it is the line's number in the received text.
    template <typename EmitLine>
    void push(QStringView piece, EmitLine&& emitLine);

    // The text of the line not yet ended by a line feed.
    const QString& pending() const { return _pending; }
    qsizetype pendingLength() const { return _pending.size(); }
    qint64 lineFeeds() const { return _lineFeeds; }
    void clear();

private:
    // Appends one stretch without line feed, keeping the cap.
    void append(QStringView stretch);

    QString _pending;
    qint64 _lineFeeds = 0;
};

template <typename EmitLine>
void NmeaLineFramer::push(QStringView piece, EmitLine&& emitLine)
{
    qsizetype start = 0;
    while (start <= piece.size()) {
        const qsizetype feed = piece.indexOf(u'\n', start);
        const QStringView stretch = piece.mid(start, (feed < 0 ? piece.size() : feed) - start);
        if (feed < 0) {
            append(stretch);
            return;
        }
        ++_lineFeeds;
        if (_pending.isEmpty()) {
            // The common case: a whole line inside one piece is read in place.
            if (stretch.size() <= kMaxPendingLength) {
                const QStringView line = stretch.trimmed();
                if (!line.isEmpty())
                    emitLine(line, _lineFeeds);
            }
        } else {
            append(stretch);
            const QStringView line = QStringView(_pending).trimmed();
            if (!line.isEmpty())
                emitLine(line, _lineFeeds);
            _pending.truncate(0);
        }
        start = feed + 1;
    }
}
