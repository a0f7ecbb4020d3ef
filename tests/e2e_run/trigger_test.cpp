// A whole run with a serial trigger box, the box being a pseudo-terminal pair: the
// program opens the slave by its path from torvex.cfg, and a thread of the test reads
// the master side with the moment each byte arrived (the master's mode is never set: a
// slave left cooked would turn a 10 into 13 10). Every byte must be the code of an
// events-file row followed by its 0, in the order they were written, each written after
// its frame's onset, each pulse as long as TriggerPulse; F6 ends the run with run_end
// and a 0 last.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "driver.h"

namespace {

using namespace e2e;

// One byte as the reader saw it.
struct Arrival {
    int byte;
    double at_s; // CLOCK_MONOTONIC seconds when read() returned it
};

double monotonic_s() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// The test's trigger box: a pseudo-terminal whose master a thread reads from the start,
// at a real-time priority where the system grants one so that arrival times hold under
// load.
class PtyBox {
  public:
    PtyBox() {
        char name[256];
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        path_ = name;
        reader_ = std::thread([this] { read_all(); });
    }
    ~PtyBox() {
        stop_ = true;
        reader_.join();
        close(master_);
        close(slave_);
    }
    const std::string &path() const { return path_; }
    std::vector<Arrival> arrivals() {
        std::lock_guard<std::mutex> held(lock_);
        return arrivals_;
    }

  private:
    void read_all() {
        sched_param param{};
        param.sched_priority = 20;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        while (!stop_) {
            pollfd readable{master_, POLLIN, 0};
            if (poll(&readable, 1, 20) <= 0 || (readable.revents & POLLIN) == 0)
                continue;
            unsigned char bytes[64];
            const ssize_t got = read(master_, bytes, sizeof bytes);
            const double at = monotonic_s();
            std::lock_guard<std::mutex> held(lock_);
            for (ssize_t i = 0; i < got; ++i)
                arrivals_.push_back(Arrival{bytes[i], at});
        }
    }

    int master_ = -1, slave_ = -1; // the slave stays open here too, so reads never fail
    std::string path_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<Arrival> arrivals_;
};

constexpr int PULSE_MS = 10;

// 10 and 13 on the pictures, the bytes a cooked terminal changes; fixation sends none,
// so a go picture can follow a go picture with nothing between but its 0.
std::string trigger_config(const std::string &device) {
    return "TrialDuration1 1000\nTrialDuration2 1500\nMaxTrials 40\nNumReversals 1\n"
           "Criteria 2 1\n"
           "TriggerPort serial " +
           device + " 115200\nTriggerPulse " + std::to_string(PULSE_MS) +
           "\n"
           "TriggerCode picture_go 10\nTriggerCode picture_nogo 13\nTriggerCode fixation 0\n";
}

// The rows with a code, in the order their bytes were written.
struct CodedRow {
    std::string event;
    int code;
    double onset_s, written_s; // on the events file's clock
};

std::vector<CodedRow> coded_rows(const std::string &events) {
    std::vector<std::string> lines = lines_of(events);
    std::vector<CodedRow> rows;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> c = split_tabs(lines[i]);
        if (c.size() != 14 || c[11] == "n/a")
            continue;
        EXPECT_EQ(c[13], "sent") << lines[i];
        rows.push_back(CodedRow{c[2], std::stoi(c[11]), std::stod(c[0]), std::stod(c[12])});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const CodedRow &a, const CodedRow &b) {
        return a.written_s < b.written_s;
    });
    return rows;
}

TEST(TriggerBox, EveryCodeArrivesRawAsItsRowSaysAndF6LeavesTheLinesAtZero) {
    PtyBox box;
    RunDriver run(trigger_config(box.path()));
    run.start();
    run.await_dialog();
    run.type_id("T01");
    run.click_ok();
    run.answer_instruction_screen(ENGLISH);
    int score = 0;
    for (bool press : {true, false, true, false}) {
        score = run.run_trial(press, ENGLISH, score).score;
        ASSERT_EQ(run.await_next(ENGLISH), Next::Cross);
    }
    run.abort_trial();
    const xdrive::RunResult result = run.await_end(std::chrono::seconds(20));
    EXPECT_TRUE(result.exited);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the last bytes read

    const std::vector<CodedRow> rows = coded_rows(run.session().read_file("data/T01_events.tsv"));
    const std::vector<Arrival> arrived = box.arrivals();
    std::vector<int> expected;
    for (const CodedRow &row : rows)
        expected.insert(expected.end(), {row.code, 0});
    std::vector<int> bytes;
    for (const Arrival &a : arrived)
        bytes.push_back(a.byte);
    ASSERT_EQ(bytes, expected);

    // phase_start on the first fixation, a picture code on every picture by its kind,
    // press and feedback codes, and run_end on the end's first frame.
    std::map<std::string, int> count;
    for (const CodedRow &row : rows)
        ++count[row.event];
    EXPECT_EQ(count["fixation"], 1);
    EXPECT_EQ(count["picture"], 5);
    EXPECT_EQ(count["press_space"], 2);
    EXPECT_EQ(count["feedback"], 4);
    EXPECT_EQ(rows.front().code, 50);
    EXPECT_EQ(rows.back().code, 60);
    EXPECT_EQ(bytes.back(), 0) << "the lines left at 0";

    const auto sidecar = nlohmann::json::parse(run.session().read_file("data/T01_events.json"));
    EXPECT_EQ(sidecar["TriggerPort"], "serial");
    EXPECT_EQ(sidecar["TriggerDevice"], box.path());
    EXPECT_EQ(sidecar["TriggerPulseMs"], PULSE_MS);
    const double origin_s = sidecar["FirstFrameMonotonicTime"].get<double>();

    // Written after the frame came on (never before), arriving after the write; each
    // pulse, from the code's arrival to its 0's, no shorter than TriggerPulse less the
    // reader's own wake-up (1 ms) and no longer than 4 ms over it: the 0 is timed from
    // the write by its own thread, never by a frame (a frame-timed reset would be 17 ms
    // or more).
    for (size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(rows[k].event + " code " + std::to_string(rows[k].code));
        if (rows[k].event != "press_space")
            EXPECT_GE(rows[k].written_s, rows[k].onset_s);
        const double arrival_s = arrived[2 * k].at_s - origin_s;
        EXPECT_GE(arrival_s, rows[k].written_s - 1e-6);
        const double pulse_ms = (arrived[2 * k + 1].at_s - arrived[2 * k].at_s) * 1000;
        EXPECT_GE(pulse_ms, PULSE_MS - 1.0);
        EXPECT_LE(pulse_ms, PULSE_MS + 4.0);
    }
}

} // namespace
