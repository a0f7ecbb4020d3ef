// The trigger port (see trigger_port.h): the device's descriptor, the code on its lines
// and the reset thread that writes the 0 at the end of each pulse, timed with
// clock_nanosleep on CLOCK_MONOTONIC and never by a frame. One lock guards the lines:
// a code and a reset are never written at the same time.
#include "common/trigger_port.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/device_access.h"
#include "common/monotonic_time.h"
#include "common/serial_rates.h"

namespace {

constexpr int64_t NS_PER_MS = 1000000;
constexpr int64_t NS_PER_S = 1000000000;

int real_ioctl(int fd, unsigned long request, void *argument) {
    return ioctl(fd, request, argument);
}

void real_sleep_until(int64_t deadline_ns) {
    const timespec deadline{static_cast<time_t>(deadline_ns / NS_PER_S),
                            static_cast<long>(deadline_ns % NS_PER_S)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

// The group whose members may open each kind of device on Debian.
const char *device_group(TriggerPortKind kind) {
    return kind == TriggerPortKind::parallel ? "lp" : "dialout";
}

TriggerPortKind kind = TriggerPortKind::none;
std::string device;            // as the TriggerPort line names it
int fd = -1;                   // the open device (serial and parallel)
int64_t pulse_ns = 0;          // 0: the device resets itself
std::mutex lines_lock;         // guards everything below and every write to the device
std::condition_variable wake;  // the reset thread: a pulse began, or the port closes
std::condition_variable reset; // close_trigger_port: the pulse on the lines has ended
bool code_on_lines = false;    // a code waits for its 0
int64_t reset_due_ns = 0;      // when that 0 is due, CLOCK_MONOTONIC ns
uint64_t pulse_number = 0;     // counts pulses, so a late wake-up never ends a newer one
bool stopping = false;
std::thread resetter;
bool failure_said = false;
int failures = 0;
bool any_code_sent = false; // a code has gone out (or was attempted) since the open

// Says the first failed write of the run on standard error; later ones are only counted.
void note_failure(int code, int error) {
    ++failures;
    if (failure_said)
        return;
    failure_said = true;
    fprintf(stderr,
            "torvex: trigger code %d could not be written to %s (%s); the run goes on, and "
            "the events file marks each code that was not sent (trigger: failed)\n",
            code, device.c_str(), strerror(error));
}

// Puts `code` on the lines as one raw byte. True when it went out (always in the dry
// run). Called with the lock held.
bool write_byte(int code) {
    unsigned char byte = static_cast<unsigned char>(code);
    switch (kind) {
    case TriggerPortKind::serial:
        for (;;) {
            const ssize_t written = trigger_port_calls.write(fd, &byte, 1);
            if (written == 1)
                return true;
            if (written < 0 && errno == EINTR)
                continue;
            note_failure(code, written < 0 ? errno : EIO);
            return false;
        }
    case TriggerPortKind::parallel:
        if (trigger_port_calls.ioctl(fd, PPWDATA, &byte) == 0)
            return true;
        note_failure(code, errno);
        return false;
    default:
        return true;
    }
}

// The reset thread: waits for a pulse, sleeps until its end, and writes the 0 unless a
// newer code has already ended it.
void run_resets() {
    std::unique_lock<std::mutex> held(lines_lock);
    for (;;) {
        wake.wait(held, [] { return stopping || code_on_lines; });
        if (stopping)
            return;
        const uint64_t pulse = pulse_number;
        const int64_t due = reset_due_ns;
        held.unlock();
        trigger_port_calls.sleep_until(due);
        held.lock();
        if (code_on_lines && pulse_number == pulse) {
            write_byte(0);
            code_on_lines = false;
            reset.notify_all();
        }
    }
}

std::string named(const std::string &what) {
    return "Trigger port " + device + " " + what;
}

// The words for a device that would not open.
std::string open_failure(int error) {
    if (error == ENOENT)
        return named("does not exist (is the trigger box plugged in? A serial box is listed "
                     "in /dev/serial/by-id)");
    if (error == EACCES || error == EPERM) {
        const std::string group = device_group(kind);
        const std::string advice =
            permission_advice(device, kind == TriggerPortKind::parallel, device_group(kind));
        if (!advice.empty())
            return named("cannot be opened: permission denied; " + advice);
        return named("cannot be opened: permission denied; join the group " + group +
                     " (sudo adduser $USER " + group + "), then log in again");
    }
    if (error == ENXIO || error == ENODEV)
        return named("cannot be opened: no device answers behind it (" +
                     std::string(strerror(error)) + ")");
    return named("cannot be opened: " + std::string(strerror(error)));
}

// Raw mode 8N1 at `baud`: no translation of any byte either way, no echo, no signals,
// no parity, one stop bit, no hardware or software flow control, modem lines ignored.
std::string set_raw_8n1(int baud) {
    if (!isatty(fd))
        return named("is not a terminal, so not a serial port");
    termios mode{};
    if (tcgetattr(fd, &mode) != 0)
        return named("does not report its terminal mode: " + std::string(strerror(errno)));
    cfmakeraw(&mode);
    mode.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE | CRTSCTS);
    mode.c_cflag |= CS8 | CLOCAL | CREAD;
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    cfsetispeed(&mode, serial_speed(baud));
    cfsetospeed(&mode, serial_speed(baud));
    const std::string refused = named("refuses raw mode 8N1 at " + std::to_string(baud) + " baud");
    if (tcsetattr(fd, TCSANOW, &mode) != 0)
        return refused + ": " + strerror(errno);
    termios taken{};
    if (tcgetattr(fd, &taken) != 0 || (taken.c_oflag & OPOST) != 0 ||
        (taken.c_cflag & CSIZE) != CS8 || (taken.c_lflag & (ICANON | ECHO | ISIG)) != 0)
        return refused + " (the mode read back is not raw)";
    return "";
}

std::string open_serial(int baud) {
    fd = open(device.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return open_failure(errno);
    return set_raw_8n1(baud);
}

// Claims the port, then sets its data lines to 0 (they hold whatever was last written).
std::string open_parallel() {
    fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return open_failure(errno);
    if (trigger_port_calls.ioctl(fd, PPCLAIM, nullptr) != 0) {
        const int error = errno;
        return named("refuses PPCLAIM (" + std::string(strerror(error)) +
                     "): it is not a parallel port, or another program holds it");
    }
    unsigned char zero = 0;
    if (trigger_port_calls.ioctl(fd, PPWDATA, &zero) != 0)
        return named("refuses to set its data lines (PPWDATA): " + std::string(strerror(errno)));
    return "";
}

// Forgets the device without touching its lines (after a failed open).
void drop_device() {
    if (fd >= 0)
        close(fd);
    fd = -1;
    kind = TriggerPortKind::none;
}

} // namespace

TriggerPortCalls trigger_port_calls = real_trigger_port_calls();

TriggerPortCalls real_trigger_port_calls() {
    return TriggerPortCalls{real_ioctl, ::write, real_sleep_until};
}

std::string open_trigger_port(const TriggerPort &port, int pulse_ms) {
    close_trigger_port();
    if (port.kind == TriggerPortKind::none)
        return "";
    kind = port.kind;
    device = port.device;
    pulse_ns = static_cast<int64_t>(pulse_ms) * NS_PER_MS;
    failure_said = false;
    failures = 0;
    any_code_sent = false;
    std::string problem;
    if (kind == TriggerPortKind::serial)
        problem = open_serial(port.baud);
    else if (kind == TriggerPortKind::parallel)
        problem = open_parallel();
    if (!problem.empty()) {
        drop_device();
        return problem;
    }
    code_on_lines = false;
    stopping = false;
    if (pulse_ns > 0)
        resetter = std::thread(run_resets);
    // Every way out of the process (a cancelled dialog's exit too) closes the port: its
    // lines are left at 0 and the reset thread is joined before it is destroyed.
    static const bool closed_at_exit = atexit(close_trigger_port) == 0;
    (void)closed_at_exit;
    return "";
}

bool trigger_port_open() {
    return kind != TriggerPortKind::none;
}

TriggerWrite send_trigger(int code) {
    TriggerWrite result;
    if (kind == TriggerPortKind::none || code < 1 || code > 255)
        return result;
    std::lock_guard<std::mutex> held(lines_lock);
    result.code = code;
    any_code_sent = true;
    if (code_on_lines) {
        write_byte(0);
        code_on_lines = false;
        result.cut_previous = true;
    }
    const bool sent = write_byte(code);
    const int64_t now = monotonic_ns();
    result.written_ns = sent ? now : 0;
    result.status = !sent                          ? TriggerStatus::failed
                    : kind == TriggerPortKind::log ? TriggerStatus::logged
                                                   : TriggerStatus::sent;
    if (sent && pulse_ns > 0) {
        code_on_lines = true;
        reset_due_ns = now + pulse_ns;
        ++pulse_number;
        wake.notify_one();
    }
    return result;
}

void close_trigger_port() {
    if (kind == TriggerPortKind::none)
        return;
    {
        std::unique_lock<std::mutex> held(lines_lock);
        // The reset thread ends the pulse on time; the wait allows it a second more.
        reset.wait_for(held, std::chrono::nanoseconds(pulse_ns + NS_PER_S),
                       [] { return !code_on_lines; });
        if (code_on_lines)
            write_byte(0);
        code_on_lines = false;
        stopping = true;
        wake.notify_all();
    }
    if (resetter.joinable())
        resetter.join();
    if (kind == TriggerPortKind::parallel) { // its lines stay as last set: 0, once more
        unsigned char zero = 0;
        trigger_port_calls.ioctl(fd, PPWDATA, &zero);
        trigger_port_calls.ioctl(fd, PPRELEASE, nullptr);
    }
    drop_device();
}

int trigger_write_failures() {
    return failures;
}

void end_trigger_run(int run_end_code) {
    if (any_code_sent)
        send_trigger(run_end_code);
    close_trigger_port();
}
