#include "app/map/live_feature_batch.h"

#include <algorithm>

void LiveFeatureBatch::put(const QString& key, QString statement, bool ownPosition)
{
    if (ownPosition) {
        _ownPosition = std::move(statement);
        return;
    }
    const qsizetype at = _keys.indexOf(key);
    if (at >= 0) {
        _statements[at] = std::move(statement);
        return;
    }
    _keys << key;
    _statements << std::move(statement);
}

std::chrono::milliseconds LiveFeatureBatch::delayAt(qint64 nowMicros) const
{
    if (!_lastTakenMicros)
        return std::chrono::milliseconds(0);
    const qint64 dueMicros = *_lastTakenMicros + std::chrono::microseconds(kInterval).count();
    return std::chrono::milliseconds(std::max<qint64>(0, (dueMicros - nowMicros + 999) / 1000));
}

QString LiveFeatureBatch::take(qint64 nowMicros)
{
    if (_ownPosition)
        _statements << *_ownPosition;
    const QString script = _statements.join(QString());
    _keys.clear();
    _statements.clear();
    _ownPosition.reset();
    if (!script.isEmpty())
        _lastTakenMicros = nowMicros;
    return script;
}

void LiveFeatureBatch::clear()
{
    _keys.clear();
    _statements.clear();
    _ownPosition.reset();
    _lastTakenMicros.reset();
}
