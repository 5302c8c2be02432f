#pragma once

#include <QString>

#include <optional>

// One team the signed-in account belongs to, as the team backend lists it.
struct Membership {
    QString orgId;                     // the team's id on the team backend
    QString plan;                      // the team's kind as the backend names it ("team", "crew" ...)
    QString role;                      // the user's role in the team; "owner" marks the team's owner
    bool active = false;               // whether the membership is in force
    std::optional<QString> ownerEmail; // the e-mail of the team's owner, when the backend gives it

    bool operator==(const Membership&) const = default;
};
