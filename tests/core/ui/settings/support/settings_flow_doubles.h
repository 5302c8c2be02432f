#pragma once

// Doubles at the edges of the settings flows: the share sheet that keeps what it is handed (and
// can hold its answer or fail), the review prompts that are recorded, and the user's answers to
// confirmation dialogs.

#include "core/data/services/review/review_service.h"
#include "core/data/services/sharing/share_sink.h"
#include "core/utils/confirm_question.h"
#include "tests/support/held_completion.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class RecordingShareSink final : public ShareSink {
public:
    std::vector<SharedBytes> shared;
    // While set, each share waits until the test releases it.
    bool hold = false;
    std::vector<std::shared_ptr<HeldCompletion>> held;
    // Set: the sink answers this failure.
    std::optional<QString> failure;

    QCoro::Task<Outcome<>> shareFile(SharedFile) override { co_return Failure{QStringLiteral("not expected")}; }
    QCoro::Task<Outcome<>> shareBytes(SharedBytes bytes) override
    {
        shared.push_back(std::move(bytes));
        if (hold) {
            auto gate = std::make_shared<HeldCompletion>();
            held.push_back(gate);
            co_await gate->wait();
        }
        if (failure)
            co_return Failure{*failure};
        co_return Outcome<>::success();
    }
};

// Installed for the test's life: every review request, in order.
class RecordedReviews final : public ReviewBackend {
public:
    struct Request {
        QString source;
        double probability;
        bool operator==(const Request&) const = default;
    };
    QList<Request> requests;

    void recordSession() override {}
    void maybeRequestReview(const QString& source, double probability) override
    {
        requests.append({source, probability});
    }
};

class ReviewRecording {
public:
    ReviewRecording() : _reviews(std::make_shared<RecordedReviews>()) { ReviewService::install(_reviews); }
    ~ReviewRecording() { ReviewService::install(nullptr); }
    const QList<RecordedReviews::Request>& requests() const { return _reviews->requests; }

private:
    std::shared_ptr<RecordedReviews> _reviews;
};

// The user at the dialogs: records each question and answers with `answer` (or waits while
// `hold` until the test releases it).
class ScriptedAnswers {
public:
    QList<ConfirmQuestion> asked;
    bool answer = true;
    bool hold = false;
    std::vector<std::shared_ptr<HeldCompletion>> held;

    AskConfirmation ask()
    {
        return [this](ConfirmQuestion question) -> QCoro::Task<bool> {
            asked.append(question);
            if (hold) {
                auto gate = std::make_shared<HeldCompletion>();
                held.push_back(gate);
                co_await gate->wait();
            }
            co_return answer;
        };
    }
};
