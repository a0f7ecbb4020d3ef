// The trigger port: a pseudo-terminal pair stands in for a USB serial trigger box (the
// port opens the slave by its path; the test reads the master, whose mode it never
// sets, so a port that left the terminal cooked would show as 13 10 for a 10); the reset
// thread's sleep is a gate the test opens, so no test waits for a pulse in real time;
// the parallel port's ioctls are stood in, and the real PPCLAIM meets a plain file.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "common/trigger_port.h"
#include "support/pty_bytes.h"

namespace {

constexpr int64_t MS = 1000000;

// The reset thread's sleep: each deadline asked for is kept, and the sleep ends only
// once the test has let that many through (all at once where `open_gate` is set).
struct SleepGate {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int64_t> deadlines;
    size_t let_through = 0;
    bool open_gate = false;
};
SleepGate gate;

void gated_sleep(int64_t deadline_ns) {
    std::unique_lock<std::mutex> held(gate.lock);
    gate.deadlines.push_back(deadline_ns);
    const size_t mine = gate.deadlines.size();
    gate.changed.notify_all();
    gate.changed.wait(held, [&] { return gate.open_gate || gate.let_through >= mine; });
}

// Waits until the reset thread has asked for `count` sleeps in all.
void await_sleeps(size_t count) {
    std::unique_lock<std::mutex> held(gate.lock);
    ASSERT_TRUE(gate.changed.wait_for(held, std::chrono::seconds(5),
                                      [&] { return gate.deadlines.size() >= count; }));
}

void let_sleeps_end(size_t count) {
    std::lock_guard<std::mutex> held(gate.lock);
    gate.let_through = count;
    gate.changed.notify_all();
}

// The parallel port's ioctls as they were asked: "claim", "data 5", "release".
std::vector<std::string> parallel_calls;
int parallel_ioctl(int, unsigned long request, void *argument) {
    if (request == PPCLAIM)
        parallel_calls.push_back("claim");
    else if (request == PPRELEASE)
        parallel_calls.push_back("release");
    else if (request == PPWDATA)
        parallel_calls.push_back("data " + std::to_string(*static_cast<unsigned char *>(argument)));
    return 0;
}

class PortTest : public testing::Test {
  protected:
    void SetUp() override {
        trigger_port_calls = real_trigger_port_calls();
        trigger_port_calls.sleep_until = gated_sleep;
        gate.deadlines.clear();
        gate.let_through = 0;
        gate.open_gate = false;
        parallel_calls.clear();
        char name[256];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slave_path = name;
        strcpy(dir, "/tmp/trigger_port_XXXXXX");
        ASSERT_NE(mkdtemp(dir), nullptr);
        chmod(dir, 0755); // an ordinary user may reach the files inside
    }
    void TearDown() override {
        {
            std::lock_guard<std::mutex> held(gate.lock);
            gate.open_gate = true;
            gate.changed.notify_all();
        }
        close_trigger_port();
        if (master >= 0)
            close(master);
        close(slave);
        system((std::string("rm -rf ") + dir).c_str());
    }

    TriggerPort serial() const { return TriggerPort{TriggerPortKind::serial, slave_path, 115200}; }

    // A plain file in the test's folder, `mode` its permissions.
    std::string plain_file(const char *name, mode_t mode = 0644) const {
        const std::string path = std::string(dir) + "/" + name;
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY, mode);
        close(fd);
        chmod(path.c_str(), mode);
        return path;
    }

    // Every byte the master side has to read now.
    std::vector<int> arrived() const { return pty_bytes_arrived(master); }

    int master = -1, slave = -1;
    std::string slave_path;
    char dir[64];
};

using Bytes = std::vector<int>;

