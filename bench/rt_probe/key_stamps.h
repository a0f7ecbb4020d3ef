// The X server's own stamp of every key press on the probe's X server, as its XInput2
// raw events carry it: a thread with a connection of its own listens on the root window
// and keeps each press's server time (whole milliseconds) with the moment the event
// reached the probe. It tells where in the probe's bracket of a press (the XTEST request
// .. the reply to the XSync after it) the server took the key.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rt_probe {

struct KeyStamp {
    uint32_t server_ms; // the event's time, the server's 32-bit milliseconds
    int64_t arrived_ns; // CLOCK_MONOTONIC when the probe's listener read it
    int keycode;
};

class KeyStampLog {
  public:
    // Starts listening on the X server `display_name`; nothing is logged where it has no
    // XInput 2.0 (available() stays false).
    explicit KeyStampLog(const std::string &display_name);
    ~KeyStampLog();
    KeyStampLog(const KeyStampLog &) = delete;
    KeyStampLog &operator=(const KeyStampLog &) = delete;

    bool available() const { return listening_; }
    // The first press that reached the listener at or after `sent_ns`, waiting for it
    // until `give_up_ns`; nothing when none came.
    std::optional<KeyStamp> first_after(int64_t sent_ns, int64_t give_up_ns) const;

  private:
    void listen();

    std::string display_name_;
    std::atomic<bool> stop_{false}, listening_{false};
    mutable std::mutex lock_;
    std::vector<KeyStamp> stamps_;
    std::thread thread_;
};

// A server time in whole CLOCK_MONOTONIC milliseconds, widened from its 32 bits by a
// moment `after_ns` known to come after it (within 2^31 ms).
int64_t widen_stamp_ms(uint32_t server_ms, int64_t after_ns);

} // namespace rt_probe
