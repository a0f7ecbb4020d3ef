// A whole demonstration session: the pilot runs the real program on the demo
// configuration (one reversal, Criteria 3 4, short windows) and its report must show
// every phase reached, the learner above chance over the learning phases, every
// picture recognised as the one recorded, and the summary equal to the one computed
// from the data file. torvex-analyse then takes the session's data folder: its tables
// agree with the summary, the learning curve is drawn, the report holds the subject's
// page, and the BIDS export passes the BIDS validator where it is installed. A short
// session with a trigger box pulled out mid-run shows the failed codes in the report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "xdrive/xdrive.h"

namespace {

std::string file_text(const std::string &path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `command`, returns its standard output; the exit status through `status`.
std::string run(const std::string &command, int *status) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        out.append(chunk, n);
    const int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// The report's table row of phase `number` (1-based): kind, trials and correct.
struct Row {
    std::string kind;
    int trials = -1, correct = -1;
};
Row phase_row(const std::string &report, int number) {
    const std::regex pattern("(^|\n)" + std::to_string(number) +
                             "\t([A-Z]+)\t([0-9]+)\t([0-9]+)\t");
    std::smatch m;
    if (!std::regex_search(report, m, pattern))
        return {};
    return Row{m[2], std::stoi(m[3]), std::stoi(m[4])};
}

bool exists(const std::string &path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// Analyses the session's data folder into `dir`/analysis and `dir`/bids and checks what
// a lab would look at first: every subject in, the summary agreeing, the figure there,
// the events file in the export and every trial's picture onset taken from it, and no
// error from the BIDS validator (where scripts/install-deps installed it).
void expect_analysis_of_session(const std::string &dir) {
    int status = -1;
    const std::string out =
        run(std::string(ANALYSE_PROGRAM) + " --out " + dir + "/analysis --bids " + dir +
                "/bids --report " + dir + "/analysis/report.pdf " + dir + "/data 2>&1",
            &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("report " + dir + "/analysis/report.pdf"), std::string::npos) << out;
    // the study page, data quality, the group (two pages), subjects, the subject's page
    EXPECT_NE(run("pdfinfo " + dir + "/analysis/report.pdf 2>&1", &status).find("Pages:"),
              std::string::npos);
    EXPECT_NE(run("pdftotext " + dir + "/analysis/report.pdf - 2>&1", &status)
                  .find("Learning curve of subject E2E1"),
              std::string::npos);
    const std::string subjects = file_text(dir + "/analysis/subjects.tsv");
    EXPECT_NE(subjects.find("\nE2E1\t"), std::string::npos) << subjects;
    EXPECT_NE(subjects.find("\tagrees\n"), std::string::npos) << subjects;
    EXPECT_TRUE(exists(dir + "/analysis/plots/E2E1_learning.png"));
    EXPECT_TRUE(exists(dir + "/bids/sub-E2E1/beh/sub-E2E1_task-reversal_beh.tsv"));
    // The program's events file went in: the export carries it, and every trial has the
    // picture's onset from it.
    EXPECT_TRUE(exists(dir + "/bids/sub-E2E1/beh/sub-E2E1_task-reversal_events.tsv"));
    EXPECT_TRUE(exists(dir + "/bids/sub-E2E1/beh/sub-E2E1_task-reversal_events.json"));
    // The demo's windows of 800 and 1200 ms in seconds, from the configuration the
    // program put in its events sidecar (DUR alone would give 0 and 1).
    std::string windows;
    const std::string beh = file_text(dir + "/bids/sub-E2E1/beh/sub-E2E1_task-reversal_beh.tsv");
    for (size_t at = beh.find('\n') + 1; at < beh.size(); at = beh.find('\n', at) + 1) {
        size_t cell = at;
        for (int i = 0; i < 4; ++i)
            cell = beh.find('\t', cell) + 1;
        const std::string window = beh.substr(cell, beh.find('\t', cell) - cell);
        if (windows.find(window + " ") == std::string::npos)
            windows += window + " ";
    }
    EXPECT_TRUE(windows == "0.800 1.200 " || windows == "1.200 0.800 ") << windows;
    const std::string trials = file_text(dir + "/analysis/trials.tsv");
    const std::string header = trials.substr(0, trials.find('\n'));
    ASSERT_NE(header.find("\tstimulus_onset_s\t"), std::string::npos) << header;
    const size_t column = static_cast<size_t>(
        std::count(header.begin(), header.begin() + header.find("\tstimulus_onset_s\t"), '\t') + 1);
    size_t rows = 0, with_onset = 0;
    for (size_t at = trials.find('\n') + 1; at < trials.size(); at = trials.find('\n', at) + 1) {
        const std::string line = trials.substr(at, trials.find('\n', at) - at);
        size_t cell = 0;
        for (size_t i = 0; i < column; ++i)
            cell = line.find('\t', cell) + 1;
        ++rows;
        with_onset += line.compare(cell, 3, "n/a") != 0 ? 1 : 0;
    }
    EXPECT_GT(rows, 0u);
    EXPECT_EQ(with_onset, rows) << trials;

    if (!exists(BIDS_VALIDATOR)) {
        printf("bids-validator is not installed at %s: the export was not validated\n",
               BIDS_VALIDATOR);
        return;
    }
    const std::string report =
        run(std::string(BIDS_VALIDATOR) + " --json " + dir + "/bids 2>/dev/null", &status);
    EXPECT_NE(report.find("\"errors\":[]"), std::string::npos) << report;
}

} // namespace

TEST(PilotSession, DemoSessionReachesEveryPhaseLearnsAndItsSummaryAgrees) {
    xdrive::Session session(xdrive::built_program_files());
    session.add_program();
    session.add_assets();
    session.write_config(file_text(PILOT_DEMO_CONFIG));

    int status = -1;
    const std::string report = run(
        std::string(PILOT_PROGRAM) + " --id E2E1 --seed 7 --timeout 380 " + session.dir() + " 2>&1",
        &status);
    SCOPED_TRACE(report);
    EXPECT_EQ(status, 0);

    // practice, two discrimination phases, practice extinction, extinction
    const char *const kinds[] = {"PRC", "REV", "REV", "TEX", "EXT"};
    int learning_trials = 0, learning_correct = 0, records = 0;
    for (int phase = 1; phase <= 5; ++phase) {
        const Row row = phase_row(report, phase);
        EXPECT_EQ(row.kind, kinds[phase - 1]) << "phase " << phase;
        EXPECT_GT(row.trials, 0) << "phase " << phase << " not reached";
        records += row.trials;
        if (phase <= 3) {
            learning_trials += row.trials;
            learning_correct += row.correct;
        }
    }
    EXPECT_EQ(phase_row(report, 6).trials, -1) << "no sixth phase";
    EXPECT_NE(report.find("every phase reached: yes\n"), std::string::npos);
    EXPECT_GT(2 * learning_correct, learning_trials) << "learner not above chance";

    // each trial's picture was recognised on the screen as the one the record names
    EXPECT_NE(report.find("pictures recognised: " + std::to_string(records) +
                          ", 0 differing from the data file\n"),
              std::string::npos);
    EXPECT_NE(report.find("summary agrees with the data file: yes\n"), std::string::npos);
    EXPECT_TRUE(session.file_exists("data/E2E1_sumdata.txt"));
    EXPECT_EQ(report.find("message shown:"), std::string::npos);

    expect_analysis_of_session(session.dir());
}

// A serial trigger box (a pseudo-terminal) pulled out after the first trial of a short
// session: the pilot's report says how many codes went out and how many failed, and
// passes on the program's own line about the failure.
TEST(PilotSession, ABoxUnpluggedMidRunIsInTheReport) {
    int master = -1, slave = -1;
    char device[256];
    ASSERT_EQ(openpty(&master, &slave, device, nullptr, nullptr), 0);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    xdrive::Session session(xdrive::built_program_files());
    session.add_program();
    session.add_assets();
    session.write_config(std::string("TrialDuration1 300\nTrialDuration2 400\nMaxTrials 3\n"
                                     "NumReversals 1\nCriteria 1 1\nTriggerPort serial ") +
                         device + "\n");

    const std::string report_path = session.dir() + "/../pilot-report";
    const pid_t pilot = fork();
    if (pilot == 0) {
        const int out = open(report_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        execl(PILOT_PROGRAM, PILOT_PROGRAM, "--id", "E2E2", "--timeout", "120",
              session.dir().c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // unplugged once the first trial is recorded: every later write fails
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto records = [&] {
        const std::string data = file_text(session.dir() + "/data/E2E2data.txt");
        return std::count(data.begin(), data.end(), '\n') - 1;
    };
    while (records() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    close(master);
    close(slave);
    int status = 0;
    waitpid(pilot, &status, 0);
    const std::string report = file_text(report_path);
    SCOPED_TRACE(report);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::regex tally("trigger codes: ([0-9]+) written: ([0-9]+) sent, ([0-9]+) shortened, "
                           "([0-9]+) failed; the EEG recording lacks the [0-9]+ that failed");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(report, m, tally));
    // fixation (phase_start), picture and feedback, and the press where the pilot pressed
    EXPECT_GE(std::stoi(m[2]) + std::stoi(m[3]), 3) << "the first trial's codes went out";
    EXPECT_GE(std::stoi(m[4]), 4) << "the later trials' and the run's end failed";
    EXPECT_NE(report.find("the program said: torvex: trigger code "), std::string::npos);
    EXPECT_NE(report.find(std::string("could not be written to ") + device), std::string::npos);
    EXPECT_NE(report.find("message shown: Maximum number of trials exceeded\n"), std::string::npos);
}
