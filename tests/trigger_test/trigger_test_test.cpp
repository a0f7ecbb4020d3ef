// The wiring test on a pseudo-terminal pair standing in for a USB serial trigger box: the
// slave opened by its path as torvex opens it, the master read as the box would see the
// bytes. The port's sleeps (the spacing and the pulses) return at once.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "common/trigger_port.h"
#include "trigger_test.h"
#include "support/pty_bytes.h"

namespace {

const std::string FIVE_KEYS = "TrialDuration1 1000\nTrialDuration2 2000\nMaxTrials 400\n"
                              "NumReversals 3\nCriteria 8 10\n";

// The deadlines the wiring test itself waited for (not the reset thread's).
std::vector<int64_t> spacing_deadlines;
std::thread::id test_thread;

void instant_sleep(int64_t deadline_ns) {
    if (std::this_thread::get_id() == test_thread)
        spacing_deadlines.push_back(deadline_ns);
}

ssize_t failing_write(int, const void *, size_t) {
    errno = EIO;
    return -1;
}

// A box that drops only the first code it is sent (a loose plug settling), and takes the
// rest.
std::atomic<bool> first_code_dropped{false};
ssize_t first_code_fails(int fd, const void *data, size_t size) {
    if (size > 0 && *static_cast<const unsigned char *>(data) != 0 &&
        !first_code_dropped.exchange(true)) {
        errno = EIO;
        return -1;
    }
    return ::write(fd, data, size);
}

class TriggerTestTest : public testing::Test {
  protected:
    void SetUp() override {
        trigger_port_calls = real_trigger_port_calls();
        trigger_port_calls.sleep_until = instant_sleep;
        test_thread = std::this_thread::get_id();
        spacing_deadlines.clear();
        char name[256];
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        slave_path_ = name;
        strcpy(dir_, "/tmp/trigger_test_XXXXXX");
        ASSERT_NE(mkdtemp(dir_), nullptr);
        options_.config_path = std::string(dir_) + "/torvex.cfg";
        options_.spacing_ms = 250;
    }
    void TearDown() override {
        close_trigger_port();
        close(master_);
        close(slave_); // kept open until now, so the master keeps what arrived
        system((std::string("rm -rf ") + dir_).c_str());
    }

    // torvex.cfg: `text` after five sound settings of the experiment.
    void write_config(const std::string &text) { write_whole_config(FIVE_KEYS + text); }
    void write_whole_config(const std::string &text) {
        FILE *file = fopen(options_.config_path.c_str(), "w");
        fputs(text.c_str(), file);
        fclose(file);
    }

    // Runs the wiring test; its output in out_ and err_.
    int run() {
        char *out = nullptr, *err = nullptr;
        size_t out_size = 0, err_size = 0;
        FILE *out_file = open_memstream(&out, &out_size);
        FILE *err_file = open_memstream(&err, &err_size);
        const int status = run_trigger_test(options_, out_file, err_file);
        fclose(out_file);
        fclose(err_file);
        out_ = out;
        err_ = err;
        free(out);
        free(err);
        return status;
    }

    // Every byte the master side has to read now.
    std::vector<int> arrived() const { return pty_bytes_arrived(master_); }