// 10 and 13 are the bytes a terminal in its default mode changes (10 to 13 10 on output);
// 255 and 0x11/0x13 (XON/XOFF) the ones a cooked or flow-controlled line would eat.
TEST_F(PortTest, SerialCodesArriveAsSingleRawBytesEachFollowedByItsZero) {
    ASSERT_EQ(open_trigger_port(serial(), 10), "");
    const int codes[] = {10, 13, 255, 17, 19, 3, 1};
    size_t sleeps = 0;
    for (int code : codes) {
        const TriggerWrite write = send_trigger(code);
        EXPECT_EQ(write.status, TriggerStatus::sent) << code;
        EXPECT_FALSE(write.cut_previous) << code;
        await_sleeps(++sleeps);
        let_sleeps_end(sleeps);
        EXPECT_EQ(gate.deadlines.back(), write.written_ns + 10 * MS)
            << "reset timed from the write";
        // the 0 is written once the sleep ends, before the next code
        const Bytes got = arrived();
        EXPECT_EQ(got, (Bytes{code, 0})) << code;
    }
    close_trigger_port();
    EXPECT_EQ(arrived(), Bytes{}) << "nothing more at the close: the lines were at 0";
}

// The second code comes while the first is on the lines: a 0 goes first, so two equal
// codes in a row arrive as two; the reset thread's wake-up for the cut pulse writes
// nothing, and the second pulse gets its own full length.
TEST_F(PortTest, ACodeDueDuringAPulseFirstEndsItWithAZero) {
    ASSERT_EQ(open_trigger_port(serial(), 10), "");
    const TriggerWrite first = send_trigger(7);
    await_sleeps(1);
    const TriggerWrite second = send_trigger(7);
    EXPECT_FALSE(first.cut_previous);
    EXPECT_TRUE(second.cut_previous);
    EXPECT_EQ(arrived(), (Bytes{7, 0, 7}));
    let_sleeps_end(1); // the first pulse's deadline: already ended by the second code
    await_sleeps(2);
    EXPECT_EQ(gate.deadlines[1], second.written_ns + 10 * MS);
    EXPECT_EQ(arrived(), Bytes{}) << "no 0 for the pulse that was already cut";
    let_sleeps_end(2);
    close_trigger_port();
    EXPECT_EQ(arrived(), Bytes{0});
}

// TriggerPulse 0: the box resets itself, so the program writes codes only.
TEST_F(PortTest, WithoutAPulseNoZeroIsEverWritten) {
    ASSERT_EQ(open_trigger_port(serial(), 0), "");
    send_trigger(5);
    send_trigger(5);
    end_trigger_run(60);
    EXPECT_EQ(arrived(), (Bytes{5, 5, 60}));
    EXPECT_TRUE(gate.deadlines.empty());
}

// The run's end sends run_end and waits for its pulse's 0 before the port closes; a run
// stopped before its first code sends nothing at all.
TEST_F(PortTest, RunEndIsSentOnlyAfterACodeAndLeavesTheLinesAtZero) {
    ASSERT_EQ(open_trigger_port(serial(), 10), "");
    end_trigger_run(60);
    EXPECT_EQ(arrived(), Bytes{});
    EXPECT_FALSE(trigger_port_open());

    ASSERT_EQ(open_trigger_port(serial(), 10), "");
    gate.open_gate = true;
    send_trigger(20);
    end_trigger_run(60);
    EXPECT_EQ(arrived(), (Bytes{20, 0, 60, 0}));
}

// The box unplugged mid-run (here: the master side closed): each code is marked failed,
// standard error hears of it once, and later codes are still tried.
TEST_F(PortTest, AFailedWriteIsMarkedAndSaidOnce) {
    ASSERT_EQ(open_trigger_port(serial(), 10), "");
    gate.open_gate = true;
    EXPECT_EQ(send_trigger(20).status, TriggerStatus::sent);
    EXPECT_EQ(arrived(), (Bytes{20, 0})); // its pulse over before the box goes
    close(master);
    master = -1;
    testing::internal::CaptureStderr();
    const TriggerWrite lost = send_trigger(21);
    const TriggerWrite lost_too = send_trigger(30);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lost.status, TriggerStatus::failed);
    EXPECT_EQ(lost.written_ns, 0);
    EXPECT_EQ(lost_too.status, TriggerStatus::failed);
    EXPECT_EQ(said.find("torvex: trigger code 21 could not be written to " + slave_path), 0u)
        << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "said once: " << said;
    EXPECT_GE(trigger_write_failures(), 2);
}

