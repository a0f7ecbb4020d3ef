// xdrive: the private X server, the program's working directory and run, XTEST input
// and screen read-back (see xdrive.h for the contracts).
#include "xdrive/xdrive.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace xdrive {

// Checks the condition before looking at the deadline, so a condition that is already true
// succeeds even with a zero timeout, and a condition is always tried once more after the last
// sleep. The total wait can exceed `timeout` by up to one poll interval plus one evaluation.
bool wait_until(const std::function<bool()> &condition, milliseconds timeout, milliseconds poll) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(poll);
    }
}

// A missing or unreadable file gives an empty string rather than an exception; messages(),
// opened_paths() and the stdout and stderr readers rely on this before the program has written
// anything.
static std::string read_whole_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates any earlier content; the stream state is checked after the write, so a failed open or
// a failed write both throw.
static void write_whole_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// ---------------------------------------------------------------------------------------
// VirtualDisplay

// Windows of the program may be destroyed between the harness finding and reading them;
// Xlib's default handler would end the test process for that.
static int record_x_error(Display *, XErrorEvent *) {
    // Returning lets Xlib carry on, and the failing request reports failure through its return
    // value, which callers such as largest_viewable_child and program_window check.
    return 0;
}

// Waits up to `timeout` for `fd` to become readable; false on timeout.
static bool wait_readable(int fd, milliseconds timeout) {
    // `poll` also returns a positive count when the write end is closed (POLLHUP), so true here
    // can mean end of file; the following read then returns 0. After EINTR the full timeout starts
    // again.
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (n >= 0)
            return n > 0;
        if (errno != EINTR)
            return false;
    }
}

