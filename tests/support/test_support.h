#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>

#include <chrono>
#include <functional>

// Runs the event loop until `predicate` holds or `timeout` passes; answers the predicate's
// last value. Every wait in tests is bounded by its timeout.
bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs the event loop for about `duration` (for "nothing else happens" checks only).
void processEventsFor(std::chrono::milliseconds duration);

// The source tree's root, for fixtures.
QString testSourceDir();

// A loopback port where nothing listens (taken from the system, then given up), for
// "connection refused" cases.
quint16 closedLoopbackPort();
