// xdrive: drives the real torvex program from outside, as an experimenter and a subject
// would: a private X server (Xvfb), a fresh working directory per run, key and pointer
// input through XTEST, and the program's window read back as pixels.
// Used by the end-to-end tests, the simulated participant and the timing probe.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "xdrive/image.h"

// Xlib's connection type, declared here so that users of this header do not get Xlib's
// macros (None, True, Status, ...), which break GoogleTest and other headers.
typedef struct _XDisplay Display;
struct _XImage;

namespace xdrive {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Calls `condition` every `poll` until it returns true or `timeout` has passed.
// Returns whether it became true (it is always tried at least once).
bool wait_until(const std::function<bool()> &condition, milliseconds timeout,
                milliseconds poll = milliseconds(10));

// ---------------------------------------------------------------------------------------
// A private X server.

// An Xvfb server on a display number it picks itself among the free ones (so parallel
// test processes never collide), plus one Xlib connection to it for the harness.
// The constructor returns once the server accepts connections; it throws
// std::runtime_error when Xvfb cannot be started or does not answer within
// `ready_timeout`. The destructor closes the connection and stops the server.
// Installs a process-wide Xlib error handler that records errors instead of exiting,
// since windows of the program under test may vanish while the harness looks at them.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(int width = 1024, int height = 768,
                            milliseconds ready_timeout = milliseconds(10000));
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    const std::string &name() const { return name_; } // ":N", the value for DISPLAY
    int width() const { return width_; }
    int height() const { return height_; }
    Display *connection() const { return connection_; } // the harness's own connection

  private:
    pid_t server_ = -1;
    std::string name_;
    int width_, height_;
    Display *connection_ = nullptr;
};

// ---------------------------------------------------------------------------------------
// One run of the program in a fresh working directory.

// Where the build under test left the program and its assets.
struct ProgramFiles {
    std::string program;           // build/torvex, with its datafile appended
    std::string assets_dir;        // build/assets: S1.pcx .. S6.pcx, reward.wav, punish.wav
    std::string example_config;    // config/torvex.cfg
    bool assets_available() const; // assets_dir exists and holds at least one file
};

#if defined(TORVEX_PROGRAM) && defined(TORVEX_ASSETS_DIR) && defined(TORVEX_EXAMPLE_CONFIG)
// The files of this build, from the compile definitions that torvex_e2e_test() and
// xdrive_use_built_program() in tools/xdrive/CMakeLists.txt set.
inline ProgramFiles built_program_files() {
    return {TORVEX_PROGRAM, TORVEX_ASSETS_DIR, TORVEX_EXAMPLE_CONFIG};
}
#endif

// The size of the ELF image at the start of `path`: the end of its last section,
// segment or section header table. Whatever exedat appended lies beyond it.
// Throws std::runtime_error when the file is not a 64-bit ELF file.
uint64_t elf_image_size(const std::string &path);

// How a run ended.
struct RunResult {
    bool exited = false;      // ended through exit(); exit_status holds the status
    int exit_status = -1;     //
    int signal = 0;           // the signal that ended it (0 when it exited)
    bool timed_out = false;   // still running at the timeout, then killed with SIGKILL
    milliseconds duration{0}; // from fork to the end of the process (to the kill if timed out)
};

// Options of Session::start.
struct StartOptions {
    std::string display;      // the DISPLAY value; empty runs with DISPLAY unset
    bool trace_opens = false; // run under strace, so opened_paths() tells what was opened
};

// A temporary directory holding a working directory for the program (dir()) and the
// harness's own files beside it: a stand-in `xmessage`, first on the program's PATH,
// that records each message box text (its last argument, after
// "-buttons OK:101 -default OK -center") and answers OK (exit status 101) at once,
// the program's stdout and stderr, and the strace log.
// The destructor kills a program still running (with its process group) and removes
// the directory, unless the environment variable XDRIVE_KEEP is set (then it tells
// where the directory is on stderr).
class Session {
  public:
    explicit Session(ProgramFiles files);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    const std::string &dir() const { return work_dir_; } // the program's working directory
    const ProgramFiles &files() const { return files_; }

    // --- laying out the working directory
    // Copies the program as "torvex" (executable), datafile and all.
    void add_program();
    // Puts a symbolic link "torvex" to the program (made absolute) instead of a copy, so
    // that the program runs from its own file: with the file capabilities set on it.
    void link_program();
    // Copies only the program's ELF image, leaving out the datafile appended to it.
    void add_program_without_datafile();
    // Copies every file of the assets directory except those named in `leave_out`.
    // Throws std::runtime_error when the assets directory is missing or empty.
    void add_assets(const std::vector<std::string> &leave_out = {});
    // Copies the example configuration as torvex.cfg.
    void add_example_config();
    // Writes `text` to the file `name` (relative to dir()).
    void write_file(const std::string &name, const std::string &text);
    void write_config(const std::string &text) { write_file("torvex.cfg", text); }
    bool file_exists(const std::string &name) const;
    // The whole content of `name` (relative to dir()); empty when it cannot be read.
    std::string read_file(const std::string &name) const;

    // --- running
    // Starts ./torvex in dir() (fork/exec, its own process group, stdin /dev/null).
    // Throws std::logic_error when a run is already going.
    void start(const StartOptions &options);
    void start(const std::string &display) { start(StartOptions{display, false}); }
    // Whether the program has been started and has not ended yet.
    bool running() const;
    // Waits for the end of the program; past `timeout` kills it with SIGKILL and marks
    // the result timed_out. Returns the result of the last run (also when called again).
    RunResult wait(milliseconds timeout);
    // Sends `sig` to the program process itself. No effect when it is not running.
    void send_signal(int sig);
    pid_t pid() const { return pid_; }
    Clock::time_point started_at() const { return started_at_; } // just before fork