    // The output's lines that start with a code.
    std::vector<std::string> code_lines() const {
        std::vector<std::string> lines;
        size_t start = out_.find('\n') + 1; // after the port's line
        for (size_t end; (end = out_.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(out_.substr(start, end - start));
        return lines;
    }

    int master_ = -1, slave_ = -1;
    std::string slave_path_;
    char dir_[64];
    TriggerTestOptions options_;
    std::string out_, err_;
};

} // namespace

// Every configured code (press set to 0 sends nothing), then the eight single lines,
// each a raw byte followed by its 0: code 10 arrives as one byte, not 13 10.
TEST_F(TriggerTestTest, EveryCodeAndEachDataLineArriveAsOneRawByteAndItsZero) {
    write_config("TriggerPort serial " + slave_path_ + "\nTriggerPulse 10\nTriggerCode press 0\n");
    EXPECT_EQ(run(), 0) << err_;
    EXPECT_EQ(err_, "");
    const std::vector<int> codes = {20, 21, 40, 41, 10, 50, 60, 1, 2, 4, 8, 16, 32, 64, 128};
    std::vector<int> expected;
    for (int code : codes)
        expected.insert(expected.end(), {code, 0});
    EXPECT_EQ(arrived(), expected);
    EXPECT_EQ(out_.substr(0, out_.find('\n')),
              "Trigger port: serial " + slave_path_ + ", pulse 10 ms");
    const std::vector<std::string> lines = code_lines();
    ASSERT_EQ(lines.size(), codes.size()) << out_;
    EXPECT_EQ(lines[0].substr(0, 79),
              " 20  picture_go: the picture of a go trial (press expected) came on the display");
    EXPECT_EQ(lines[4].substr(0, 24), " 10  fixation: the fixat");
    EXPECT_EQ(lines[14].substr(0, 38), "128  data line D7 alone (bit 7)  sent ");
    for (const std::string &line : lines)
        EXPECT_NE(line.find("  sent "), std::string::npos) << line;
    // One code every 250 ms from the first.
    ASSERT_EQ(spacing_deadlines.size(), codes.size() - 1);
    for (size_t i = 1; i < spacing_deadlines.size(); ++i)
        EXPECT_EQ(spacing_deadlines[i] - spacing_deadlines[i - 1], 250000000);
}

// A device that resets itself (TriggerPulse 0) gets no 0s; the dry run opens nothing and
// logs every code.
TEST_F(TriggerTestTest, PulseZeroSendsNoResetAndTheDryRunSendsNothing) {
    write_config("TriggerPort serial " + slave_path_ + "\nTriggerPulse 0\n");
    EXPECT_EQ(run(), 0) << err_;
    EXPECT_EQ(arrived(),
              (std::vector<int>{20, 21, 40, 41, 30, 10, 50, 60, 1, 2, 4, 8, 16, 32, 64, 128}));
    EXPECT_NE(out_.find("pulse 0 ms (the device resets itself)"), std::string::npos);
    write_config("TriggerPort log\n");
    EXPECT_EQ(run(), 0) << err_;
    EXPECT_EQ(arrived(), std::vector<int>{});
    EXPECT_EQ(code_lines().size(), 16u);
    EXPECT_NE(code_lines()[0].find("logged (dry run, nothing sent)"), std::string::npos);
}

// A box that takes no byte: every code marked failed, the exit status 1.
TEST_F(TriggerTestTest, FailedWritesAreMarkedAndTheStatusIsOne) {
    write_config("TriggerPort serial " + slave_path_ + "\n");
    trigger_port_calls.write = failing_write;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(code_lines().size(), 16u);
    EXPECT_NE(code_lines()[0].find("  FAILED "), std::string::npos) << out_;
}

// One early code lost and every later one sent: the test still fails (status 1) and
// names the lost code, so a lab does not take the wiring for sound.
TEST_F(TriggerTestTest, AnEarlyFailedCodeFailsTheTestThoughTheRestWentOut) {
    write_config("TriggerPort serial " + slave_path_ + "\n");
    first_code_dropped = false;
    trigger_port_calls.write = first_code_fails;
    EXPECT_EQ(run(), 1);
    const std::vector<std::string> lines = code_lines();
    ASSERT_EQ(lines.size(), 16u) << out_;
    EXPECT_EQ(lines[0].substr(0, 4), " 20 ");
    EXPECT_NE(lines[0].find("  FAILED "), std::string::npos) << lines[0];
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find("  sent "), std::string::npos) << lines[i];
    std::vector<int> expected;
    for (int code : {21, 40, 41, 30, 10, 50, 60, 1, 2, 4, 8, 16, 32, 64, 128})
        expected.insert(expected.end(), {code, 0});
    EXPECT_EQ(arrived(), expected);
}

// Each problem stops the test before anything is sent, in the words torvex shows.
TEST_F(TriggerTestTest, ProblemsAreSaidInTheProgramsWords) {
    const std::string plain = std::string(dir_) + "/plain";
    fclose(fopen(plain.c_str(), "w"));
    auto port_problem = [](const TriggerPort &port) {
        const std::string problem = open_trigger_port(port, 10);
        close_trigger_port();
        return problem + "\n";
    };
    const std::string box = "TriggerPort serial " + slave_path_ + "\n";
    const struct {
        const char *name;
        std::optional<std::string> config; // the whole file; none: no torvex.cfg
        std::string err;
    } cases[] = {
        {"no file", std::nullopt, "Can't load configuration file torvex.cfg\n"},
        {"no port", FIVE_KEYS,
         "torvex.cfg has no TriggerPort line: there is no trigger port to test\n"},
        {"bad Trigger line", FIVE_KEYS + "TriggerPort serial\n",
         "torvex.cfg, line 6 \"TriggerPort serial\": TriggerPort takes serial DEVICE [BAUD], "
         "parallel DEVICE or log\n"},
        // refused as torvex refuses it, though its Trigger lines are sound
        {"misspelt key",
         "TrialDuration1 1000\nTrialDuration2 2000\nMaxTrails 400\nNumReversals 3\n"
         "Criteria 8 10\n" +
             box,
         "There were errors in the configuration file.\n"
         "torvex.cfg, line 3 \"MaxTrails 400\": MaxTrails is not a key of torvex.cfg, so the "
         "line is ignored; did you mean MaxTrials?\n"
         "torvex.cfg: MaxTrials is missing: add the line MaxTrials N (the limit on trials over "
         "the whole run, 1 to 1000)\n"},
        {"no port device", FIVE_KEYS + "TriggerPort serial /dev/torvex-no-such-box\n",
         port_problem({TriggerPortKind::serial, "/dev/torvex-no-such-box", 115200})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(options_.config_path.c_str());
        if (c.config)
            write_whole_config(*c.config);
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(err_, c.err);
        EXPECT_EQ(out_, "");
    }
    write_config("TriggerPort serial " + plain + "\n");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(err_, port_problem({TriggerPortKind::serial, plain, 115200}));
    EXPECT_NE(err_.find("not a terminal"), std::string::npos) << err_;
    EXPECT_EQ(arrived(), std::vector<int>{});
}

// Run outside the study folder: the program's words, then the folder it looked in.
TEST_F(TriggerTestTest, WithoutTorvexCfgHereItSaysTheFolderItLookedIn) {
    char *here = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir_), 0);
    options_.config_path = "torvex.cfg";
    const int status = run();
    ASSERT_EQ(chdir(here), 0);
    free(here);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err_, "Can't load configuration file torvex.cfg\n(looked in " + std::string(dir_) +
                        ": run torvex-trigger-test in the study folder)\n");
}

