#include "core/data/services/review/review_prompter.h"

#include "core/data/services/review/in_app_review.h"
#include "core/data/services/review/review_telemetry.h"
#include "core/data/storage/preference_store.h"
#include "core/utils/async/detach.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "core/utils/timer_source.h"

#include <QDateTime>
#include <QRegularExpression>

const QString ReviewPrompter::kSessionCountKey = QStringLiteral("review_session_count");
const QString ReviewPrompter::kLastRequestKey = QStringLiteral("review_last_request");

namespace {

constexpr qint64 kMicrosPerDay = 86'400'000'000LL;
constexpr qint64 kMinimumDaysBetweenPrompts = 14;
constexpr qint64 kMinimumSessionsExclusive = 2;

} // namespace

std::shared_ptr<ReviewPrompter> ReviewPrompter::create(PreferenceStore& store, const Clock& clock, TimerSource& timers,
                                                       std::shared_ptr<InAppReview> review)
{
    return std::shared_ptr<ReviewPrompter>(new ReviewPrompter(store, clock, timers, std::move(review)));
}

ReviewPrompter::ReviewPrompter(PreferenceStore& store, const Clock& clock, TimerSource& timers,
                               std::shared_ptr<InAppReview> review)
    : _store(store), _clock(clock), _timers(timers), _review(std::move(review))
{
}

void ReviewPrompter::recordSession()
{
    detach(recordSessionNow(), QStringLiteral("Review session count"));
}

void ReviewPrompter::maybeRequestReview(const QString& source, double probability)
{
    detach(requestIfEligible(source, probability), QStringLiteral("Review request"));
}

QCoro::Task<> ReviewPrompter::recordSessionNow()
{
    const qint64 count = _store.getInt(kSessionCountKey).value_or(0);
    if (!_store.setInt(kSessionCountKey, count + 1))
        qCWarning(lcReview) << "Review session count could not be stored";
    co_return;
}

QCoro::Task<> ReviewPrompter::requestIfEligible(QString source, double probability)
{
    // The prompter stays alive across the waits below, whoever else lets go of it.
    const std::shared_ptr<ReviewPrompter> self = shared_from_this();

    if (_store.getInt(kSessionCountKey).value_or(0) <= kMinimumSessionsExclusive)
        co_return;

    if (const std::optional<QString> stored = _store.getString(kLastRequestKey)) {
        if (const std::optional<qint64> last = parseLastRequest(*stored)) {
            // Whole days, truncated toward zero: a time in the future gives a negative count.
            const qint64 days = (_clock.nowMicros() - *last) / kMicrosPerDay;
            if (days < kMinimumDaysBetweenPrompts)
                co_return;
        }
    }

    // 100 × 0.29 is just below 29 in binary floating point: the threshold is 28.
    const int threshold = int(100.0 * probability);
    const qint64 ms = _clock.nowMillis();
    const int roll = int(((ms % 100) + 100) % 100);
    if (!(roll < threshold))
        co_return;

    co_await _timers.sleep(kPromptDelay);

    if (!co_await _review->isAvailable())
        co_return;
    co_await _review->requestReview();
    ReviewTelemetry::trackReviewPrompted(source, probability);
    if (!_store.setString(kLastRequestKey, formatLastRequest(_clock.nowMicros())))
        qCWarning(lcReview) << "Time of the review prompt could not be stored";
}

std::optional<qint64> ReviewPrompter::parseLastRequest(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString fraction = (match.captured(7) + QStringLiteral("000000")).left(6);
    const qint64 fractionMicros = fraction.toLongLong();

    const QString zone = match.captured(8);
    QDateTime instant;
    if (zone.isEmpty()) {
        instant = QDateTime(date, time, Qt::LocalTime);
    } else if (zone.compare(QLatin1String("z"), Qt::CaseInsensitive) == 0) {
        instant = QDateTime(date, time, Qt::UTC);
    } else {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        const QString digits = zone.mid(1).remove(QLatin1Char(':'));
        const int offsetSeconds = sign * (digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60);
        instant = QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds);
    }
    if (!instant.isValid())
        return std::nullopt;
    return instant.toMSecsSinceEpoch() * 1000 + fractionMicros;
}

QString ReviewPrompter::formatLastRequest(qint64 micros)
{
    const qint64 ms = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    const qint64 subMillis = micros - ms * 1000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"))
           + QStringLiteral("%1").arg(subMillis, 3, 10, QLatin1Char('0'));
}
