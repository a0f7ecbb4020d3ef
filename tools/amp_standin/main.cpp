// amp_standin: a stand-in EEG amplifier for the end-to-end tests. It reads the trigger
// codes torvex writes (on a pseudo-terminal it opens, or on a serial device), keeps a
// sample clock of its own, and on SIGTERM, SIGINT or after --duration writes a
// BrainVision recording with a marker at every change of the lines to a value other
// than 0. It prints "amp_standin: reading DEVICE" first and "marker SAMPLE CODE" as each
// arrives.
#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "standin.h"

namespace {

const char USAGE[] =
    "usage: amp_standin --out STEM [--rate HZ] [--drift-ppm PPM] [--offset-s S]\n"
    "                   [--channels N] [--duration S] [--link PATH] [--device PATH]\n"
    "                   [--log PATH]\n"
    "  --out STEM      write STEM.vhdr, STEM.vmrk and STEM.eeg at the end\n"
    "  --rate HZ       the sampling rate (default 1000)\n"
    "  --drift-ppm P   the amplifier's clock runs P ppm fast against CLOCK_MONOTONIC\n"
    "  --offset-s S    the recording's time when the stand-in starts (default 0)\n"
    "  --channels N    EEG channels of synthetic data (default 2)\n"
    "  --duration S    stop after S seconds (default: at SIGTERM or SIGINT)\n"
    "  --link PATH     a symbolic link to the pseudo-terminal's device\n"
    "  --device PATH   read this serial device (set raw, 115200) instead of a new\n"
    "                  pseudo-terminal\n"
    "  --log PATH      every byte as it arrived: monotonic_ns, byte, sample\n";

// Shared by the signal handler, the duration thread and main, and handed to read_lines as its stop
// condition, so it must be atomic.
std::atomic<bool> stopping{false};

// Only stores the flag, a step that is async-signal-safe; the reading loop notices it.
void on_signal(int) {
    stopping = true;
}

struct Options {
    std::string out, link, device, log;
    // A duration of -1 means no limit: main starts the timer thread only when it is above 0.
    double rate = 1000, drift_ppm = 0, offset_s = 0, duration_s = -1;
    int channels = 2;
};

// Succeeds only when strtod consumes the whole text: "12" gives 12 and true, while "12x" or an
// empty argument gives false.
bool number(const char *text, double &value) {
    char *end = nullptr;
    value = strtod(text, &end);
    return end != text && *end == '\0';
}

// Every flag takes exactly one value, so an unknown flag, a flag with no value or a number out of
// range fails the whole command line and main prints the usage and exits with 2.
bool parse(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // For example "--out" as the last argument has no value and is refused here.
        if (i + 1 >= argc)
            return false;
        const char *value = argv[++i];
        double n = 0;
        if (flag == "--out")
            options.out = value;
        else if (flag == "--link")
            options.link = value;
        else if (flag == "--device")
            options.device = value;
        else if (flag == "--log")
            options.log = value;
        else if (flag == "--rate" && number(value, n) && n >= 1 && n <= 100000)
            options.rate = n;
        else if (flag == "--drift-ppm" && number(value, n) && std::abs(n) < 100000)
            options.drift_ppm = n;
        else if (flag == "--offset-s" && number(value, n) && n >= 0)
            options.offset_s = n;
        else if (flag == "--duration" && number(value, n) && n > 0)
            options.duration_s = n;
        else if (flag == "--channels" && number(value, n) && n >= 1 && n <= 64 && n == int(n))
            options.channels = static_cast<int>(n);
        else
            return false;
    }
    // --out is the only required option; without it there is nowhere to write the recording.
    return !options.out.empty();
}

