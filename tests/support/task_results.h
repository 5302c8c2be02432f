#pragma once

#include "tests/support/test_support.h"

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

// Starts `task` and answers a slot its result fills in once it completes.
template <typename T>
std::shared_ptr<std::optional<T>> startTask(QCoro::Task<T> task)
{
    auto result = std::make_shared<std::optional<T>>();
    task.then([result](T value) { result->emplace(std::move(value)); });
    return result;
}

// Runs `task` to its end within `timeout`; nothing when it did not finish in time.
template <typename T>
std::optional<T> finishTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto result = startTask(std::move(task));
    waitUntil([&] { return result->has_value(); }, timeout);
    return *result;
}

// Runs a task without a result to its end within `timeout`; answers whether it finished.
inline bool finishTask(QCoro::Task<> task, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto done = std::make_shared<bool>(false);
    task.then([done] { *done = true; });
    return waitUntil([&] { return *done; }, timeout);
}
