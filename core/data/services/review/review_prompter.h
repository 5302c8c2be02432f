#pragma once

#include "core/data/services/review/review_service.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Clock;
class InAppReview;
class PreferenceStore;
class TimerSource;

// Decides when to show the platform's review prompt: only from the third launch on, at most once
// every 14 days, and by chance (the caller's probability). Start-up installs one as the backend of
// ReviewService. Keeps nothing itself: the launch count and the time of the last prompt live in
// the preference store ("review_session_count", "review_last_request").
class ReviewPrompter final : public ReviewBackend, public std::enable_shared_from_this<ReviewPrompter> {
public:
    static const QString kSessionCountKey;
    static const QString kLastRequestKey;
    static constexpr std::chrono::milliseconds kPromptDelay{2000};

    // `store`, `clock` and `timers` must outlive the prompter and every request it started.
    static std::shared_ptr<ReviewPrompter> create(PreferenceStore& store, const Clock& clock, TimerSource& timers,
                                                  std::shared_ptr<InAppReview> review);

    void recordSession() override;
    void maybeRequestReview(const QString& source, double probability) override;

    // The work behind the two calls, for those that wait for it.
    QCoro::Task<> recordSessionNow();
    // Stops unless more than 2 launches were recorded, the last prompt is at least 14 whole days
    // ago (an unreadable time counts as none, a time in the future blocks) and the clock's
    // milliseconds modulo 100 fall below 100 × probability (truncated); then waits 2 seconds and,
    // when the prompt is available, requests it, records it and stores the time.
    QCoro::Task<> requestIfEligible(QString source, double probability);

    // The stored time of the last prompt read back as microseconds since the epoch; local time
    // unless the text names a zone. Nothing when it does not parse.
    static std::optional<qint64> parseLastRequest(const QString& text);
    // Local time in ISO-8601 without a zone, to the microsecond ("2025-06-01T14:03:27.512345").
    static QString formatLastRequest(qint64 micros);

private:
    ReviewPrompter(PreferenceStore& store, const Clock& clock, TimerSource& timers,
                   std::shared_ptr<InAppReview> review);

    PreferenceStore& _store;
    const Clock& _clock;
    TimerSource& _timers;
    std::shared_ptr<InAppReview> _review;
};
