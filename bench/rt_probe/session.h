// What the probe does to the program's process beyond xdrive's run of it: real-time
// scheduling of its threads, and a read-only view of two of its variables (through
// /proc/<pid>/mem) for the break-down of the delays.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace rt_probe {

// Real-time scheduling, for runs that stand in for a machine the experiment has to
// itself. Puts the calling process under SCHED_FIFO at `priority` (processes forked
// afterwards inherit it); returns false without the privilege.
bool use_fifo_scheduling(int priority);
// Keeps the calling process's SCHED_FIFO `priority` but gives processes forked from now
// on the normal policy (SCHED_RESET_ON_FORK): the program then starts as a lab starts it,
// and raises itself or not. Returns false without the privilege.
bool reset_scheduling_on_fork(int priority);
// Drops CAP_SYS_NICE from the capabilities programs started from now on may hold (the
// bounding set), so that the program stays at the normal priority even when started by
// root; the probe keeps the policy it has already set. Returns false without the right.
bool withhold_priority_right();

// Puts the program's main thread (its polling loops) at `main_priority` and every
// other thread of it (Allegro's timer, input and sound threads) at `helper_priority`,
// so the 1 ms timer preempts the polling loop. Returns the number of threads set.
int set_program_priorities(pid_t pid, int main_priority, int helper_priority);

// The program's record of its latest press of the space bar: when its input handling
// took the event, the server's stamp and the press time its rule gave (CLOCK_MONOTONIC).
struct ProgramPress {
    int64_t seen_ns = 0, stamp_ms = -1, time_ns = 0;
};

// Reads the program's `ms_ticks`, `key[KEY_SPACE]` and its latest space-bar press from
// its memory. Only a diagnostic: the probe's headline figures come from the screen, the
// keys it presses and the data file.
class ProgramMemory {
  public:
    // Finds both variables through the program file's symbol tables and the process's
    // memory map; available() is false when that fails.
    ProgramMemory(pid_t pid, const std::string &program_path);
    ~ProgramMemory();
    ProgramMemory(const ProgramMemory &) = delete;
    ProgramMemory &operator=(const ProgramMemory &) = delete;

    bool available() const { return fd_ >= 0 && ticks_addr_ != 0 && key_addr_ != 0; }
    std::optional<int32_t> ms_ticks() const;
    std::optional<bool> space_down() const;
    // Nothing when the program file names no such record (or it cannot be read).
    std::optional<ProgramPress> newest_space_press() const;

  private:
    int fd_ = -1;
    uint64_t ticks_addr_ = 0, key_addr_ = 0, press_addr_ = 0;
};

} // namespace rt_probe