// Opens what the stand-in reads: the given serial device in raw mode, or a new
// pseudo-terminal whose slave stays open here too (so its reader never sees a hang-up
// when torvex closes it) and whose mode is left as it is (torvex sets it). Returns the
// fd, or -1 with the reason said.
int open_lines(const Options &options, std::string &device, int &slave) {
    if (!options.device.empty()) {
        const int fd = open(options.device.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        termios mode{};
        if (fd < 0 || tcgetattr(fd, &mode) != 0) {
            fprintf(stderr, "amp_standin: %s: %s\n", options.device.c_str(), strerror(errno));
            return -1;
        }
        // Raw mode turns off line editing, echo and byte translation, so each trigger byte arrives
        // as it was written.
        cfmakeraw(&mode);
        cfsetspeed(&mode, B115200);
        tcsetattr(fd, TCSANOW, &mode);
        device = options.device;
        return fd;
    }
    int master = -1;
    char name[256];
    // The name filled in here is the slave's path, which is printed for torvex to open and is the
    // target of the optional link.
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        fprintf(stderr, "amp_standin: openpty: %s\n", strerror(errno));
        return -1;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    device = name;
    if (!options.link.empty()) {
        // A link left at the path by an earlier run is removed first; otherwise symlink would fail
        // with EEXIST.
        unlink(options.link.c_str());
        if (symlink(name, options.link.c_str()) != 0) {
            fprintf(stderr, "amp_standin: %s: %s\n", options.link.c_str(), strerror(errno));
            return -1;
        }
    }
    // The master is the end that gets read: bytes torvex writes to the slave come out here.
    return master;
}

// Gives the start in UTC to the microsecond: a tv_nsec of 123456789 gives 123456. tm_year counts
// from 1900 and tm_mon from 0, hence the additions.
fixture::StartTime wall_clock_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm fields{};
    gmtime_r(&now.tv_sec, &fields);
    return fixture::StartTime{fields.tm_year + 1900,
                              fields.tm_mon + 1,
                              fields.tm_mday,
                              fields.tm_hour,
                              fields.tm_min,
                              fields.tm_sec,
                              static_cast<int>(now.tv_nsec / 1000)};
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        fputs(USAGE, stderr);
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    std::string device;
    int slave = -1;
    const int fd = open_lines(options, device, slave);
    if (fd < 0)
        return 1;
    // The arrival times are the clock's: read at a real-time priority where granted.
    sched_param param{};
    param.sched_priority = 20;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);

    FILE *log = options.log.empty() ? nullptr : fopen(options.log.c_str(), "w");
    // The clock takes the monotonic time now as start_ns; the timer's deadline and the final
    // sample count are both measured from it.
    standin::AmpClock clock{options.rate, options.drift_ppm, options.offset_s,
                            standin::monotonic_ns()};
    const fixture::StartTime start = wall_clock_now();
    printf("amp_standin: reading %s\n", device.c_str());
    fflush(stdout);
    std::thread timer;
    if (options.duration_s > 0)
        timer = std::thread([&] {
            const int64_t end = clock.start_ns + static_cast<int64_t>(options.duration_s * 1e9);
            while (!stopping && standin::monotonic_ns() < end)
                usleep(10000);
            stopping = true;
        });
    standin::TriggerLines lines;
    // read_lines runs until the flag is set or reading fails, and returns an empty string when
    // there was no problem. The first callback logs each byte's arrival and the second prints each
    // marker as it is made.
    const std::string problem = standin::read_lines(
        fd, clock, standin::monotonic_ns, stopping, lines,
        [&](const standin::Arrival &arrival) {
            if (log)
                fprintf(log, "%lld\t%d\t%lld\n", static_cast<long long>(arrival.at_ns),
                        arrival.value, static_cast<long long>(arrival.sample));
        },
        [](const fixture::Marker &marker) {
            printf("marker %lld %d\n", static_cast<long long>(marker.sample), marker.code);
            fflush(stdout);
        });
    // Set again so that the timer thread also ends when reading stopped on a failure before the
    // duration was up; join then waits at most one 10 ms sleep.
    stopping = true;
    if (timer.joinable())
        timer.join();
    // The clock's sample index for this moment is the last sample recorded, so the count is one
    // more: an index of 4999 gives 5000 samples.
    const int64_t samples = clock.sample_at(standin::monotonic_ns()) + 1;
    if (log)
        fclose(log);
    // A read failure does not prevent the recording from being written; the markers gathered up to
    // then still go into the files.
    if (!problem.empty())
        fprintf(stderr, "amp_standin: %s: %s (the recording is written up to here)\n",
                device.c_str(), problem.c_str());
    // write_brainvision reports failure by throwing; the message is printed and the exit status is
    // 1.
    try {
        const std::string vhdr = fixture::write_brainvision(
            options.out, standin::recording_of(clock, lines, samples, options.channels, start));
        printf("amp_standin: wrote %s: %zu markers, %lld samples at %g Hz\n", vhdr.c_str(),
               lines.markers().size(), static_cast<long long>(samples), options.rate);
    } catch (const std::exception &error) {
        fprintf(stderr, "amp_standin: %s\n", error.what());
        return 1;
    }
    close(fd);
    // slave stays -1 when a serial device was read, because only the pseudo-terminal path opens
    // one.
    if (slave >= 0)
        close(slave);
    return 0;
}
