// Real-time scheduling of the probe and the program, and the read-only view of the
// program's memory (see session.h).
#include "rt_probe/session.h"

#include <allegro.h> // KEY_SPACE, the index of the space bar in key[]

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace rt_probe {

bool use_fifo_scheduling(int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return sched_setscheduler(0, SCHED_FIFO, &param) == 0;
}

bool reset_scheduling_on_fork(int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

bool withhold_priority_right() {
    return prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0) == 0;
}

int set_program_priorities(pid_t pid, int main_priority, int helper_priority) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (dir == nullptr)
        return 0;
    int set = 0;
    while (const dirent *entry = readdir(dir)) {
        const pid_t tid = static_cast<pid_t>(atoi(entry->d_name));
        if (tid <= 0)
            continue;
        sched_param param{};
        param.sched_priority = tid == pid ? main_priority : helper_priority;
        set += sched_setscheduler(tid, SCHED_FIFO, &param) == 0 ? 1 : 0;
    }
    closedir(dir);
    return set;
}

// ---------------------------------------------------------------------------------------

// The value of `name` in the output of `nm <options> <file>`, or 0.
static uint64_t symbol_value(const std::string &options, const std::string &file,
                             const std::string &name) {
    const std::string command = "nm " + options + " '" + file + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return 0;
    char line[512];
    uint64_t value = 0;
    while (fgets(line, sizeof line, pipe)) {
        char addr[64], type[8], sym[400];
        if (sscanf(line, "%63s %7s %399s", addr, type, sym) == 3 && name == sym) {
            value = strtoull(addr, nullptr, 16);
            break;
        }
    }
    pclose(pipe);
    return value;
}

// Where the program file is loaded: the start of its mapping at file offset 0 (0 for a
// file that is not position-independent).
static uint64_t load_base(pid_t pid, const std::string &program_path) {
    char header[18] = {};
    std::ifstream elf(program_path, std::ios::binary);
    elf.read(header, sizeof header);
    const bool position_independent = header[16] == 3; // e_type ET_DYN
    if (!position_independent)
        return 0;
    std::error_code ec;
    const std::string wanted = fs::canonical(program_path, ec).string();
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long start = 0, end = 0, offset = 0;
        char perms[8], dev[16];
        unsigned long inode = 0;
        int consumed = 0;
        if (sscanf(line.c_str(), "%llx-%llx %7s %llx %15s %lu %n", &start, &end, perms, &offset,
                   dev, &inode, &consumed) >= 6 &&
            offset == 0 && line.substr(static_cast<size_t>(consumed)) == wanted)
            return start;
    }
    return 0;
}

ProgramMemory::ProgramMemory(pid_t pid, const std::string &program_path) {
    const uint64_t base = load_base(pid, program_path);
    const uint64_t ticks = symbol_value("--defined-only", program_path, "ms_ticks");
    // key[] is Allegro's; a position-independent program refers to it through a copy
    // in its own data, which the dynamic symbol table names.
    const uint64_t key = symbol_value("-D --defined-only", program_path, "key");
    if (ticks == 0 || key == 0)
        return;
    ticks_addr_ = base + ticks;
    key_addr_ = base + key + KEY_SPACE;
    // The key handling's record of the newest space-bar press (a PressRecord: the key,
    // then the moment taken, the server's stamp and the press time, 64 bits each).
    const uint64_t press =
        symbol_value("--defined-only", program_path, "_ZN12_GLOBAL__N_112newest_spaceE");
    press_addr_ = press == 0 ? 0 : base + press;
    fd_ = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
}

ProgramMemory::~ProgramMemory() {
    if (fd_ >= 0)
        close(fd_);
}

std::optional<int32_t> ProgramMemory::ms_ticks() const {
    int32_t v;
    if (!available() ||
        pread(fd_, &v, sizeof v, static_cast<off_t>(ticks_addr_)) != static_cast<ssize_t>(sizeof v))
        return std::nullopt;
    return v;
}

std::optional<bool> ProgramMemory::space_down() const {
    char v;
    if (!available() || pread(fd_, &v, 1, static_cast<off_t>(key_addr_)) != 1)
        return std::nullopt;
    return v != 0;
}

std::optional<ProgramPress> ProgramMemory::newest_space_press() const {
    int64_t record[4];
    if (!available() || press_addr_ == 0 ||
        pread(fd_, record, sizeof record, static_cast<off_t>(press_addr_)) !=
            static_cast<ssize_t>(sizeof record) ||
        static_cast<int32_t>(record[0]) != KEY_SPACE)
        return std::nullopt;
    return ProgramPress{record[1], record[2], record[3]};
}

} // namespace rt_probe
