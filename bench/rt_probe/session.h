// The probe's surroundings: a private Xvfb server, a scratch directory that holds the
// program's working directory and a stand-in `xmessage`, the program's process, and a
// read-only view of two of the program's variables (through /proc/<pid>/mem) for the
// break-down of the delays.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace rt_probe {

// Xvfb on a display number it picks itself (-displayfd). Throws std::runtime_error
// when it cannot be started. The destructor stops it.
class XServer {
  public:
    XServer(int width, int height);
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    const std::string &display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// A fresh directory under /tmp: work/ is the program's working directory (program,
// assets and configuration copied in), bin/xmessage is the stand-in that records each
// message box text (its last argument) in messages.txt and answers OK at once.
// Removed by the destructor unless `keep`.
class ScratchDir {
  public:
    ScratchDir(const std::string &program, const std::string &assets_dir,
               const std::string &config_text, bool keep);
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &root() const { return root_; }
    std::string work() const { return root_ + "/work"; }
    std::string bin() const { return root_ + "/bin"; }
    std::string messages() const; // what the stand-in xmessage recorded

  private:
    std::string root_;
    bool keep_;
};

// The program, started as ./torvex in `work_dir` with DISPLAY set and `bin_dir` first
// on PATH, in its own process group, output to files beside the working directory.
class Program {
  public:
    Program(const std::string &work_dir, const std::string &bin_dir, const std::string &display);
    ~Program(); // kills the process group if still running
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits up to `timeout_ms` for the end; returns false (and kills it) on timeout.
    bool wait(int timeout_ms);

  private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

// Real-time scheduling, for runs that stand in for a machine the experiment has to
// itself. Puts the calling process under SCHED_FIFO at `priority` (processes forked
// afterwards inherit it); returns false without the privilege.
bool use_fifo_scheduling(int priority);
// Puts the program's main thread (its polling loops) at `main_priority` and every
// other thread of it (Allegro's timer, input and sound threads) at `helper_priority`,
// so the 1 ms timer preempts the polling loop. Returns the number of threads set.
int set_program_priorities(pid_t pid, int main_priority, int helper_priority);

// Reads the program's `ms_ticks` and `key[KEY_SPACE]` from its memory. Only a
// diagnostic: the probe's headline figures come from the screen, the keys it presses
// and the data file.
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

  private:
    int fd_ = -1;
    uint64_t ticks_addr_ = 0, key_addr_ = 0;
};

} // namespace rt_probe
