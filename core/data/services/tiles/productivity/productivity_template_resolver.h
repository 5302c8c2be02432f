#pragma once

#include "core/data/services/tiles/productivity/productivity_source_fetch.h"
#include "core/utils/async/shared_pending.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Resolves a dated source template to the newest day, at most seven days before the one it
// names, whose world tile the upstream answers. A successful resolution is kept for the life
// of the object (one per proxy worker), even when a newer day is published later; a failed one
// is forgotten so that the next render probes again. Concurrent callers share one probe.
// Lives on the proxy worker's thread and is used only there.
class ProductivityTemplateResolver : public QObject {
    Q_OBJECT
public:
    using LogSink = std::function<void(const QString&)>;

    static constexpr int kMaxDaysBack = 7;

    // `log` receives the date walk's debug lines; the default writes them at debug level under
    // kelvara.tiles.productivity.
    explicit ProductivityTemplateResolver(LogSink log = {}, QObject* parent = nullptr);

    // The shared result for `urlTemplate`: the template with its day replaced by the newest
    // answering day, the template unchanged when it carries no valid eight-digit day segment,
    // or nothing when no day within the walk answers. The source name only labels log lines.
    QCoro::Task<std::optional<QString>> resolve(ProductivitySourceFetch fetch, QString sourceName, QString urlTemplate);

    // Days since 1970-01-01 (UTC) of an eight-character "yyyyMMdd" text, or none. Months and
    // days out of range carry over the usual calendar way (month 13 → January next year).
    static std::optional<qint64> parseCompactDate(const QString& text);
    // "yyyyMMdd" of a day number: the year padded to four digits, month and day to two.
    static QString formatCompactDate(qint64 daysSinceEpoch);

private:
    QCoro::Task<std::optional<QString>> probe(ProductivitySourceFetch fetch, QString sourceName, QString urlTemplate);
    QCoro::Task<> runProbe(ProductivitySourceFetch fetch, QString sourceName, QString urlTemplate,
                           std::shared_ptr<SharedPending<QString>> pending);

    LogSink _log;
    QHash<QString, std::shared_ptr<SharedPending<QString>>> _resolvedTemplateCache;
};
