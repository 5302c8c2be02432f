#pragma once

#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// A question a flow puts to the user before it changes something (the view models ask it, the
// views show it as the application's confirmation dialog). Without a cancel label it is a notice
// with one button.
struct ConfirmQuestion {
    QString title;
    QString message;
    QString confirmLabel;
    std::optional<QString> cancelLabel;
    bool isDestructive = true;

    bool operator==(const ConfirmQuestion&) const = default;
};

// Shows the question and completes with true only when the user confirmed (cancelling or closing
// the dialog any other way is false).
using AskConfirmation = std::function<QCoro::Task<bool>(ConfirmQuestion question)>;
