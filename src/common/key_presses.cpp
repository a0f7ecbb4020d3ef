// The presses of the space bar and F6 (see key_presses.h): noted by the X input handling
// on whichever thread handles input, taken by the main thread, so the queue is locked.
#include "common/key_presses.h"

#include <allegro.h>

#include <algorithm>
#include <ctime>
#include <mutex>

namespace {

constexpr int64_t NS_PER_MS = 1000000;
constexpr int64_t STAMP_AGE_LIMIT_MS = 2000; // older stamps are not on this machine's clock
constexpr size_t QUEUE_LIMIT = 4096;         // presses kept before any is taken
// How long after the X server stamps a key the input handling takes the event, at
// least and at most, when the program runs at its raised priority: measured from
// outside over presses idle and beside busy processes (see press_time_ns).
constexpr int64_t DELIVERY_FASTEST_NS = 50000;
constexpr int64_t DELIVERY_SLOWEST_NS = 600000;

std::mutex presses_lock;
std::vector<PressRecord> queued; // noted, not yet taken
PressRecord newest_space{};      // scancode 0 until the first press
PressRecord newest_f6{};

} // namespace

int64_t press_time_ns(int64_t seen_ns, int64_t stamp_ms, int64_t stamp_span_ns) {
    const int64_t span_start = stamp_ms * NS_PER_MS;
    if (stamp_ms < 0 || seen_ns < span_start)
        return seen_ns;
    const int64_t span_end = span_start + stamp_span_ns;
    const int64_t earliest = std::max(span_start, seen_ns - DELIVERY_SLOWEST_NS);
    const int64_t latest = std::min(span_end, seen_ns - DELIVERY_FASTEST_NS);
    if (earliest <= latest)
        return earliest + (latest - earliest) / 2;
    if (seen_ns - DELIVERY_SLOWEST_NS >= span_end) // held up: the stamp alone
        return span_start + stamp_span_ns / 2;
    // Taken sooner after the stamp's start than the fastest delivery: the press came
    // at the very start of the span, no later than the moment taken.
    return span_start + (std::min(seen_ns, span_end) - span_start) / 2;
}

int64_t widen_server_time(uint32_t server_ms, int64_t seen_ns) {
    const int64_t seen_ms = seen_ns / NS_PER_MS;
    const uint32_t age = static_cast<uint32_t>(seen_ms) - server_ms; // modulo 2^32
    if (age > STAMP_AGE_LIMIT_MS)
        return -1;
    return seen_ms - age;
}

int64_t server_stamp_span_ns() {
    static const int64_t span = [] {
        timespec resolution{};
        int64_t lag = 0;
        if (clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) == 0 && resolution.tv_sec == 0 &&
            resolution.tv_nsec <= NS_PER_MS)
            lag = resolution.tv_nsec;
        return NS_PER_MS + lag;
    }();
    return span;
}

void note_key_press(int scancode, int64_t seen_ns, uint32_t server_ms) {
    PressRecord press{scancode, seen_ns, widen_server_time(server_ms, seen_ns), 0};
    press.time_ns = press_time_ns(press.seen_ns, press.stamp_ms, server_stamp_span_ns());
    std::lock_guard<std::mutex> hold(presses_lock);
    if (queued.size() < QUEUE_LIMIT)
        queued.push_back(press);
    (scancode == KEY_F6 ? newest_f6 : newest_space) = press;
}

std::vector<PressRecord> take_key_presses() {
    std::lock_guard<std::mutex> hold(presses_lock);
    std::vector<PressRecord> taken;
    taken.swap(queued);
    return taken;
}

bool newest_press(int scancode, PressRecord *press) {
    std::lock_guard<std::mutex> hold(presses_lock);
    const PressRecord &newest = scancode == KEY_F6 ? newest_f6 : newest_space;
    if (newest.scancode == 0)
        return false;
    *press = newest;
    return true;
}
