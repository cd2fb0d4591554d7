// Waiting in tests for something another thread does: polls the condition
// every millisecond and gives up after a generous limit, so a test never
// sleeps and hopes, and a broken one fails instead of hanging.
#pragma once

#include <chrono>
#include <thread>

#include "serial/testing/scripted_serial_backend.h"

template <typename Condition>
bool WaitUntilTrue(Condition condition, std::chrono::milliseconds limit = kScriptWaitLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
