// The trigger port over a run's life: a serial line another program left cooked and
// flow-controlled is made raw, a code outside 1..255 writes nothing, the failure count
// and the one message about it start again with each open, and the close leaves the
// last pulse to the reset thread. The parallel port's ioctls are stood in (each write
// noted with the thread that made it) and the reset thread's sleep is a gate.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/trigger_port.h"

namespace {

// The reset thread's sleep: it waits until the test opens the gate, and says which
// thread it runs on.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    int sleeps = 0;
    bool open = false;
    std::thread::id sleeper;
};
Gate gate;

void gated_sleep(int64_t) {
    std::unique_lock<std::mutex> held(gate.lock);
    ++gate.sleeps;
    gate.sleeper = std::this_thread::get_id();
    gate.changed.notify_all();
    gate.changed.wait(held, [] { return gate.open; });
}

void await_sleep() {
    std::unique_lock<std::mutex> held(gate.lock);
    ASSERT_TRUE(
        gate.changed.wait_for(held, std::chrono::seconds(5), [] { return gate.sleeps > 0; }));
}

void open_gate() {
    std::lock_guard<std::mutex> held(gate.lock);
    gate.open = true;
    gate.changed.notify_all();
}

// The parallel port's data writes as "5" or "0 by the reset thread"; a nonzero code fails
// with EIO while `codes_fail` is set.
std::mutex writes_lock;
std::condition_variable writes_changed;
std::vector<std::string> writes;
bool codes_fail = false;

int parallel_ioctl(int, unsigned long request, void *argument) {
    if (request != PPWDATA)
        return 0;
    const int value = *static_cast<unsigned char *>(argument);
    if (value != 0 && codes_fail) {
        errno = EIO;
        return -1;
    }
    std::lock_guard<std::mutex> held(writes_lock);
    const bool by_resetter = std::this_thread::get_id() == gate.sleeper;
    writes.push_back(std::to_string(value) + (by_resetter ? " by the reset thread" : ""));
    writes_changed.notify_all();
    return 0;
}

class PortLife : public testing::Test {
  protected:
    void SetUp() override {
        trigger_port_calls = real_trigger_port_calls();
        trigger_port_calls.sleep_until = gated_sleep;
        trigger_port_calls.ioctl = parallel_ioctl;
        gate.sleeps = 0;
        gate.open = false;
        gate.sleeper = std::thread::id();
        writes.clear();
        codes_fail = false;
        strcpy(dir, "/tmp/trigger_life_XXXXXX");
        ASSERT_NE(mkdtemp(dir), nullptr);
        parport = std::string(dir) + "/parport0";
        close(open(parport.c_str(), O_CREAT | O_WRONLY, 0644));
    }
    void TearDown() override {
        open_gate();
        close_trigger_port();
        system((std::string("rm -rf ") + dir).c_str());
    }
    TriggerPort parallel() const { return TriggerPort{TriggerPortKind::parallel, parport, 0}; }

    std::vector<std::string> written() {
        std::lock_guard<std::mutex> held(writes_lock);
        return writes;
    }

    char dir[64];
    std::string parport;
};

using Writes = std::vector<std::string>;

// Codes are 1..255: 0 (an event switched off), negatives and 256 and above write nothing,
// start no pulse and do not count as a code sent, so the run's end sends no run_end.
TEST_F(PortLife, ACodeOutside1To255WritesNothingAndIsNoCodeSent) {
    open_gate(); // a pulse begun by mistake ends at once, so the close cannot hang on it
    ASSERT_EQ(open_trigger_port(parallel(), 10), "");
    for (int code : {0, -1, 256, 300}) {
        const TriggerWrite write = send_trigger(code);
        EXPECT_EQ(write.status, TriggerStatus::none) << code;
        EXPECT_EQ(write.code, 0) << code;
    }
    end_trigger_run(60);
    EXPECT_EQ(written(), (Writes{"0", "0"})) << "only the zero at the claim and at the close";
    EXPECT_EQ(gate.sleeps, 0) << "no pulse began";
}