// The dry run opens nothing, and still decides, times and pulses every code.
TEST_F(PortTest, DryRunLogsEveryCodeAndOpensNothing) {
    const int before = open("/dev/null", O_RDONLY);
    close(before);
    ASSERT_EQ(open_trigger_port(TriggerPort{TriggerPortKind::log, "", 0}, 10), "");
    const int after = open("/dev/null", O_RDONLY);
    close(after);
    EXPECT_EQ(after, before) << "no descriptor taken";
    const TriggerWrite first = send_trigger(20);
    await_sleeps(1);
    const TriggerWrite second = send_trigger(20);
    EXPECT_EQ(first.status, TriggerStatus::logged);
    EXPECT_GT(first.written_ns, 0);
    EXPECT_TRUE(second.cut_previous);
    EXPECT_EQ(arrived(), Bytes{});
}

TEST_F(PortTest, ParallelPortIsClaimedZeroedPulsedAndReleased) {
    trigger_port_calls.ioctl = parallel_ioctl;
    gate.open_gate = true;
    ASSERT_EQ(
        open_trigger_port(TriggerPort{TriggerPortKind::parallel, plain_file("parport0"), 0}, 10),
        "");
    EXPECT_EQ(parallel_calls, (std::vector<std::string>{"claim", "data 0"}));
    send_trigger(5);
    close_trigger_port();
    EXPECT_EQ(parallel_calls, (std::vector<std::string>{"claim", "data 0", "data 5", "data 0",
                                                        "data 0", "release"}));
}

struct OpenCase {
    const char *name;
    TriggerPortKind kind;
    const char *file; // made in the test's folder with `mode`; null: the path is missing
    mode_t mode;
    const char *said; // the start of what comes after "Trigger port <path> "
};

void PrintTo(const OpenCase &c, std::ostream *os) {
    *os << c.name;
}

class OpenFailure : public PortTest, public testing::WithParamInterface<OpenCase> {};

// Each failure names the device and says what to do; as root the permission cases run
// in a child that has dropped to an ordinary user (root opens anything).
TEST_P(OpenFailure, NamesTheDeviceAndTheReason) {
    const OpenCase &c = GetParam();
    const std::string path = c.file ? plain_file(c.file, c.mode) : std::string(dir) + "/gone";
    const TriggerPort port{c.kind, path, 115200};
    const std::string expected = "Trigger port " + path + " " + c.said;
    if (c.mode != 0 || geteuid() != 0) {
        const std::string problem = open_trigger_port(port, 10);
        EXPECT_EQ(problem.substr(0, expected.size()), expected) << problem;
        EXPECT_FALSE(trigger_port_open());
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const std::string problem = open_trigger_port(port, 10);
        _exit(problem.substr(0, expected.size()) == expected ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << expected;
}

INSTANTIATE_TEST_SUITE_P(
    Devices, OpenFailure,
    testing::Values(
        OpenCase{"serial_missing", TriggerPortKind::serial, nullptr, 0644,
                 "does not exist (is the trigger box plugged in?"},
        OpenCase{"parallel_missing", TriggerPortKind::parallel, nullptr, 0644, "does not exist"},
        OpenCase{"serial_plain_file", TriggerPortKind::serial, "ttyUSB0", 0644,
                 "is not a terminal, so not a serial port"},
        OpenCase{"parallel_plain_file", TriggerPortKind::parallel, "parport0", 0644,
                 "refuses PPCLAIM (Inappropriate ioctl for device): it is not a parallel port"},
        // what would let the user open it: device_access_test
        OpenCase{"serial_no_permission", TriggerPortKind::serial, "ttyS0", 0,
                 "cannot be opened: permission denied; it belongs to "},
        OpenCase{"parallel_no_permission", TriggerPortKind::parallel, "parport1", 0,
                 "cannot be opened: permission denied; it belongs to "}));

// The pseudo-terminal's slave really is raw 8N1 after the open, read back by the test.
TEST_F(PortTest, SerialLineIsLeftRaw8N1WithoutFlowControl) {
    ASSERT_EQ(open_trigger_port(TriggerPort{TriggerPortKind::serial, slave_path, 9600}, 10), "");
    termios mode{};
    ASSERT_EQ(tcgetattr(slave, &mode), 0);
    EXPECT_EQ(mode.c_oflag & OPOST, 0u);
    EXPECT_EQ(mode.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(mode.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(mode.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(cfgetospeed(&mode), static_cast<speed_t>(B9600));
}

} // namespace
