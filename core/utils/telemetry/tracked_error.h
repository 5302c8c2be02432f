#pragma once

#include <QString>

#include <exception>

// An error as telemetry reports it: the name of its run-time type and its text.
struct TrackedError {
    QString type;
    QString message;

    // The exception held by `error`: its demangled type name (also for a thrown non-class value,
    // such as an int) and, for a std::exception, what() (else the empty text). An empty pointer
    // gives the type "unknown".
    static TrackedError from(const std::exception_ptr& error);
    static TrackedError from(const std::exception& error);
};