TEST(TriggerTestOptions, SpacingIsWholeMillisecondsInRange) {
    const struct {
        std::vector<const char *> argv;
        std::string problem;
        int spacing_ms;
    } cases[] = {
        {{"t"}, "", 1000},
        {{"t", "--spacing", "20"}, "", 20},
        {{"t", "--spacing", "0"}, "--spacing takes whole milliseconds, 1 to 10000", 1000},
        {{"t", "--spacing", "10001"}, "--spacing takes whole milliseconds, 1 to 10000", 1000},
        {{"t", "--spacing", "5ms"}, "--spacing takes whole milliseconds, 1 to 10000", 1000},
        {{"t", "--spacing"}, "unknown argument: --spacing", 1000},
        {{"t", "--help"}, "help", 1000},
        {{"t", "/dev/ttyUSB0"}, "unknown argument: /dev/ttyUSB0", 1000},
    };
    for (const auto &c : cases) {
        TriggerTestOptions options;
        std::vector<char *> argv;
        for (const char *a : c.argv)
            argv.push_back(const_cast<char *>(a));
        EXPECT_EQ(parse_trigger_test_options(static_cast<int>(argv.size()), argv.data(), options),
                  c.problem);
        if (c.problem.empty()) {
            EXPECT_EQ(options.spacing_ms, c.spacing_ms);
        }
    }
}
