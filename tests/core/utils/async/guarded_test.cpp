/*
 * Callbacks wrapped by Async::guarded are called before and after their receiver is deleted. While
 * it lives they pass arguments and results through; afterwards they return a default value without
 * running the callback. The wrappers are also copied, to see what the copies share.
 */
#include "core/utils/async/guarded.h"

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

class Receiver : public QObject {
public:
    int calls = 0;
    QString last;

    void take(const QString& text)
    {
        ++calls;
        last = text;
    }
};

TEST(Guarded, CallsWhileTheReceiverLivesAndNothingAfterItsDeletion)
{
    auto receiver = std::make_unique<Receiver>();
    Receiver* raw = receiver.get();
    // The raw pointer leaves ownership with the unique_ptr, so the wrapper does not keep the
    // receiver alive.
    std::function<void(const QString&)> callback = Async::guarded(raw, [raw](const QString& text) { raw->take(text); });
    std::function<int(int)> doubled = Async::guarded(raw, [](int n) { return n * 2; });
    std::function<std::optional<QString>()> lastText = Async::guarded(raw, [raw] { return std::optional(raw->last); });

    callback(QStringLiteral("first"));
    callback(QStringLiteral("second"));
    EXPECT_EQ(receiver->calls, 2);
    EXPECT_EQ(receiver->last, QStringLiteral("second"));
    EXPECT_EQ(doubled(21), 42);
    EXPECT_EQ(lastText(), std::optional(QStringLiteral("second")));

    receiver.reset();
    // Each would read the freed receiver if it ran.
    callback(QStringLiteral("late"));
    // This callback never touches the receiver and would give 42 if it ran, so 0 shows that the
    // guard skipped it.
    EXPECT_EQ(doubled(21), 0) << "a gone receiver gives the default result";
    EXPECT_EQ(lastText(), std::nullopt);
}

TEST(Guarded, KeepsItsOwnCopyOfTheCallbackState)
{
    Receiver receiver;
    auto counter = std::make_shared<int>(0);
    auto bump = Async::guarded(&receiver, [counter]() mutable { return ++*counter; });
    auto copy = bump;
    EXPECT_EQ(bump(), 1);
    EXPECT_EQ(copy(), 2) << "copies share what the callback captured by shared pointer";
    // The three owners are the local counter, the capture in bump and the capture in its copy.
    EXPECT_EQ(counter.use_count(), 3);
}

} // namespace
