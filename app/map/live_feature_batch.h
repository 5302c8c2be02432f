#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The live features of the chart (own position, vessels, the track, the course and navigation
// lines) as they go to the map page: each instrument second brings several of them (a fix per
// sentence, the vessel table, a track point), and each script the page runs for them may cost
// a frame. The batch keeps the latest statement per feature and hands them out together, sources
// before the own position (the page moves its marker with the frame that shows the new data),
// at most once per interval: the first after a quiet interval at once, later ones when the
// interval since the previous batch is over.
class LiveFeatureBatch {
public:
    static constexpr std::chrono::milliseconds kInterval{1000};

    // Keeps `statement` for `key`, in place of one not yet handed out. The own position goes last.
    void put(const QString& key, QString statement, bool ownPosition = false);
    bool isEmpty() const { return _keys.isEmpty() && !_ownPosition; }
    // How long from `nowMicros` until the batch may go (zero when it may go now).
    std::chrono::milliseconds delayAt(qint64 nowMicros) const;
    // The statements in one script (empty when there are none); the batch is empty afterwards
    // and the interval runs from `nowMicros`.
    QString take(qint64 nowMicros);
    // Drops what is not yet handed out and lets the next batch go at once (a new page).
    void clear();

private:
    QStringList _keys;
    QStringList _statements;
    std::optional<QString> _ownPosition;
    std::optional<qint64> _lastTakenMicros;
};
