// Start-up of the real program under Xvfb: every start-up failure shows its one message
// box text (and says on standard error where a lab needs more: the faulty line, the
// folder looked in), exits 0 and tries nothing after the failing step; a data folder
// that cannot be written stops it before registration; a start-up without a display
// stops cleanly; a complete start-up opens the 800 x 600 window in time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "xdrive/xdrive.h"

namespace {

using namespace std::chrono_literals;
using xdrive::milliseconds;

// The input files of start-up in the order it reads them ("torvex" is the program's own
// file, read for its appended datafile).
const std::vector<std::string> START_UP_INPUTS = {"torvex.cfg", "torvex",    "S1.pcx", "S2.pcx",
                                                  "S3.pcx",     "S4.pcx",    "S5.pcx", "S6.pcx",
                                                  "reward.wav", "punish.wav"};

// The input files an opened-paths log shows, each once, in the order first tried.
std::vector<std::string> inputs_tried(const std::vector<std::string> &opened) {
    std::vector<std::string> tried;
    for (const std::string &path : opened) {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        if (std::find(START_UP_INPUTS.begin(), START_UP_INPUTS.end(), name) !=
                START_UP_INPUTS.end() &&
            std::find(tried.begin(), tried.end(), name) == tried.end())
            tried.push_back(name);
    }
    return tried;
}

// The first `n` start-up inputs: what a start-up that stops at input n tries.
std::vector<std::string> first_inputs(size_t n) {
    return {START_UP_INPUTS.begin(), START_UP_INPUTS.begin() + n};
}

constexpr const char *VALID_CONFIG = "TrialDuration1 1000\n"
                                     "TrialDuration2 2000\n"
                                     "MaxTrials 400\n"
                                     "NumReversals 3\n"
                                     "Criteria 8 10\n";

// One way to lay out the working directory, and what start-up must do with it.
struct StartUpCase {
    const char *name;
    const char *config;                // torvex.cfg's text; nullptr leaves it out
    bool with_datafile;                // false: the program's ELF image alone
    std::vector<std::string> left_out; // assets not copied
    const char *message;               // the one message box text; nullptr: none
    size_t inputs_tried;               // how many of START_UP_INPUTS it opens
    std::string said = "";             // on standard error ("@" the working directory)
};

const StartUpCase START_UP_CASES[] = {
    // name          config         datafile left out       message tried
    {"NoConfig",
     nullptr,
     true,
     {},
     "Can't load configuration file torvex.cfg",
     1,
     "torvex: there is no torvex.cfg in @, the folder torvex was started in. torvex runs in a "
     "study folder, which holds torvex.cfg, the pictures and the sounds: start it there (cd "
     "STUDY && torvex), or make one with torvex-new-study STUDY\n"},
    {"BadConfig",
     "TrialDuration1 1000\nMaxTrials 400\n",
     true,
     {},
     "There were errors in the configuration file.",
     1},
    {"MisspeltKey",
     "TrialDuration1 1000\nTrialDuration2 2000\nMaxTrails 400\nNumReversals 3\nCriteria 8 10\n",
     true,
     {},
     "There were errors in the configuration file.",
     1,
     "torvex: torvex.cfg, line 3 \"MaxTrails 400\": MaxTrails is not a key of torvex.cfg, so "
     "the line is ignored; did you mean MaxTrials?\n"
     "torvex: torvex.cfg: MaxTrials is missing: add the line MaxTrials N (the limit on trials "
     "over the whole run, 1 to 1000)\n"},
    {"NoDatafile", VALID_CONFIG, false, {}, "Error loading datafile", 2},
    {"NoS1", VALID_CONFIG, true, {"S1.pcx"}, "Can't load S1.pcx", 3},
    {"NoS4", VALID_CONFIG, true, {"S4.pcx"}, "Can't load S4.pcx", 6},
    {"NoS6", VALID_CONFIG, true, {"S6.pcx"}, "Can't load S6.pcx", 8},
    {"NoRewardSound", VALID_CONFIG, true, {"reward.wav"}, "Can't load reward.wav", 9},
    {"NoPunishSound", VALID_CONFIG, true, {"punish.wav"}, "Can't load punish.wav", 10},
    {"Complete", VALID_CONFIG, true, {}, nullptr, 10},
};

// Names the case in test output and test names instead of dumping its bytes.
void PrintTo(const StartUpCase &c, std::ostream *out) {
    *out << c.name;
}

class StartUp : public ::testing::TestWithParam<StartUpCase> {
  protected:
    xdrive::VirtualDisplay display;
    xdrive::Screen screen{display.connection()};
    xdrive::Session session{xdrive::built_program_files()};
};

// The message (or none), exit status 0, the inputs tried up to the failing one and not
// one after it, and a window mapped only by the start-up that gets that far.
TEST_P(StartUp, StopsAtTheFailingStepWithItsMessage) {
    const StartUpCase &c = GetParam();
    if (c.with_datafile)
        session.add_program();
    else
        session.add_program_without_datafile();
    if (c.config != nullptr)
        session.write_config(c.config);
    session.add_assets(c.left_out);

    screen.watch_windows();
    session.start(xdrive::StartOptions{display.name(), /*trace_opens=*/true});
    if (c.message == nullptr) {
        // A complete start-up goes on to the registration dialog and waits there.
        EXPECT_TRUE(screen.wait_for_program_window(10s).has_value());
        EXPECT_TRUE(session.running()) << "stderr: " << session.stderr_text();
        EXPECT_GE(screen.windows_mapped(), 1);
        session.send_signal(SIGKILL);
        session.wait(5s);
        EXPECT_TRUE(session.messages().empty());
    } else {
        const xdrive::RunResult run = session.wait(10s);
        EXPECT_FALSE(run.timed_out);
        EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(session.messages(), std::vector<std::string>{c.message})
            << "stderr: " << session.stderr_text();
        EXPECT_EQ(screen.windows_mapped(), 0) << "a failed start-up changed the screen";
    }
    if (!c.said.empty()) {
        std::string said = c.said;
        if (const size_t at = said.find('@'); at != std::string::npos)
            said.replace(at, 1, session.dir());
        EXPECT_NE(session.stderr_text().find(said), std::string::npos) << session.stderr_text();
    }
    EXPECT_EQ(inputs_tried(session.opened_paths()), first_inputs(c.inputs_tried));
}

INSTANTIATE_TEST_SUITE_P(Table, StartUp, ::testing::ValuesIn(START_UP_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// A folder nothing may be written in: its write permission taken away, and for root
// (whom permissions do not stop) the folder made immutable as well. Put back when the
// test ends, so that the session's folder can be removed.
class UnwritableFolder {
  public:
    explicit UnwritableFolder(const std::string &path) : path_(path) {
        mkdir(path.c_str(), 0755);
        chmod(path.c_str(), 0555);
        if (geteuid() == 0)
            immutable_ = set_immutable(true);
    }
    ~UnwritableFolder() {
        if (immutable_)
            set_immutable(false);
        chmod(path_.c_str(), 0755);
    }
    // Whether this process, too, is refused a file in it.
    bool refuses_files() const {
        const std::string probe = path_ + "/probe";
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            return true;
        close(fd);
        unlink(probe.c_str());
        return false;
    }

  private:
    bool set_immutable(bool on) {
        const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0)
            close(fd);
        return done;
    }
    std::string path_;
    bool immutable_ = false;
};

// The message box's text with its lines joined again, and whether every line fits the
// box's columns.
std::string unwrapped(const std::string &text, bool *lines_fit) {
    std::string joined;
    size_t longest = 0, start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        longest = std::max(longest, line.size());
        joined += (joined.empty() ? "" : " ") + line;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    *lines_fit = longest <= 60;
    return joined;
}

// A data folder the run could not write stops the program at start-up, before the
// registration dialog, naming the folder and the reason in a box that shows it whole.
TEST(StartUpDataFolder, AFolderThatCannotBeWrittenStopsBeforeRegistration) {
    xdrive::VirtualDisplay display;
    xdrive::Screen screen(display.connection());
    xdrive::Session session{xdrive::built_program_files()};
    session.add_program();
    session.add_assets();
    session.write_config(VALID_CONFIG);
    const UnwritableFolder data(session.dir() + "/data");
    if (!data.refuses_files())
        GTEST_SKIP() << "no way here to make a folder unwritable";

    screen.watch_windows();
    session.start(display.name());
    const xdrive::RunResult run = session.wait(10s);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, 0);
    const std::vector<std::string> messages = session.messages();
    ASSERT_EQ(messages.size(), 1u) << session.stderr_text();
    bool lines_fit = false;
    const std::string text = unwrapped(messages[0], &lines_fit);
    EXPECT_EQ(text.rfind("Data folder " + session.dir() +
                             "/data cannot be written: permission denied for the user ",
                         0),
              0u)
        << text;
    EXPECT_TRUE(lines_fit) << messages[0];
    EXPECT_EQ(screen.windows_mapped(), 0) << "stopped before the screen was opened";
}

// Without a display Allegro cannot start; the program must still say why and exit 0
// rather than crash. With no system driver there is no message box: allegro_message
// writes the text to stdout.
TEST(StartUpWithoutDisplay, ExitsZeroAndSaysWhy) {
    xdrive::Session session{xdrive::built_program_files()};
    session.add_program();
    session.write_config(VALID_CONFIG);

    session.start(xdrive::StartOptions{/*display=*/"", /*trace_opens=*/false});
    const xdrive::RunResult run = session.wait(15s);

    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, 0);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, 0);
    const std::string output = session.stdout_text() + session.stderr_text();
    EXPECT_NE(output.find("Can't initialise Allegro"), std::string::npos) << "output: " << output;
    EXPECT_TRUE(session.messages().empty());
}

