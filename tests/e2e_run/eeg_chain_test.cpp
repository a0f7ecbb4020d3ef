// The whole EEG chain once: torvex with TriggerPort serial on a pseudo-terminal whose
// other side the stand-in amplifier reads, on a sample clock of its own (20 kHz, 300 ppm
// fast, an offset), writing a BrainVision recording; then torvex-analyse --eeg --bids on
// the session and that recording: every code matched (a byte the pseudo-terminal handed
// over late too: its marker is matched and flagged late) and no extra marker, the drift
// found within 1 ppm of the stand-in's, and the BIDS-EEG dataset passed by the BIDS
// validator and read back by MNE with its events where the markers are. Some three
// minutes of trials (some 96 codes) leave the drift a standard error of a few tenths of
// a ppm under the pseudo-terminal's delivery jitter, so 1 ppm holds every run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver.h"

namespace {

using namespace e2e;

constexpr double DRIFT_PPM = 300;
constexpr const char *RATE_HZ = "20000";

std::string text_of(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The rows of a TSV by column name.
std::vector<std::map<std::string, std::string>> table(const std::string &path) {
    const std::vector<std::string> rows = lines_of(text_of(path));
    std::vector<std::map<std::string, std::string>> out;
    if (rows.empty())
        return out;
    const std::vector<std::string> names = split_tabs(rows[0]);
    for (size_t r = 1; r < rows.size(); ++r) {
        if (rows[r].empty())
            continue;
        const std::vector<std::string> cells = split_tabs(rows[r]);
        std::map<std::string, std::string> row;
        for (size_t c = 0; c < names.size() && c < cells.size(); ++c)
            row[names[c]] = cells[c];
        out.push_back(row);
    }
    return out;
}

// The stand-in amplifier, started with its pseudo-terminal linked at `link`.
class Amplifier {
  public:
    Amplifier(const std::string &stem, const std::string &link) {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        const std::string drift = std::to_string(DRIFT_PPM);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            const std::string log = stem + "_arrivals.tsv";
            execl(AMP_STANDIN_PROGRAM, AMP_STANDIN_PROGRAM, "--out", stem.c_str(), "--rate",
                  RATE_HZ, "--drift-ppm", drift.c_str(), "--offset-s", "3.25", "--link",
                  link.c_str(), "--log", log.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(out[1]);
        said_ = fdopen(out[0], "r");
        first_ = line();
    }
    ~Amplifier() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (said_)
            fclose(said_);
    }
    const std::string &first_line() const { return first_; }
    // Stops it (SIGTERM) and returns its exit status and the line saying what it wrote.
    int stop(std::string &wrote) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        for (std::string l; !(l = line()).empty();)
            if (l.rfind("amp_standin: wrote", 0) == 0)
                wrote = l;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    std::string line() {
        char text[512];
        return said_ && fgets(text, sizeof text, said_) ? std::string(text) : std::string();
    }
    pid_t pid_ = -1;
    FILE *said_ = nullptr;
    std::string first_;
};

// The delivery of each code written to the stand-in: its read's return (`arrivals`: the
// log's nonzero bytes, in order) minus its trigger_onset (`written`, on CLOCK_MONOTONIC).
struct Delivery {
    long late = 0;           // delivered more than LATE_S after the median delay
    long very_late = 0;      // more than VERY_LATE_S after it (beyond any tolerance here)
    double largest_ms = 0;   // the largest delay beyond the median
    double drift_se_ppm = 0; // the standard error the other delays leave on a fitted drift
};
constexpr double LATE_S = 0.8e-3, VERY_LATE_S = 5e-3;

Delivery deliveries(const std::vector<double> &written, const std::string &arrivals) {
    std::vector<double> delays;
    size_t k = 0;
    for (const std::string &line : lines_of(arrivals)) {
        const std::vector<std::string> c = split_tabs(line);
        if (c.size() == 3 && c[1] != "0" && k < written.size())
            delays.push_back(std::stoll(c[0]) / 1e9 - written[k++]);
    }
    EXPECT_EQ(delays.size(), written.size()) << "a byte of every code in the log";
    std::vector<double> sorted = delays;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    Delivery d;
    double t_mean = 0, d_mean = 0;
    std::vector<std::pair<double, double>> kept;
    for (size_t i = 0; i < delays.size(); ++i) {
        d.largest_ms = std::max(d.largest_ms, (delays[i] - median) * 1e3);
        d.very_late += delays[i] - median > VERY_LATE_S;
        if (delays[i] - median > LATE_S) {
            ++d.late;
            continue;
        }
        kept.push_back({written[i], delays[i]});
        t_mean += written[i];
        d_mean += delays[i];
    }
    if (kept.size() < 3)
        return d;
    t_mean /= static_cast<double>(kept.size());
    d_mean /= static_cast<double>(kept.size());
    double spread = 0, square = 0;
    for (const auto &[t, delay] : kept) {
        spread += (t - t_mean) * (t - t_mean);
        square += (delay - d_mean) * (delay - d_mean);
    }
    const double sd = std::sqrt(square / static_cast<double>(kept.size() - 1));
    d.drift_se_ppm = sd / std::sqrt(spread) * 1e6;
    return d;
}

// Runs `command`; returns its exit status.
int status_of(const std::string &command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(EegChain, TorvexToTheAmplifierToABidsEegDatasetEveryCodeMatched) {
    char folder[] = "/tmp/torvex-eeg-chain-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder, link = dir + "/box";
    std::filesystem::create_directories(dir + "/eeg");
    Amplifier amplifier(dir + "/eeg/T10", link);
    ASSERT_EQ(amplifier.first_line().rfind("amp_standin: reading /dev/pts/", 0), 0u)
        << amplifier.first_line();

    RunDriver run("TrialDuration1 1000\nTrialDuration2 1000\nMaxTrials 40\nNumReversals 1\n"
                  "Criteria 2 1\nTriggerPort serial " +
                  link + " 115200\nTriggerPulse 10\n");
    run.start();
    run.await_dialog();
    run.type_id("T10");
    run.click_ok();
    run.answer_instruction_screen(ENGLISH);
    // 26 trials, some three minutes (a criterion of 2 among the last 1 is never met, so
    // the first phase runs on until the trial is aborted).
    int score = 0;
    for (int trial = 0; trial < 26; ++trial) {
        const bool press = trial % 7 == 0 || trial % 7 == 2 || trial % 7 == 3 || trial % 7 == 5;
        score = run.run_trial(press, ENGLISH, score).score;
        ASSERT_EQ(run.await_next(ENGLISH), Next::Cross) << "after trial " << trial + 1;
    }
    run.abort_trial();
    EXPECT_TRUE(run.await_end(std::chrono::seconds(20)).exited);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the last bytes read
    std::string wrote;
    ASSERT_EQ(amplifier.stop(wrote), 0);
    ASSERT_NE(wrote.find(dir + "/eeg/T10.vhdr"), std::string::npos) << wrote;

    const double origin_s = nlohmann::json::parse(run.session().read_file(
        "data/T10_events.json"))["FirstFrameMonotonicTime"]
                                .get<double>();
    std::vector<double> written; // each code's trigger_onset on CLOCK_MONOTONIC, in order
    for (const std::string &row : lines_of(run.session().read_file("data/T10_events.tsv"))) {
        const std::vector<std::string> c = split_tabs(row);
        if (c.size() == 14 && (c[13] == "sent" || c[13] == "shortened"))
            written.push_back(origin_s + std::stod(c[12]));
    }
    std::sort(written.begin(), written.end());
    const long sent = static_cast<long>(written.size());
    ASSERT_GE(sent, 80);
    const Delivery delivery = deliveries(written, text_of(dir + "/eeg/T10_arrivals.tsv"));

    const std::string analyse = std::string(TORVEX_ANALYSE_PROGRAM) + " --out " + dir + "/out" +
                                " --bids " + dir + "/bids --eeg " + dir + "/eeg " +
                                run.path("data") + " > " + dir + "/analyse.txt 2>&1";
    ASSERT_EQ(status_of(analyse), 0) << text_of(dir + "/analyse.txt");
    const auto sync = table(dir + "/out/eeg_sync.tsv");
    ASSERT_EQ(sync.size(), 1u);
    EXPECT_EQ(sync[0].at("subject"), "T10");
    EXPECT_EQ(std::stol(sync[0].at("codes_sent")), sent);
    EXPECT_EQ(std::stol(sync[0].at("matched")), sent) << "every code, a late byte's too";
    EXPECT_EQ(sync[0].at("lost"), "0");
    EXPECT_EQ(sync[0].at("extra"), "0");
    // Flagged late: only bytes the stand-in's log shows late, and every one clearly so.
    const long late = std::stol(sync[0].at("late"));
    EXPECT_LE(late, delivery.late);
    EXPECT_GE(late, delivery.very_late);
    const double drift = std::stod(sync[0].at("drift_ppm"));
    EXPECT_NEAR(drift, DRIFT_PPM, 1.0)
        << "the delivery's standard error on the drift " << delivery.drift_se_ppm << " ppm";
    printf("EEG chain: %ld codes (%ld bytes delivered over 0.8 ms late, the latest %.2f ms; %ld "
           "matched as late), drift %s ppm (stand-in %g, error %+.3f; the delivery leaves it a "
           "standard error of %.2f ppm), residuals RMS %s ms, largest %s ms, lost %s, extra %s\n",
           sent, delivery.late, delivery.largest_ms, late, sync[0].at("drift_ppm").c_str(),
           DRIFT_PPM, drift - DRIFT_PPM, delivery.drift_se_ppm,
           sync[0].at("residual_rms_ms").c_str(), sync[0].at("residual_max_ms").c_str(),
           sync[0].at("lost").c_str(), sync[0].at("extra").c_str());

    if (std::filesystem::exists(BIDS_VALIDATOR)) {
        ASSERT_EQ(status_of(std::string(BIDS_VALIDATOR) + " --json " + dir + "/bids > " + dir +
                            "/validator.json 2>/dev/null"),
                  0);
        const auto issues = nlohmann::json::parse(text_of(dir + "/validator.json"))["issues"];
        EXPECT_EQ(issues["errors"].size(), 0u) << issues["errors"].dump(2);
    } else {
        ADD_FAILURE() << "bids-validator is not installed at " << BIDS_VALIDATOR
                      << " (scripts/install-deps test installs it)";
    }
    const int mne = status_of(std::string(MNE_PYTHON) + " " + BIDS_MNE_CHECK + " --bids " + dir +
                              "/bids > " + dir + "/mne.txt 2>&1");
    EXPECT_TRUE(mne == 0 || mne == 77) << text_of(dir + "/mne.txt");
    if (::testing::Test::HasFailure()) {
        std::filesystem::copy(run.path("data"), dir + "/data");
        ADD_FAILURE() << "the session, the recording and the outputs are kept in " << dir;
    } else {
        std::filesystem::remove_all(dir);
    }
}

} // namespace
