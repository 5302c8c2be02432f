#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>

#include <chrono>
#include <functional>

// Runs the event loop until `predicate` holds or `timeout` passes; answers the predicate's
// last value. Every wait in tests is bounded by its timeout.
bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Delivers posted events and deferred deletes, and whatever they post in turn, until a round
// delivers nothing more; for "this happened" checks on work that needs only the event loop
// (queued calls, deleteLater, a task resumed by a posted event). Bounded by `maxRounds` and
// `timeout`: a source that keeps posting (a 0 ms timer) ends it there. Answers whether the
// loop went quiet. Timers that are due later and answers from other threads or sockets are not
// waited for: use waitUntil or a gate for those.
bool drainPostedEvents(int maxRounds = 1000, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs the event loop for about `duration`. For "nothing more happens" checks only: a check
// that something did happen waits for it with waitUntil, drainPostedEvents or a gate.
void processEventsFor(std::chrono::milliseconds duration);

// The source tree's root, for fixtures.
QString testSourceDir();

// A loopback port where nothing listens (taken from the system, then given up), for
// "connection refused" cases.
quint16 closedLoopbackPort();