milliseconds since(xdrive::Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(xdrive::Clock::now() - start);
}

// More than half of the picture is white: the open screen under the desktop palette
// (index 0 white), whatever the registration dialog has drawn on it yet.
bool mostly_white(const xdrive::Image &image) {
    return image.count(xdrive::WHITE) * 2 > static_cast<long>(image.width) * image.height;
}

// A complete start-up reaches the open screen: Allegro's 800 x 600 window, centred on
// the root, showing the desktop palette's white, well within 5 s. Prints the times from
// exec to the window being mapped and to it showing white.
TEST(StartUpTiming, OpensTheWhiteScreenQuickly) {
    xdrive::Session session{xdrive::built_program_files()};
    xdrive::VirtualDisplay display(1024, 768);
    xdrive::Screen screen(display.connection());
    session.add_program();
    session.add_assets();
    session.write_config(VALID_CONFIG);

    session.start(display.name());
    const auto window = screen.wait_for_program_window(10s);
    const milliseconds to_window = since(session.started_at());
    ASSERT_TRUE(window.has_value()) << "stderr: " << session.stderr_text();
    const auto white = screen.wait_for_image(mostly_white, 10s, 2ms);
    const milliseconds to_white = since(session.started_at());
    // Where the window sits once the screen is open: the driver may map it before it
    // moves it to the centre, and the first look can come in between.
    const auto placed = screen.wait_for_program_window(1s);
    const bool still_running = session.running();
    session.send_signal(SIGKILL);
    session.wait(5s);

    EXPECT_EQ(window->width, 800);
    EXPECT_EQ(window->height, 600);
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->x, (1024 - 800) / 2);
    EXPECT_EQ(placed->y, (768 - 600) / 2);
    EXPECT_TRUE(white.has_value()) << "the open screen never showed white";
    EXPECT_LT(to_white.count(), 5000);
    EXPECT_TRUE(still_running) << "the program ended at start-up";
    EXPECT_TRUE(session.messages().empty());
    printf("start-up: exec to window mapped %lld ms, to white screen %lld ms\n",
           static_cast<long long>(to_window.count()), static_cast<long long>(to_white.count()));
    RecordProperty("ms_to_window", static_cast<int>(to_window.count()));
    RecordProperty("ms_to_white_screen", static_cast<int>(to_white.count()));
}

} // namespace
