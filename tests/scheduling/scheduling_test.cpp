// raise_priority's order of fallbacks (SCHED_FIFO, then nice -10, then the normal
// priority), its one line on standard error, when it locks memory, and the pause that
// polling loops take only at a raised priority. The system calls below replace libc's
// and libcap's at link time, so no test needs or changes real rights.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/capability.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <ctime>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/scheduling.h"

namespace {

// What the stand-ins grant, and what they were asked.
struct System {
    bool fifo_allowed = false;
    int fifo_limit = 99; // the highest SCHED_FIFO level granted (an rtprio limit)
    bool nice_allowed = false;
    bool memlock_unlimited = false;
    bool has_ipc_lock = false;
    std::vector<int> fifo_levels;    // sched_priority of every SCHED_FIFO request
    std::vector<int> nice_values;    // every setpriority request
    bool reset_on_fork_asked = true; // every request carried SCHED_RESET_ON_FORK
    int mlockall_calls = 0;
    int sleeps = 0;
} sys;

} // namespace

extern "C" {
int sched_setscheduler(pid_t, int policy, const sched_param *param) noexcept {
    sys.reset_on_fork_asked &= (policy & SCHED_RESET_ON_FORK) != 0;
    if ((policy & ~SCHED_RESET_ON_FORK) != SCHED_FIFO)
        return 0;
    sys.fifo_levels.push_back(param->sched_priority);
    return sys.fifo_allowed && param->sched_priority <= sys.fifo_limit ? 0 : -1;
}
int setpriority(__priority_which_t, id_t, int value) noexcept {
    sys.nice_values.push_back(value);
    return sys.nice_allowed ? 0 : -1;
}
int getrlimit(__rlimit_resource_t, rlimit *limit) noexcept {
    limit->rlim_cur = limit->rlim_max = sys.memlock_unlimited ? RLIM_INFINITY : 8 << 20;
    return 0;
}
int mlockall(int) noexcept {
    ++sys.mlockall_calls;
    return 0;
}
int nanosleep(const timespec *, timespec *) {
    ++sys.sleeps;
    return 0;
}
cap_t cap_get_proc(void) {
    static int token;
    return reinterpret_cast<cap_t>(&token);
}
int cap_get_flag(cap_t, cap_value_t, cap_flag_t, cap_flag_value_t *value) {
    *value = sys.has_ipc_lock ? CAP_SET : CAP_CLEAR;
    return 0;
}
int cap_free(void *) {
    return 0;
}
}

namespace {

struct Case {
    const char *name;
    bool fifo, nice, unlimited, ipc_lock;
    const char *line; // what standard error says
    bool pauses;      // whether polling loops pause afterwards
    bool nice_tried;  // whether nice -10 was asked for
};

class RaisePriority : public ::testing::TestWithParam<Case> {};

// Runs raise_priority with the system granting what `c` says; returns its stderr.
std::string raise_with(const Case &c) {
    sys = System{};
    sys.fifo_allowed = c.fifo;
    sys.nice_allowed = c.nice;
    sys.memlock_unlimited = c.unlimited;
    sys.has_ipc_lock = c.ipc_lock;
    testing::internal::CaptureStderr();
    raise_priority();
    return testing::internal::GetCapturedStderr();
}

TEST_P(RaisePriority, FallsBackInOrderAndSaysWhatItGot) {
    const Case &c = GetParam();
    EXPECT_EQ(raise_with(c), c.line);
    ASSERT_FALSE(sys.fifo_levels.empty());
    EXPECT_EQ(sys.fifo_levels.front(), 10); // the calling (polling) thread first
    EXPECT_TRUE(sys.reset_on_fork_asked);   // the message box's program never inherits it
    EXPECT_EQ(!sys.nice_values.empty(), c.nice_tried);
    for (int value : sys.nice_values)
        EXPECT_EQ(value, -10);
    EXPECT_EQ(sys.mlockall_calls, c.unlimited || c.ipc_lock ? 1 : 0);

    pause_between_polls();
    EXPECT_EQ(sys.sleeps, c.pauses ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rights, RaisePriority,
    ::testing::Values(
        Case{"realtime", true, true, true, false,
             "torvex: scheduling priority SCHED_FIFO 10, the library's threads 11; memory "
             "locked\n",
             true, false},
        Case{"nice_only", false, true, false, true,
             "torvex: scheduling priority nice -10 (no right to a real-time policy); memory "
             "locked\n",
             true, true},
        Case{"no_right", false, false, false, false,
             "torvex: scheduling priority normal (no right to raise it); memory not locked\n",
             false, true},
        Case{"realtime_memlock_limited", true, false, false, false,
             "torvex: scheduling priority SCHED_FIFO 10, the library's threads 11; memory "
             "not locked\n",
             true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A second call after a refused raise must not keep the earlier outcome's pause: the
// polling loops would otherwise sleep at the normal priority.
TEST(RaisePriorityAgain, ForgetsAnEarlierOutcome) {
    raise_with(Case{"", true, false, false, false, "", true, false});
    raise_with(Case{"", false, false, false, false, "", false, true});
    pause_between_polls();
    EXPECT_EQ(sys.sleeps, 0);
}

// An rtprio limit of 10: the library's threads are asked for 11, refused, and put at
// 10 beside the polling thread rather than left at the normal policy.
TEST(RaisePriorityLimited, LibraryThreadsFallBackToTheMainThreadsLevel) {
    std::promise<void> done;
    std::thread library_thread([&] { done.get_future().wait(); });
    sys = System{};
    sys.fifo_allowed = true;
    sys.fifo_limit = 10;
    testing::internal::CaptureStderr();
    raise_priority();
    std::string line = testing::internal::GetCapturedStderr();
    done.set_value();
    library_thread.join();
    EXPECT_EQ(sys.fifo_levels, (std::vector<int>{10, 11, 10}));
    EXPECT_EQ(line.rfind("torvex: scheduling priority SCHED_FIFO 10", 0), 0u) << line;
}

} // namespace
