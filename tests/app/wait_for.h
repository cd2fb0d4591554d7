// Waiting for a condition while the event loop runs, with a generous bound.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <functional>

inline constexpr int kGenerousWaitMs = 20000;

// Runs events until `done` holds or the bound passes; returns `done`.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = kGenerousWaitMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return done();
        QTest::qWait(5);
    }
    return true;
}
