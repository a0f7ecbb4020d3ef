// trigger_latency: the program's trigger path measured on a private Xvfb. A
// pseudo-terminal stands in for a USB serial trigger box; a thread of this process reads
// its master side (at SCHED_FIFO where allowed) and notes when each byte arrived. Each
// round shows frames through the program's own display module, every other one marked
// with a code (cycling 1..255, so 10 and 13 come too), each on the refresh after the one
// before, and reports: onset -> write (the code's write after the frame's onset), write ->
// arrival at the reader, onset -> arrival, each pulse's length at the reader (code to
// its 0), and the thread's processor time for a coded frame beside an uncoded one.
// `--load N` runs N busy processes beside it and raises this one's priority the way the
// program does. Reports figures; never fails on them.
#include <allegro.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/display.h"
#include "common/scheduling.h"
#include "common/trigger_port.h"
#include "timing_common/timing.h"
#include "xdrive/xdrive.h"

namespace {

constexpr int W = 800, H = 600;
constexpr int PULSE_MS = 10;

int64_t thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Arrival {
    int byte;
    int64_t at_ns;
};

// The box: the master side read as bytes come.
class Reader {
  public:
    explicit Reader(int master) : master_(master), thread_([this] { run(); }) {}
    ~Reader() {
        stop_ = true;
        thread_.join();
    }
    std::vector<Arrival> take() {
        std::lock_guard<std::mutex> held(lock_);
        std::vector<Arrival> all;
        all.swap(arrivals_);
        return all;
    }

  private:
    void run() {
        sched_param param{};
        param.sched_priority = 20;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        while (!stop_) {
            pollfd readable{master_, POLLIN, 0};
            if (poll(&readable, 1, 20) <= 0)
                continue;
            unsigned char bytes[64];
            const ssize_t got = read(master_, bytes, sizeof bytes);
            const int64_t at = timing::now_ns();
            std::lock_guard<std::mutex> held(lock_);
            for (ssize_t i = 0; i < got; ++i)
                arrivals_.push_back(Arrival{bytes[i], at});
        }
    }
    int master_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<Arrival> arrivals_;
    std::thread thread_;
};

// Every byte the port writes, with the moment its write returned: the pulse as the
// device is given it (the pseudo-terminal's own delivery to the reader runs in a kernel
// worker at normal priority, which a USB serial device does not have).
std::mutex written_lock;
std::vector<Arrival> written;

ssize_t tapped_write(int fd, const void *data, size_t size) {
    const ssize_t result = write(fd, data, size);
    const int64_t at = timing::now_ns();
    std::lock_guard<std::mutex> held(written_lock);
    if (result == 1)
        written.push_back(Arrival{*static_cast<const unsigned char *>(data), at});
    return result;
}

std::vector<Arrival> take_written() {
    std::lock_guard<std::mutex> held(written_lock);
    std::vector<Arrival> all;
    all.swap(written);
    return all;
}

// Median, 99th percentile and largest, with the count.
void print_spread(const char *label, std::vector<double> v, const char *unit = "ms") {
    if (v.empty()) {
        printf("  %-34s none\n", label);
        return;
    }
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return timing::quantile_of_sorted(v, q); };
    printf("  %-34s n=%-4zu median %7.3f  p99 %7.3f  min %7.3f  max %7.3f %s\n", label, v.size(),
           at(0.5), at(0.99), v.front(), v.back(), unit);
}

struct Figures {
    std::vector<double> onset_to_write, write_to_arrival, onset_to_arrival, pulse, pulse_written;
    std::vector<double> coded_cpu, plain_cpu;
    int lost = 0; // codes whose bytes did not arrive as code, 0
};

void run_round(int frames, BITMAP *picture, Reader &reader, Figures &f) {
    FrameOnset first{};
    const DisplayReport report = open_frame_display(&first);
    if (!report.check.present_used)
        printf("  (Present not used this round: %s)\n", report.check.why_not.c_str());
    std::vector<FrameOnset> coded;
    for (int i = 0; i < frames; ++i) {
        const bool with_code = i % 2 == 0;
        if (with_code)
            mark_next_frame(1 + (i / 2) % 255);
        const int64_t before = thread_cpu_ns();
        const FrameOnset onset = show_frame(picture, desktop_palette, FrameTiming::next_refresh);
        (with_code ? f.coded_cpu : f.plain_cpu).push_back((thread_cpu_ns() - before) / 1e6);
        if (with_code)
            coded.push_back(onset);
    }
    close_frame_display();
    // every byte written and read: the last 0, and whatever the reader is behind with
    std::vector<Arrival> arrived, wrote;
    for (int waited = 0; waited < 200 && arrived.size() < 2 * coded.size(); ++waited) {
        timing::sleep_ns(10000000);
        const std::vector<Arrival> more = reader.take();
        arrived.insert(arrived.end(), more.begin(), more.end());
    }
    wrote = take_written();
    for (size_t k = 0; k < coded.size(); ++k) {
        const FrameOnset &o = coded[k];
        f.onset_to_write.push_back((o.trigger.written_ns - o.onset_ns) / 1e6);
        if (2 * k + 1 < wrote.size() && wrote[2 * k].byte == o.trigger.code &&
            wrote[2 * k + 1].byte == 0)
            f.pulse_written.push_back((wrote[2 * k + 1].at_ns - wrote[2 * k].at_ns) / 1e6);
        if (2 * k + 1 >= arrived.size() || arrived[2 * k].byte != o.trigger.code ||
            arrived[2 * k + 1].byte != 0) {
            ++f.lost;
            continue;
        }
        f.write_to_arrival.push_back((arrived[2 * k].at_ns - o.trigger.written_ns) / 1e6);
        f.onset_to_arrival.push_back((arrived[2 * k].at_ns - o.onset_ns) / 1e6);
        f.pulse.push_back((arrived[2 * k + 1].at_ns - arrived[2 * k].at_ns) / 1e6);
    }
}

