#pragma once

#include "core/ui/widgets/controls/app_card.h"

// The card that holds one settings section's rows: an AppCard around them.
class SettingsCard : public AppCard {
    Q_OBJECT
public:
    explicit SettingsCard(QWidget* child, QWidget* parent = nullptr)
        : AppCard(child, std::nullopt, std::nullopt, parent)
    {
    }
};
