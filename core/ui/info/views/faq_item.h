#pragma once

#include "core/ui/widgets/style/app_icons.h"

#include <QString>

#include <optional>

// One question of the information screen with its answer, in the current language. `id` is the
// question's message key: it does not change with the language and names the question in
// telemetry.
struct FaqItem {
    QString id;
    QString question;
    // May contain line breaks.
    QString answer;
    // The entry's icon in the wide layout; none shows the help icon.
    std::optional<AppIcon> icon;
};
