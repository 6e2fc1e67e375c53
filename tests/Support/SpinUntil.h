#pragma once
#include <functional>

// Runs this thread's event loop until the condition holds or timeoutMs has
// passed; returns whether it holds. The time-out only bounds a failing test.
bool spinUntil(const std::function<bool()> &condition, int timeoutMs = 10000);
