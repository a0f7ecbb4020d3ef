// The probe's surroundings: Xvfb, the scratch directory with the stand-in xmessage,
// the program's process and the read-only view of its memory (see session.h).
#include "rt_probe/session.h"

#include <allegro.h> // KEY_SPACE, the index of the space bar in key[]

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "timing_common/timing.h"

namespace fs = std::filesystem;

namespace rt_probe {

// ---------------------------------------------------------------------------------------

XServer::XServer(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd_text = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlive a probe that was killed
        close(fds[0]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (pid_ < 0 || number.empty()) {
        if (pid_ > 0)
            kill(pid_, SIGKILL);
        throw std::runtime_error("Xvfb did not start (is it installed?)");
    }
    display_ = ":" + number;
}

XServer::~XServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// ---------------------------------------------------------------------------------------

static void write_text(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

ScratchDir::ScratchDir(const std::string &program, const std::string &assets_dir,
                       const std::string &config_text, bool keep)
    : keep_(keep) {
    char templ[] = "/tmp/rt_probe.XXXXXX";
    if (mkdtemp(templ) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    root_ = templ;
    fs::create_directories(work());
    fs::create_directories(bin());
    fs::copy_file(program, work() + "/torvex");
    fs::permissions(work() + "/torvex", fs::perms::owner_all, fs::perm_options::add);
    for (const char *name :
         {"S1.pcx", "S2.pcx", "S3.pcx", "S4.pcx", "S5.pcx", "S6.pcx", "reward.wav", "punish.wav"})
        fs::copy_file(assets_dir + "/" + name, work() + "/" + name);
    write_text(work() + "/torvex.cfg", config_text);
    // Allegro shows allegro_message through `xmessage -buttons OK:101 -default OK
    // -center <text>`; the stand-in keeps the text and answers OK.
    write_text(bin() + "/xmessage", "#!/bin/sh\n"
                                    "for text; do :; done\n"
                                    "printf '%s\\n' \"$text\" >> \"" +
                                        root_ +
                                        "/messages.txt\"\n"
                                        "exit 101\n");
    fs::permissions(bin() + "/xmessage", fs::perms::owner_all, fs::perm_options::add);
}

ScratchDir::~ScratchDir() {
    if (keep_) {
        fprintf(stderr, "rt_probe: scratch directory kept: %s\n", root_.c_str());
        return;
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::string ScratchDir::messages() const {
    std::ifstream in(root_ + "/messages.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---------------------------------------------------------------------------------------

Program::Program(const std::string &work_dir, const std::string &bin_dir,
                 const std::string &display) {
    const std::string path = bin_dir + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    const std::string out = work_dir + "/../program.out";
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setpgid(0, 0);
        if (chdir(work_dir.c_str()) != 0)
            _exit(127);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("PATH", path.c_str(), 1);
        const int null = open("/dev/null", O_RDONLY);
        const int log = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, 0);
        dup2(log, 1);
        dup2(log, 2);
        execl("./torvex", "torvex", static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    setpgid(pid_, pid_);
}

Program::~Program() {
    if (!ended_ && pid_ > 0) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool Program::running() {
    if (ended_)
        return false;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_)
        ended_ = true;
    return !ended_;
}

bool Program::wait(int timeout_ms) {
    const int64_t give_up = timing::now_ns() + static_cast<int64_t>(timeout_ms) * 1000000;
    while (running()) {
        if (timing::now_ns() > give_up) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            ended_ = true;
            return false;
        }
        timing::sleep_ns(20000000);
    }
    return true;
}

// ---------------------------------------------------------------------------------------

bool use_fifo_scheduling(int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return sched_setscheduler(0, SCHED_FIFO, &param) == 0;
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

} // namespace rt_probe