// N processes that spin until killed.
std::vector<pid_t> start_load(int n) {
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) {
        const pid_t pid = fork();
        if (pid == 0)
            for (volatile uint64_t x = 0;; x = x + 1) {
            }
        pids.push_back(pid);
    }
    return pids;
}

} // namespace

int main(int argc, char **argv) {
    int rounds = 3, frames = 240, load = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--load") == 0 && i + 1 < argc)
            load = atoi(argv[++i]);
        else if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = atoi(argv[++i]);
        else if (strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = atoi(argv[++i]);
    }
    int master = -1, slave = -1;
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        perror("trigger_latency: openpty");
        return 2;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC); // not handed to the X server started below
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    xdrive::VirtualDisplay server(W, H);
    setenv("DISPLAY", server.name().c_str(), 1);
    if (allegro_init() != 0 || install_keyboard() != 0 || install_timer() != 0 ||
        set_gfx_mode(GFX_AUTODETECT_WINDOWED, W, H, 0, 0) != 0) {
        fprintf(stderr, "trigger_latency: no Allegro window: %s\n", allegro_error);
        return 2;
    }
    Reader reader(master);
    trigger_port_calls.write = tapped_write;
    const std::string problem =
        open_trigger_port(TriggerPort{TriggerPortKind::serial, name, 115200}, PULSE_MS);
    if (!problem.empty()) {
        fprintf(stderr, "trigger_latency: %s\n", problem.c_str());
        return 2;
    }
    const std::vector<pid_t> busy = start_load(load);
    if (load > 0)
        raise_priority();
    BITMAP *picture = create_bitmap_ex(8, W, H);
    clear_to_color(picture, 3);

    printf("trigger_latency: %d rounds of %d frames (every other one coded), pulse %d ms, "
           "%d busy processes beside it, on Xvfb\n",
           rounds, frames, PULSE_MS, load);
    Figures all;
    for (int round = 1; round <= rounds; ++round) {
        Figures f;
        run_round(frames, picture, reader, f);
        std::sort(f.onset_to_write.begin(), f.onset_to_write.end());
        printf("round %d: onset -> write median %.3f ms, max %.3f ms; %d codes out of order\n",
               round, f.onset_to_write[f.onset_to_write.size() / 2], f.onset_to_write.back(),
               f.lost);
        for (auto [to, from] : {std::pair{&all.onset_to_write, &f.onset_to_write},
                                {&all.write_to_arrival, &f.write_to_arrival},
                                {&all.onset_to_arrival, &f.onset_to_arrival},
                                {&all.pulse, &f.pulse},
                                {&all.pulse_written, &f.pulse_written},
                                {&all.coded_cpu, &f.coded_cpu},
                                {&all.plain_cpu, &f.plain_cpu}})
            to->insert(to->end(), from->begin(), from->end());
        all.lost += f.lost;
    }
    close_trigger_port();
    for (pid_t pid : busy) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    printf("over all rounds:\n");
    print_spread("onset -> write", all.onset_to_write);
    print_spread("write -> arrival at the reader", all.write_to_arrival);
    print_spread("onset -> arrival at the reader", all.onset_to_arrival);
    print_spread("pulse as written (code to 0)", all.pulse_written);
    print_spread("pulse at the reader (code to 0)", all.pulse);
    print_spread("CPU of a coded frame", all.coded_cpu);
    print_spread("CPU of an uncoded frame", all.plain_cpu);
    const double coded = timing::stats_of(all.coded_cpu).mean;
    const double plain = timing::stats_of(all.plain_cpu).mean;
    printf("  CPU ratio coded / uncoded frame: %.3f (%.3f ms more)\n", coded / plain,
           coded - plain);
    printf("  codes not read as code then 0: %d\n", all.lost);
    allegro_exit();
    return 0;
}
