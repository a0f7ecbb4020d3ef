// Scheduling priority and memory locking (see scheduling.h). At a real-time priority
// a thread that polls without pause keeps every ordinary process off its processor,
// the X server among them; the pause between polls lets the server run.
#include "common/scheduling.h"

#include <dirent.h>
#include <sched.h>
#include <sys/capability.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int MAIN_THREAD_PRIORITY = 10;    // SCHED_FIFO, the polling thread
constexpr int LIBRARY_THREAD_PRIORITY = 11; // SCHED_FIFO, Allegro's timer and input threads
constexpr int RAISED_NICE = -10;            // when only a nice value may be raised
constexpr long POLL_PAUSE_NS = 100000;      // the pause of pause_between_polls

enum Priority { PRIORITY_NORMAL, PRIORITY_NICE, PRIORITY_REALTIME };

// What the standard error line says for each outcome.
// priority            text
const char *const PRIORITY_TEXTS[] = {
    /* PRIORITY_NORMAL */ "normal (no right to raise it)",
    /* PRIORITY_NICE */ "nice -10 (no right to a real-time policy)",
    /* PRIORITY_REALTIME */ "SCHED_FIFO 10, the library's threads 11",
};

Priority priority = PRIORITY_NORMAL;
char obtained[128] = ""; // the standard error line's text after "scheduling priority "

// Calls `set` with the id of every thread of the process but the calling one.
template <typename Set> void for_each_other_thread(Set set) {
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return;
    const pid_t self = gettid();
    while (const dirent *entry = readdir(tasks)) {
        const pid_t tid = static_cast<pid_t>(atoi(entry->d_name));
        if (tid > 0 && tid != self)
            set(tid);
    }
    closedir(tasks);
}

// SCHED_FIFO at `level` for thread `tid` (0: the calling one); children started with
// fork (the message box's program) get the normal policy back.
bool set_fifo(pid_t tid, int level) {
    sched_param param{};
    param.sched_priority = level;
    return sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

// The calling thread at MAIN_THREAD_PRIORITY and the others one above it, so that the
// library's threads preempt the polling loop; at the main thread's level where a limit
// on real-time priorities allows no more. False when the calling thread was refused.
bool raise_to_realtime() {
    if (!set_fifo(0, MAIN_THREAD_PRIORITY))
        return false;
    for_each_other_thread([](pid_t tid) {
        if (!set_fifo(tid, LIBRARY_THREAD_PRIORITY))
            set_fifo(tid, MAIN_THREAD_PRIORITY);
    });
    return true;
}

// Every thread at RAISED_NICE; children started with fork get nice 0 back. False when
// the calling thread was refused.
bool raise_nice() {
    sched_param param{};
    sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &param);
    if (setpriority(PRIO_PROCESS, 0, RAISED_NICE) != 0)
        return false;
    for_each_other_thread([](pid_t tid) { setpriority(PRIO_PROCESS, tid, RAISED_NICE); });
    return true;
}

// True when the process may lock memory beyond RLIMIT_MEMLOCK.
bool may_lock_without_limit() {
    cap_t caps = cap_get_proc();
    if (caps == nullptr)
        return false;
    cap_flag_value_t value = CAP_CLEAR;
    cap_get_flag(caps, CAP_IPC_LOCK, CAP_EFFECTIVE, &value);
    cap_free(caps);
    return value == CAP_SET;
}

// Locks every page now mapped and every page mapped later, so that none is faulted in
// during a response window. Only where no limit applies: under a finite limit a later
// allocation past it would fail.
bool lock_memory() {
    rlimit limit{};
    const bool unlimited =
        getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
    if (!unlimited && !may_lock_without_limit())
        return false;
    return mlockall(MCL_CURRENT | MCL_FUTURE) == 0;
}

} // namespace

void raise_priority() {
    priority = raise_to_realtime() ? PRIORITY_REALTIME
               : raise_nice()      ? PRIORITY_NICE
                                   : PRIORITY_NORMAL;
    const bool locked = lock_memory();
    snprintf(obtained, sizeof obtained, "%s; memory %s", PRIORITY_TEXTS[priority],
             locked ? "locked" : "not locked");
    fprintf(stderr, "torvex: scheduling priority %s\n", obtained);
}

const char *priority_obtained() {
    return obtained;
}

void pause_between_polls() {
    if (priority == PRIORITY_NORMAL)
        return;
    const timespec pause{0, POLL_PAUSE_NS};
    nanosleep(&pause, nullptr);
}