    // --- what the run left
    // The message box texts, in the order they were shown. Allegro's X11 message box ends
    // every text with a newline (it adds one unless the text already has it); that one
    // newline is taken off, so each text is as the program passed it to allegro_message.
    // When no system driver is up (no display), allegro_message writes to stdout instead.
    std::vector<std::string> messages() const;
    std::string stderr_text() const;
    std::string stdout_text() const;
    // The paths given to open/openat by the program and its threads and children, in
    // order, failed attempts included. Needs StartOptions::trace_opens; complete once
    // wait() has returned.
    std::vector<std::string> opened_paths() const;

  private:
    void await_trace_end(milliseconds timeout);

    ProgramFiles files_;
    std::string root_dir_, work_dir_, harness_dir_;
    pid_t pid_ = -1;
    bool traced_ = false;
    Clock::time_point started_at_{};
    // The program's end, noted the moment it comes by a thread blocked in waitpid.
    std::thread reaper_;
    std::atomic<bool> ended_{false};
    int end_status_ = 0;           // written by reaper_ before it sets ended_
    Clock::time_point ended_at_{}; // likewise
    std::optional<RunResult> result_;
};

// ---------------------------------------------------------------------------------------
// Input through XTEST. Every call is flushed to the server (XSync) before it returns.

class Input {
  public:
    explicit Input(Display *connection) : dpy_(connection) {}

    // Keys by keysym (XK_space, XK_F6, XK_Escape, XK_Tab, XK_Return, XK_a, ...).
    // Throws std::invalid_argument for a keysym the server's keymap has no key for.
    void press(unsigned long keysym);
    void release(unsigned long keysym);
    // Press, hold for `hold`, release. The hold must outlast the program's input polling
    // (Allegro's input thread looks every 10 ms), or the press may never be seen.
    void tap(unsigned long keysym, milliseconds hold = milliseconds(60));
    // Types `text` one key at a time (Shift for capitals and shifted symbols; '\n' is
    // Return, '\t' Tab, '\b' BackSpace), pausing `gap` after each key.
    // Throws std::invalid_argument for a character no key produces.
    void type(const std::string &text, milliseconds hold = milliseconds(30),
              milliseconds gap = milliseconds(30));
    // Moves the pointer to (x, y) in root window coordinates.
    void move_pointer(int x, int y);
    // Moves there, then presses and releases `button` (1 left, 2 middle, 3 right).
    void click(int x, int y, unsigned button = 1, milliseconds hold = milliseconds(60));

  private:
    unsigned keycode_for(unsigned long keysym, bool *needs_shift);
    Display *dpy_;
};

// ---------------------------------------------------------------------------------------
// Reading the screen.

// A top-level window and where it sits on the root window.
struct WindowInfo {
    unsigned long id = 0; // the X Window
    int x = 0, y = 0, width = 0, height = 0;
};

// Reading the window back: through one shared-memory image (MIT-SHM) reused for every
// grab of the same size, about 1 ms for 800 x 600 where a read through the connection
// takes about 46; through the connection only where shared memory is not available
// (a remote display).
class Screen {
  public:
    explicit Screen(Display *connection);
    ~Screen();
    Screen(const Screen &) = delete;
    Screen &operator=(const Screen &) = delete;

    // The program's window, if one is mapped: the largest viewable window below the root,
    // then the largest viewable window inside that, and so on to the innermost; its
    // position in root coordinates. Allegro's X11 driver (GFX_AUTODETECT picks its
    // fullscreen mode under Xvfb) maps a black root-sized window and, centred in it, the
    // 800 x 600 window it draws in: at ((root_w - 800) / 2, (root_h - 600) / 2), so at
    // (0, 0) on an 800 x 600 display. That inner window is the one returned.
    std::optional<WindowInfo> program_window();
    // Polls program_window() every 2 ms until it is there with the given size (Allegro
    // maps its outer window first, the 800 x 600 one a moment later); nullopt after
    // `timeout`.
    std::optional<WindowInfo> wait_for_program_window(milliseconds timeout, int width = 800,
                                                      int height = 600);
    // The window's pixels; an empty image when it can no longer be read (unmapped or
    // destroyed in the meantime).
    Image grab(const WindowInfo &window);
    // The same into `image`, reusing its storage (for reading many frames in a row).
    void grab(const WindowInfo &window, Image &image);
    // The whole root window.
    Image grab_root();
    // Grabs the program window every `poll` until `predicate` holds for a grab; returns
    // that grab, or nullopt after `timeout` (no window counts as not holding).
    std::optional<Image> wait_for_image(const std::function<bool(const Image &)> &predicate,
                                        milliseconds timeout, milliseconds poll = milliseconds(20));

    // Window tracking: from watch_windows() on, the server reports every window created
    // or mapped at the top level; these count the reports received so far.
    void watch_windows();
    int windows_created();
    int windows_mapped();

  private:
    void drain_events();
    bool grab_shared(unsigned long drawable, int w, int h, Image &image);
    bool prepare_shared(int width, int height);
    void release_shared();

    Display *dpy_;
    unsigned long root_;
    int created_ = 0, mapped_ = 0;
    bool shm_available_ = false;
    ::_XImage *shared_ = nullptr;  // the shared image of the last grab's size
    void *segment_info_ = nullptr; // its XShmSegmentInfo, kept opaque here
};

} // namespace xdrive