// Each open is a new run: its failures are counted from 0 and its first failure is said
// again, though the run before said one.
TEST_F(PortLife, FailuresAreCountedAndSaidAfreshForEachOpen) {
    codes_fail = true;
    open_gate();
    ASSERT_EQ(open_trigger_port(parallel(), 10), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(send_trigger(5).status, TriggerStatus::failed);
    EXPECT_EQ(send_trigger(6).status, TriggerStatus::failed);
    EXPECT_EQ(send_trigger(7).status, TriggerStatus::failed);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(trigger_write_failures(), 3);
    EXPECT_EQ(said.find("torvex: trigger code 5 could not be written to " + parport), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "said once: " << said;
    close_trigger_port();

    ASSERT_EQ(open_trigger_port(parallel(), 10), "");
    EXPECT_EQ(trigger_write_failures(), 0) << "a new open counts from 0";
    testing::internal::CaptureStderr();
    EXPECT_EQ(send_trigger(8).status, TriggerStatus::failed);
    said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(trigger_write_failures(), 1);
    EXPECT_EQ(said.find("torvex: trigger code 8 could not be written"), 0u)
        << "the new run's first failure is said: " << said;
}

// Closing while a code is on the lines waits for its pulse: the 0 that ends it comes from
// the reset thread at its deadline, not from the close cutting the pulse short. The only
// real wait of these tests: 0.2 s in which a wrong close would have written its 0.
TEST_F(PortLife, CloseLeavesTheLastPulseItsFullLength) {
    ASSERT_EQ(open_trigger_port(parallel(), 10), "");
    ASSERT_EQ(send_trigger(60).status, TriggerStatus::sent);
    await_sleep();
    std::thread closer(close_trigger_port);
    {
        // A close that cut the pulse short would write its 0 now; give it the time to.
        std::unique_lock<std::mutex> held(writes_lock);
        writes_changed.wait_for(held, std::chrono::milliseconds(200),
                                [] { return writes.size() > 2; });
    }
    open_gate();
    closer.join();
    EXPECT_FALSE(trigger_port_open());
    EXPECT_EQ(written(), (Writes{"0", "60", "0 by the reset thread", "0"}));
}

// Another program (a terminal, a previous box's tool) may leave the line cooked, with
// flow control, two stop bits and modem control on; the open makes it raw 8N1 again,
// with the modem lines ignored, so a box without carrier detect still takes the bytes.
TEST(SerialMode, ALineLeftCookedAndFlowControlledIsMadeRaw8N1) {
    trigger_port_calls = real_trigger_port_calls();
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios dirty{};
    ASSERT_EQ(tcgetattr(slave, &dirty), 0);
    dirty.c_cflag |= CRTSCTS | CSTOPB | HUPCL;
    dirty.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
    dirty.c_iflag |= IXON | IXOFF | IXANY | ICRNL | ISTRIP;
    dirty.c_oflag |= OPOST | ONLCR;
    dirty.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &dirty), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_NE(before.c_cflag & CRTSCTS, 0u) << "the pseudo-terminal keeps flow control";
    ASSERT_EQ(before.c_cflag & CLOCAL, 0u) << "the pseudo-terminal keeps modem control";

    ASSERT_EQ(open_trigger_port(TriggerPort{TriggerPortKind::serial, name, 57600}, 0), "");
    termios mode{};
    ASSERT_EQ(tcgetattr(slave, &mode), 0);
    EXPECT_EQ(mode.c_cflag & (CRTSCTS | CSTOPB | PARENB), 0u);
    EXPECT_EQ(mode.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(mode.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(mode.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(mode.c_oflag & OPOST, 0u);
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(cfgetospeed(&mode), static_cast<speed_t>(B57600));
    close_trigger_port();
    close(master);
    close(slave);
}

} // namespace