// Asks politely first, polling for the exit every 5 ms during `grace`; a process still there gets
// SIGKILL and a blocking waitpid, so it is always reaped. The `pid <= 0` guard matters because
// kill(0) or kill(-1) would signal the harness's own process group or every process.
static void stop_process(pid_t pid, milliseconds grace) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    bool gone =
        wait_until([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, grace, milliseconds(5));
    if (!gone) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// Forks Xvfb, learns its display number through a pipe, then opens the Xlib connection; on any
// failure the server is stopped before throwing, so a failed constructor leaves no process behind.
VirtualDisplay::VirtualDisplay(int width, int height, milliseconds ready_timeout)
    : width_(width), height_(height) {
    // Xvfb picks a free display number itself and writes it to this pipe once it
    // accepts connections; its lock files keep parallel servers apart.
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        throw std::runtime_error("pipe failed");
    // For example, 800 x 600 gives "800x600x24", a 24-bit true-colour screen.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd_text = std::to_string(pipe_fds[1]);
    server_ = fork();
    if (server_ < 0)
        throw std::runtime_error("fork failed");
    if (server_ == 0) {
        // If the test process dies, the kernel sends Xvfb SIGTERM, so servers are not left
        // running.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(pipe_fds[0]);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        // The pipe is created without close-on-exec, so the write end survives exec and
        // `-displayfd` can name it by number; `-nolisten tcp` leaves only local connections.
        execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", static_cast<char *>(nullptr));
        // An exec failure ends the child without writing to the pipe; the parent then sees end of
        // file and reports that Xvfb did not start.
        _exit(127);
    }
    // The parent must drop its copy of the write end, otherwise a child that exits without writing
    // would leave the read below blocked until the deadline instead of seeing end of file.
    close(pipe_fds[1]);
    std::string number;
    const auto deadline = Clock::now() + ready_timeout;
    // Reads a byte at a time until the newline, each wait bounded by the time left; for example,
    // "1\n" yields the display name ":1".
    while (number.empty() || number.back() != '\n') {
        auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        char c;
        if (left.count() <= 0 || !wait_readable(pipe_fds[0], left) || read(pipe_fds[0], &c, 1) != 1)
            break;
        number += c;
    }
    close(pipe_fds[0]);
    // Anything short of a newline-terminated number means the deadline passed, the pipe closed
    // early or a read failed.
    if (number.empty() || number.back() != '\n') {
        stop_process(server_, milliseconds(2000));
        throw std::runtime_error("Xvfb did not start (is it installed?)");
    }
    number.pop_back();
    name_ = ":" + number;
    // The handler is process-wide and is installed before the first connection, so it also covers
    // the Screen and Input objects that share this display.
    XSetErrorHandler(record_x_error);
    // The assignment inside the condition leaves `connection_` set on success; retries every 10 ms
    // with a fresh `ready_timeout`, not what remains of the first one.
    wait_until([&] { return (connection_ = XOpenDisplay(name_.c_str())) != nullptr; },
               ready_timeout, milliseconds(10));
    if (connection_ == nullptr) {
        stop_process(server_, milliseconds(2000));
        throw std::runtime_error("cannot connect to Xvfb on " + name_);
    }
}

// Closes the client connection before stopping the server, so Xlib is not left talking to a dead
// socket.
VirtualDisplay::~VirtualDisplay() {
    if (connection_ != nullptr)
        XCloseDisplay(connection_);
    stop_process(server_, milliseconds(3000));
}

// ---------------------------------------------------------------------------------------
// ProgramFiles and the ELF image

bool ProgramFiles::assets_available() const {
    // The error_code overloads turn a missing or unreadable directory into false instead of an
    // exception; `is_empty` runs only once the path is known to be a directory.
    std::error_code error;
    return fs::is_directory(assets_dir, error) && !fs::is_empty(assets_dir, error);
}

// Assembles the value byte by byte, so the result is little-endian whatever the host order; for
// example, bytes 0x40 0x00 read as uint16_t give 64. Reads past the end throw instead of touching
// memory outside the string.
template <typename T> static T read_le(const std::string &bytes, size_t at) {
    if (at + sizeof(T) > bytes.size())
        throw std::runtime_error("ELF header runs past the file");
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<T>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

// Finds the first byte after everything the ELF headers account for, so anything appended after
// the image (see add_program_without_datafile) is excluded. Byte 4 must be 2 (64-bit class) and
// byte 5 must be 1 (little-endian).
uint64_t elf_image_size(const std::string &path) {
    const std::string bytes = read_whole_file(path);
    if (bytes.size() < 64 ||
        bytes.compare(0, 4,
                      "\x7f"
                      "ELF") != 0 ||
        bytes[4] != 2 || bytes[5] != 1)
        throw std::runtime_error(path + " is not a little-endian 64-bit ELF file");
    // ELF64 header fields.
    const auto phoff = read_le<uint64_t>(bytes, 0x20);
    const auto shoff = read_le<uint64_t>(bytes, 0x28);
    const auto phentsize = read_le<uint16_t>(bytes, 0x36);
    const auto phnum = read_le<uint16_t>(bytes, 0x38);
    const auto shentsize = read_le<uint16_t>(bytes, 0x3A);
    const auto shnum = read_le<uint16_t>(bytes, 0x3C);
    // Starts from the 64-byte ELF header or the end of the section header table, whichever is
    // later; for example, shoff 12288 with 30 entries of 64 bytes gives 14208.
    uint64_t end = std::max<uint64_t>(64, shoff + uint64_t{shnum} * shentsize);
    for (unsigned i = 0; i < phnum; ++i) { // program headers: p_offset, p_filesz
        const size_t at = phoff + size_t{i} * phentsize;
        end = std::max(end,
                       read_le<uint64_t>(bytes, at + 0x08) + read_le<uint64_t>(bytes, at + 0x20));
    }
    // NOBITS sections such as .bss have a size but no bytes in the file; counting them would push
    // `end` past the image into the appended data.
    constexpr uint32_t SHT_NOBITS_TYPE = 8;
    for (unsigned i = 0; i < shnum; ++i) { // section headers: sh_type, sh_offset, sh_size
        const size_t at = shoff + size_t{i} * shentsize;
        if (read_le<uint32_t>(bytes, at + 0x04) == SHT_NOBITS_TYPE)
            continue;
        end = std::max(end,
                       read_le<uint64_t>(bytes, at + 0x18) + read_le<uint64_t>(bytes, at + 0x20));
    }
    // Clamped to the file size, so headers that claim more can never make the later substr ask for
    // bytes that are not there.
    return std::min<uint64_t>(end, bytes.size());
}

// ---------------------------------------------------------------------------------------
// Session

// The stand-in message box: records its last argument, NUL-terminated, and answers OK.
static std::string xmessage_script(const std::string &record_path) {
    // The loop leaves the last argument in `$last`; each message ends with a NUL byte, which
    // messages() splits on, so messages containing newlines survive. The record path is
    // single-quoted because it comes from the mkdtemp directory.
    return "#!/bin/sh\n"
           "# Stand-in for xmessage: records the message (the last argument) and answers OK.\n"
           "for last in \"$@\"; do :; done\n"
           "printf '%s\\000' \"$last\" >> '" +
           record_path +
           "'\n"
           "exit 101\n";
}

// Builds a fresh directory tree per session: `work` is the program's working directory, and
// `harness` holds the replacement `xmessage`, the message record, the output files and the trace
// log.
Session::Session(ProgramFiles files) : files_(std::move(files)) {
    const char *tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/torvex-e2e-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, hence the mutable buffer; the resulting name is
    // unique, so parallel sessions do not share files.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern);
    root_dir_ = pattern;
    work_dir_ = root_dir_ + "/work";
    harness_dir_ = root_dir_ + "/harness";
    fs::create_directories(work_dir_);
    // This `bin` directory is put first on the program's PATH in start(), so this script is found
    // ahead of any installed xmessage.
    fs::create_directories(harness_dir_ + "/bin");
    const std::string stand_in = harness_dir_ + "/bin/xmessage";
    write_whole_file(stand_in, xmessage_script(harness_dir_ + "/messages"));
    // Replaces the permission bits rather than adding to them, giving rwxr--r--, so the script is
    // executable by its owner.
    fs::permissions(stand_in,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// A run that is still going is killed both as a process group (the child made itself a group
// leader) and directly, so the reaper's waitpid returns and the join cannot hang. Setting
// XDRIVE_KEEP leaves the directory for inspection.
Session::~Session() {
    if (reaper_.joinable()) {
        if (!ended_) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
        }
        reaper_.join();
    }
    if (getenv("XDRIVE_KEEP") != nullptr) {
        fprintf(stderr, "xdrive: kept %s\n", root_dir_.c_str());
        return;
    }
    std::error_code ignored;
    fs::remove_all(root_dir_, ignored);
}

void Session::add_program() {
    const std::string target = work_dir_ + "/torvex";
    // The copy always sits in the working directory as `torvex`, where start() runs it; owner
    // read, write and execute are added to the copied bits.
    fs::copy_file(files_.program, target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
}

void Session::link_program() {
    // The link target is made absolute so it still resolves from inside the working directory.
    fs::create_symlink(fs::absolute(files_.program), work_dir_ + "/torvex");
}

void Session::add_program_without_datafile() {
    const std::string bytes = read_whole_file(files_.program);
    const std::string target = work_dir_ + "/torvex";
    // Keeps only the first elf_image_size bytes, dropping whatever follows the ELF image in the
    // file.
    write_whole_file(target, bytes.substr(0, elf_image_size(files_.program)));
    fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
}

void Session::add_assets(const std::vector<std::string> &leave_out) {
    if (!files_.assets_available())
        throw std::runtime_error("no assets in " + files_.assets_dir);
    // Copies only regular files at the top level of the assets directory; names in `leave_out` are
    // compared with each file name exactly.
    for (const auto &entry : fs::directory_iterator(files_.assets_dir)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() ||
            std::find(leave_out.begin(), leave_out.end(), name) != leave_out.end())
            continue;
        fs::copy_file(entry.path(), work_dir_ + "/" + name, fs::copy_options::overwrite_existing);
    }
}

void Session::add_example_config() {
    fs::copy_file(files_.example_config, work_dir_ + "/torvex.cfg",
                  fs::copy_options::overwrite_existing);
}

void Session::write_file(const std::string &name, const std::string &text) {
    write_whole_file(work_dir_ + "/" + name, text);
}

bool Session::file_exists(const std::string &name) const {
    std::error_code error;
    // Any error while checking, not only absence, counts as "does not exist".
    return fs::exists(work_dir_ + "/" + name, error);
}

std::string Session::read_file(const std::string &name) const {
    return read_whole_file(work_dir_ + "/" + name);
}

void Session::start(const StartOptions &options) {
    if (running())
        throw std::logic_error("the program is already running");
    // The previous run's reaper must be joined before a new thread is assigned to `reaper_`;
    // assigning to a joinable std::thread terminates the process.
    if (reaper_.joinable())
        reaper_.join();
    // Clearing the cached result makes the next wait() collect this run's status instead of
    // returning the previous one.
    result_.reset();
    ended_ = false;
    traced_ = options.trace_opens;
    // Everything the child needs is prepared before fork.
    std::vector<std::string> env_text;
    // DISPLAY and PATH are dropped here and added back below, so the inherited values cannot
    // shadow the harness's own.
    for (char **e = environ; *e != nullptr; ++e) {
        if (strncmp(*e, "DISPLAY=", 8) == 0 || strncmp(*e, "PATH=", 5) == 0)
            continue;
        env_text.emplace_back(*e);
    }
    const char *path = getenv("PATH");
    env_text.push_back("PATH=" + harness_dir_ +
                       "/bin:" + (path != nullptr ? path : "/usr/bin:/bin"));
    // With an empty display name the program gets no DISPLAY at all, not an empty one.
    if (!options.display.empty())
        env_text.push_back("DISPLAY=" + options.display);
    // These pointers point into `env_text` strings, which stay alive until the child's execve; the
    // same holds for `argv`.
    std::vector<char *> env;
    for (auto &e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);

    std::vector<std::string> argv_text;
    if (traced_) {
        // -D keeps the program itself as our child (the tracer runs as a detached
        // grandchild), so its exit status and signals stay direct.
        argv_text = {"strace",  "-D",
                     "-f",      "--seccomp-bpf",
                     "-e",      "trace=open,openat",
                     "-o",      harness_dir_ + "/opens.log",
                     "./torvex"};
    } else {
        argv_text = {"./torvex"};
    }
    std::vector<char *> argv;
    for (auto &a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out_path = harness_dir_ + "/stdout", err_path = harness_dir_ + "/stderr";
    // execve does not search PATH, so the tracer is named by absolute path, and `./torvex` is
    // resolved after the child's chdir into the working directory.
    const std::string executable = traced_ ? "/usr/bin/strace" : "./torvex";

    // Taken before fork, so `duration` includes process creation and exec.
    started_at_ = Clock::now();
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Both the child and the parent (below) set the process group, so it exists whichever side
        // runs first, and kill(-pid_) never targets a group that has not been formed yet.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A failed chdir exits with 126 and a failed exec with 127; both arrive in wait() as
        // ordinary exit statuses.
        if (chdir(work_dir_.c_str()) != 0)
            _exit(126);
        int in = open("/dev/null", O_RDONLY);
        // Output files are truncated on every start, so stdout_text and stderr_text only ever show
        // the latest run.
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(executable.c_str(), argv.data(), env.data());
        _exit(127);
    }
    setpgid(pid_, pid_);
    // The thread blocks in waitpid, retrying after interruptions, and stores the status and end
    // time before setting `ended_`, so anyone who sees `ended_` true also sees both values.
    reaper_ = std::thread([this] {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        end_status_ = status;
        ended_at_ = Clock::now();
        ended_.store(true);
    });
}

// A normal exit fills `exited` and `exit_status`, death by a signal fills `signal`, and any other
// status sets neither.
static RunResult result_from_status(int status) {
    RunResult r;
    if (WIFEXITED(status)) {
        r.exited = true;
        r.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    return r;
}

bool Session::running() const {
    return reaper_.joinable() && !ended_;
}

RunResult Session::wait(milliseconds timeout) {
    if (pid_ <= 0)
        throw std::logic_error("the program was never started");
    if (!result_) {
        // Polls every millisecond; on timeout the whole group and the program are killed, so the
        // reaper's waitpid returns and the join below always completes.
        const bool ended = wait_until([&] { return bool(ended_); }, timeout, milliseconds(1));
        if (!ended) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
        }
        reaper_.join();
        // The result is cached, so later calls return it at once; `duration` comes from the
        // reaper's timestamp, so it measures the real end even if wait() is called late.
        result_ = result_from_status(end_status_);
        result_->timed_out = !ended;
        result_->duration = std::chrono::duration_cast<milliseconds>(ended_at_ - started_at_);
        if (traced_)
            await_trace_end(milliseconds(3000));
    }
    return *result_;
}

void Session::send_signal(int sig) {
    // Goes only to the program's own pid, not to its process group, and does nothing once the run
    // has ended.
    if (running())
        kill(pid_, sig);
}

// The tracer outlives the program by a moment; its log is complete once it has written
// the program's own end ("<pid> +++ exited with ..." or "+++ killed by ...").
void Session::await_trace_end(milliseconds timeout) {
    // Matches a line starting with the program's pid, spaces and "+++ ", for example "4711 +++
    // exited with 0 +++". The wait's result is ignored, so opened_paths() simply reads whatever
    // has been logged by then.
    const std::regex end_line("(^|\n)" + std::to_string(pid_) + " +\\+\\+\\+ ");
    const std::string path = harness_dir_ + "/opens.log";
    wait_until([&] { return std::regex_search(read_whole_file(path), end_line); }, timeout,
               milliseconds(5));
}

std::vector<std::string> Session::messages() const {
    std::vector<std::string> texts;
    const std::string all = read_whole_file(harness_dir_ + "/messages");
    size_t start = 0;
    // Splits on the NUL terminators the script writes; text after the last NUL is not returned,
    // and a missing file gives no messages.
    for (size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1) {
        std::string text = all.substr(start, end - start);
        if (!text.empty() && text.back() == '\n') // Allegro's own addition
            text.pop_back();
        texts.push_back(text);
    }
    return texts;
}

std::string Session::stderr_text() const {
    return read_whole_file(harness_dir_ + "/stderr");
}

std::string Session::stdout_text() const {
    return read_whole_file(harness_dir_ + "/stdout");
}

std::vector<std::string> Session::opened_paths() const {
    std::vector<std::string> paths;
    std::istringstream log(read_whole_file(harness_dir_ + "/opens.log"));
    // e.g. `4711  openat(AT_FDCWD, "S1.pcx", O_RDONLY) = 4` or `... <unfinished ...>`
    static const std::regex call(R"(\bopen(at)?\((AT_FDCWD, |-?\d+, )?"((?:[^"\\]|\\.)*)\")");
    for (std::string line; std::getline(log, line);) {
        std::smatch m;
        if (std::regex_search(line, m, call))
            paths.push_back(m[3].str());
    }
    return paths;
}

// ---------------------------------------------------------------------------------------
// Input

unsigned Input::keycode_for(unsigned long keysym, bool *needs_shift) {
    const KeyCode code = XKeysymToKeycode(dpy_, keysym);
    // A keycode of 0 means no key on the current keymap produces this keysym.
    if (code == 0)
        throw std::invalid_argument("no key for keysym " + std::to_string(keysym));
    *needs_shift = XkbKeycodeToKeysym(dpy_, code, 0, 0) != keysym &&
                   XkbKeycodeToKeysym(dpy_, code, 0, 1) == keysym;
    return code;
}

void Input::press(unsigned long keysym) {
    bool shift;
    XTestFakeKeyEvent(dpy_, keycode_for(keysym, &shift), True, CurrentTime);
    // XSync waits until the server has processed the fake event, so the key state has changed by
    // the time this returns.
    XSync(dpy_, False);
}

void Input::release(unsigned long keysym) {
    bool shift;
    XTestFakeKeyEvent(dpy_, keycode_for(keysym, &shift), False, CurrentTime);
    XSync(dpy_, False);
}

void Input::tap(unsigned long keysym, milliseconds hold) {
    press(keysym);
    std::this_thread::sleep_for(hold);
    release(keysym);
}

// The keysym of one typed character: Latin-1 characters are their own keysyms.
static unsigned long keysym_for_char(unsigned char c) {
    // Newline, tab and backspace map to their keys, printable ASCII and 0xA0..0xFF are their own
    // keysyms, and every other byte throws; multi-byte text is typed one byte at a time as
    // Latin-1.
    switch (c) {
    case '\n':
        return XK_Return;
    case '\t':
        return XK_Tab;
    case '\b':
        return XK_BackSpace;
    default:
        if ((c >= 0x20 && c < 0x7f) || c >= 0xa0)
            return c;
        throw std::invalid_argument("cannot type character " + std::to_string(c));
    }
}

// Each character is shift down if needed, key down, sync, hold, key up, shift up, sync, then
// `gap`; shift is released only after the key, so the key-up still happens while shifted.
void Input::type(const std::string &text, milliseconds hold, milliseconds gap) {
    const KeyCode shift_code = XKeysymToKeycode(dpy_, XK_Shift_L);
    for (unsigned char c : text) {
        bool shift = false;
        const unsigned code = keycode_for(keysym_for_char(c), &shift);
        if (shift)
            XTestFakeKeyEvent(dpy_, shift_code, True, CurrentTime);
        XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
        XSync(dpy_, False);
        std::this_thread::sleep_for(hold);
        XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
        if (shift)
            XTestFakeKeyEvent(dpy_, shift_code, False, CurrentTime);
        XSync(dpy_, False);
        std::this_thread::sleep_for(gap);
    }
}

void Input::move_pointer(int x, int y) {
    // Screen -1 tells XTest to use the pointer's current screen.
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XSync(dpy_, False);
}

void Input::click(int x, int y, unsigned button, milliseconds hold) {
    // Moving first makes the press land at (x, y) rather than wherever the pointer was.
    move_pointer(x, y);
    XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
    XSync(dpy_, False);
    std::this_thread::sleep_for(hold);
    XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
    XSync(dpy_, False);
}

// ---------------------------------------------------------------------------------------
// Screen

// The largest viewable InputOutput child of `parent`, its position relative to `parent`.
static std::optional<WindowInfo> largest_viewable_child(Display *dpy, Window parent) {
    Window root_return, parent_return;
    Window *children = nullptr;
    unsigned count = 0;
    // Positions come back relative to `parent`; the caller translates them to root coordinates.
    if (!XQueryTree(dpy, parent, &root_return, &parent_return, &children, &count))
        return std::nullopt;
    std::optional<WindowInfo> best;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable ||
            a.c_class != InputOutput)
            continue;
        // Compares areas with a strict greater-than, so on a tie the first child found is kept;
        // XQueryTree lists children from the bottom of the stacking order up.
        if (!best || a.width * a.height > best->width * best->height)
            best = WindowInfo{children[i], a.x, a.y, a.width, a.height};
    }
    if (children != nullptr)
        XFree(children);
    return best;
}

// Descends through the largest viewable child at each level until one has no viewable children, so
// a window nested inside frames is still reached; its position is then converted to root
// coordinates.
std::optional<WindowInfo> Screen::program_window() {
    std::optional<WindowInfo> found;
    for (Window parent = root_;;) {
        auto child = largest_viewable_child(dpy_, parent);
        if (!child)
            break;
        found = child;
        parent = child->id;
    }
    if (!found)
        return std::nullopt;
    Window ignored;
    // Fails when the window vanished between finding and translating it.
    if (!XTranslateCoordinates(dpy_, found->id, root_, 0, 0, &found->x, &found->y, &ignored))
        return std::nullopt;
    return found;
}

std::optional<WindowInfo> Screen::wait_for_program_window(milliseconds timeout, int width,
                                                          int height) {
    std::optional<WindowInfo> found;
    bool sized = wait_until(
        [&] {
            found = program_window();
            return found && found->width == width && found->height == height;
        },
        timeout, milliseconds(2));
    // A window found only at some other size still counts as not found.
    return sized ? found : std::nullopt;
}

// Counts trailing zero bits; for example, 0xFF0000 gives 16, and an empty mask gives 0.
static int shift_of(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Converts an XImage into packed RGB through its colour masks: straight from the rows
// for 32-bit pixels with 8-bit channels (what Xvfb and every true-colour desktop give),
// pixel by pixel through Xlib otherwise.
static void convert_into(XImage *x, Image &img) {
    img.width = x->width;
    img.height = x->height;
    img.rgb.resize(static_cast<size_t>(img.width) * img.height * 3);
    const int rs = shift_of(x->red_mask), gs = shift_of(x->green_mask), bs = shift_of(x->blue_mask);
    // Each mask shifted down to start at bit 0; for example, 0xFF0000 becomes 0xFF, which is what
    // the fast path checks for.
    const unsigned long rm = x->red_mask >> rs, gm = x->green_mask >> gs, bm = x->blue_mask >> bs;
    uint8_t *out = img.rgb.data();
    if (x->bits_per_pixel == 32 && rm == 0xFF && gm == 0xFF && bm == 0xFF &&
        x->byte_order == LSBFirst) {
        for (int y = 0; y < img.height; ++y) {
            // Each pixel is read as a native 32-bit word, and the channels are taken from it at
            // the shifts found above.
            const auto *row = reinterpret_cast<const uint32_t *>(x->data + static_cast<long>(y) *
                                                                               x->bytes_per_line);
            for (int xx = 0; xx < img.width; ++xx) {
                const uint32_t p = row[xx];
                *out++ = static_cast<uint8_t>(p >> rs);
                *out++ = static_cast<uint8_t>(p >> gs);
                *out++ = static_cast<uint8_t>(p >> bs);
            }
        }
        return;
    }
    // Stretches a narrower channel to 0..255; for example, a 5-bit value of 31 becomes 255 and 16
    // becomes 131. An empty mask gives 0.
    auto scale = [](unsigned long v, unsigned long mask_at_zero) {
        return static_cast<uint8_t>(mask_at_zero == 0 ? 0 : v * 255 / mask_at_zero);
    };
    for (int y = 0; y < img.height; ++y)
        for (int xx = 0; xx < img.width; ++xx) {
            const unsigned long p = XGetPixel(x, xx, y);
            *out++ = scale((p >> rs) & rm, rm);
            *out++ = scale((p >> gs) & gm, gm);
            *out++ = scale((p >> bs) & bm, bm);
        }
}

Screen::Screen(Display *connection) : dpy_(connection), root_(DefaultRootWindow(connection)) {
    // Checked once here; prepare_shared may later turn shared memory off for good.
    shm_available_ = XShmQueryExtension(dpy_) == True;
}

Screen::~Screen() {
    release_shared();
}

void Screen::release_shared() {
    if (shared_ == nullptr)
        return;
    auto *info = static_cast<XShmSegmentInfo *>(segment_info_);
    // The server detaches first, and XSync makes sure it has finished before the local detach
    // below removes the memory from this process.
    XShmDetach(dpy_, info);
    XSync(dpy_, False);
    XDestroyImage(shared_);
    shmdt(info->shmaddr);
    delete info;
    shared_ = nullptr;
    segment_info_ = nullptr;
}

// A shared image of the given size in the default visual. Returns false (and gives up
// shared memory for good) when the server or the system refuses one.
bool Screen::prepare_shared(int width, int height) {
    // A shared image of the same size is reused across grabs, so repeated grabs of one window
    // allocate nothing.
    if (shared_ != nullptr && shared_->width == width && shared_->height == height)
        return true;
    release_shared();
    const int screen = DefaultScreen(dpy_);
    auto *info = new XShmSegmentInfo{};
    XImage *image = XShmCreateImage(dpy_, DefaultVisual(dpy_, screen), DefaultDepth(dpy_, screen),
                                    ZPixmap, nullptr, info, width, height);
    if (image == nullptr) {
        delete info;
        shm_available_ = false;
        return false;
    }
    // The segment holds one full image, for example 3200 bytes per line x 600 rows for an
    // 800-pixel-wide 32-bit window.
    info->shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
    // -1 is also shmat's failure value, so one comparison below covers both a failed shmget and a
    // failed shmat.
    info->shmaddr = image->data = info->shmid < 0
                                      ? reinterpret_cast<char *>(-1)
                                      : static_cast<char *>(shmat(info->shmid, nullptr, 0));
    info->readOnly = False;
    const bool attached = info->shmaddr != reinterpret_cast<char *>(-1) && XShmAttach(dpy_, info);
    // Makes sure the server has attached, or refused, before the segment is marked for removal.
    XSync(dpy_, False);
    if (info->shmid >= 0)
        shmctl(info->shmid, IPC_RMID, nullptr); // freed once both sides have detached
    if (!attached) {
        if (info->shmaddr != reinterpret_cast<char *>(-1))
            shmdt(info->shmaddr);
        // Clearing `data` keeps XDestroyImage from treating the shared memory address as its own
        // buffer to free.
        image->data = nullptr;
        XDestroyImage(image);
        delete info;
        shm_available_ = false;
        return false;
    }
    shared_ = image;
    segment_info_ = info;
    return true;
}

// Reads `drawable` (w x h) through shared memory into `image`; false when it cannot
// (no shared memory, or the drawable gone or of another size).
bool Screen::grab_shared(unsigned long drawable, int w, int h, Image &image) {
    // Fails when shared memory is unavailable or when XShmGetImage fails, for example because the
    // window has gone; grab() then falls back to XGetImage.
    if (!shm_available_ || !prepare_shared(w, h) ||
        !XShmGetImage(dpy_, drawable, shared_, 0, 0, AllPlanes))
        return false;
    convert_into(shared_, image);
    return true;
}

void Screen::grab(const WindowInfo &window, Image &image) {
    if (grab_shared(window.id, window.width, window.height, image))
        return;
    XImage *x = XGetImage(dpy_, window.id, 0, 0, window.width, window.height, AllPlanes, ZPixmap);
    if (x == nullptr) {
        // An empty Image signals the failure; wait_for_image treats it as no match.
        image = Image{};
        return;
    }
    convert_into(x, image);
    XDestroyImage(x);
}

Image Screen::grab(const WindowInfo &window) {
    Image image;
    grab(window, image);
    return image;
}

Image Screen::grab_root() {
    XWindowAttributes a;
    // Takes the root's size from its attributes so the whole screen is read.
    XGetWindowAttributes(dpy_, root_, &a);
    return grab(WindowInfo{root_, 0, 0, a.width, a.height});
}

std::optional<Image> Screen::wait_for_image(const std::function<bool(const Image &)> &predicate,
                                            milliseconds timeout, milliseconds poll) {
    std::optional<Image> held;
    wait_until(
        [&] {
            // The window is looked up again on every poll, since the program may have replaced it
            // between grabs.
            auto window = program_window();
            if (!window)
                return false;
            Image img = grab(*window);
            if (img.empty() || !predicate(img))
                return false;
            // The first matching image is kept and returned; nullopt means nothing matched before
            // the timeout.
            held = std::move(img);
            return true;
        },
        timeout, poll);
    return held;
}

void Screen::watch_windows() {
    // SubstructureNotify on the root reports creation and mapping of its direct children.
    XSelectInput(dpy_, root_, SubstructureNotifyMask);
    XSync(dpy_, False);
    // Events queued before this call are drained and then discarded by zeroing the counters, so
    // the counts start from here.
    drain_events();
    created_ = mapped_ = 0;
}

void Screen::drain_events() {
    // XSync brings every event the server has produced so far into the queue, so the counts are
    // current; only windows whose parent is the root are counted.
    XSync(dpy_, False);
    while (XPending(dpy_) > 0) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type == CreateNotify && e.xcreatewindow.parent == root_)
            ++created_;
        else if (e.type == MapNotify && e.xmap.event == root_)
            ++mapped_;
    }
}

int Screen::windows_created() {
    drain_events();
    return created_;
}

int Screen::windows_mapped() {
    drain_events();
    return mapped_;
}

} // namespace xdrive
