#pragma once

#include <QString>

#include <memory>

// What answers the review requests of the whole application; the composition root installs one
// (the review prompter of core/data/services/review).
class ReviewBackend {
public:
    virtual ~ReviewBackend() = default;
    // Both start their work and return at once; neither fails towards the caller.
    virtual void recordSession() = 0;
    virtual void maybeRequestReview(const QString& source, double probability) = 0;
};

// Asks for the platform's application-review prompt now and then, when the user has just
// finished something useful. Any area calls these static operations without waiting; with no
// backend installed they do nothing.
class ReviewService {
public:
    // Start-up calls this once per launch.
    static void recordSession();
    // `source` names the action that just finished ("clear_track", "export_waypoints", ...);
    // `probability` is from 0 to 1.
    static void maybeRequestReview(const QString& source, double probability = 0.1);

    // Installs the backend (nullptr removes it).
    static void install(std::shared_ptr<ReviewBackend> backend);
};
