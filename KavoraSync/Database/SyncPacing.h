#pragma once
#include <functional>

// The short pauses that long database passes take to leave the processor to
// the engine's other threads ("sleep 0.5 s after every 50 rows"). The program
// keeps the real pauses; tests and benchmarks replace the sleeper to count
// pauses without waiting or to measure raw speed.
class SyncPacing
{
public:
    SyncPacing() = delete;

    // Pauses the calling thread, through the current sleeper.
    static void pause(double seconds);
    // Pauses after every `every`-th item (counting from 1): pauses when
    // count is a positive multiple of every.
    static void pauseAfter(long long count, long long every, double seconds);

    // Replaces the sleeper; an empty function restores real sleeping.
    static void setSleeper(std::function<void(double seconds)> sleeper);
};
