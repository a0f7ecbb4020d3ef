// Writes a synthetic study for the analysis benchmark: per subject a trial data file
// and its summary, as the program would leave them, from the pilot's learner model
// (softmax over learned picture values, ex-Gaussian response times) run through the
// phase sequence, trial lists and learning criterion without running the program; with
// "events", also each subject's events file and sidecar, their frames on a 60 Hz refresh.
// Usage: generate_study DIR SUBJECTS [TRIALS [SEED [events]]]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "learner.h"
#include "recording/column_doc.h"
#include "recording/events_columns.h"
#include "recording/summary_text.h"

// The simulated study's configuration: NumReversals 3, windows of 2000 and 1500 ms, and
// a criterion strict enough that nearly every subject runs into the trial limit.
constexpr int NUM_REVERSALS = 3;
constexpr int WINDOWS_MS[2] = {2000, 1500};
constexpr int CRITERION_CORRECT = 24;
constexpr int CRITERION_WINDOW = 24;

// The go and no-go pictures of `phase_index` from the subject's six role slots.
static void phase_pictures(int phase_index, const int slots[6], int &go, int &no_go) {
    if (phase_index == 0) {
        go = slots[0], no_go = slots[1];
    } else if (phase_index >= NUM_REVERSALS + 2) {
        go = slots[4], no_go = slots[5];
    } else {
        bool odd = phase_index % 2 == 1;
        go = odd ? slots[2] : slots[3], no_go = odd ? slots[3] : slots[2];
    }
}

static const char *written_label(int phase_index) {
    return phase_index == 0                   ? "PRAC"
           : phase_index == NUM_REVERSALS + 2 ? "tEXT"
           : phase_index == NUM_REVERSALS + 3 ? "EXT"
                                              : "REV";
}

// Runs one subject through the phases until the last one ends or `max_trials` ran.
static std::vector<TrialDataRecord> simulate(const std::string &id, int max_trials,
                                             std::mt19937_64 &rng) {
    int slots[6] = {0, 1, 2, 3, 4, 5};
    std::shuffle(slots, slots + 6, rng);
    std::uniform_real_distribution<double> rate(0.2, 0.8), temperature(0.15, 0.6);
    pilot::Learner learner({rate(rng), temperature(rng)});
    pilot::ResponseTimeParams times;
    std::vector<TrialDataRecord> records;
    int score = 0;
    for (int phase = 0; phase < NUM_REVERSALS + 4 && (int)records.size() < max_trials; ++phase) {
        int go, no_go;
        phase_pictures(phase, slots, go, no_go);
        std::vector<int> recent;
        int block[4] = {0, 1, 2, 3};
        for (int trial = 0; (int)records.size() < max_trials; ++trial) {
            if (trial % 4 == 0)
                std::shuffle(block, block + 4, rng);
            int code = block[trial % 4];
            int picture = code % 2 == 0 ? go : no_go;
            int expected = code % 2 == 0 && phase != NUM_REVERSALS + 3 ? 1 : 0;
            int window = WINDOWS_MS[code / 2];
            bool pressed = learner.choose(picture, rng);
            bool correct = pressed == (expected == 1);
            learner.learn(picture, pressed, correct);
            score += correct ? 1 : -1;
            int rt = pressed ? std::min(pilot::draw_response_time(times, rng), window) : window + 1;
            records.push_back({id, trial + 1, phase - 1, written_label(phase), picture,
                               window / 1000, pressed ? 1 : 0, correct ? "COR" : "INC", score, rt});
            // as the phase loop: extinction's first three trials leave the history alone
            if (phase != NUM_REVERSALS + 3 || trial >= 3)
                recent.push_back(correct ? 1 : 0);
            int sum = 0;
            for (size_t i = recent.size() > CRITERION_WINDOW ? recent.size() - CRITERION_WINDOW : 0;
                 i < recent.size(); ++i)
                sum += recent[i];
            if (sum >= CRITERION_CORRECT)
                break;
        }
    }
    return records;
}

// ---- the events file ----

constexpr double REFRESH_S = 1.0 / 60;

// The rows of a run, each frame on the next refresh; a frame's duration is written when
// the next frame comes.
struct EventsWriter {
    std::string text = tsv_header(EVENTS_COLUMNS);
    double now = 0;
    long msc = 48210;
    size_t open_duration = std::string::npos; // where the last frame's duration goes

    // `trial` ... `stim` as written ("n/a" outside a trial); `response` for picture rows.
    void frame(const char *event, double seconds, const std::string &where,
               const std::string &response = "n/a") {
        char row[200];
        close_duration();
        snprintf(row, sizeof row, "%.6f\t", now);
        text += row;
        open_duration = text.size();
        snprintf(row, sizeof row, "\t%s\t%s\t%ld\tpresent\t0\t%s\n", event, where.c_str(), msc,
                 response.c_str());
        text += row;
        const long refreshes = std::max(1L, std::lround(seconds / REFRESH_S));
        msc += refreshes;
        now += refreshes * REFRESH_S;
        last_frame = now - refreshes * REFRESH_S;
    }
    void press(const char *event, double at, const std::string &where) {
        char row[200];
        snprintf(row, sizeof row, "%.6f\tn/a\t%s\t%s\tn/a\tn/a\tn/a\tn/a\n", at, event,
                 where.c_str());
        text += row;
    }
    void close_duration() {
        if (open_duration == std::string::npos)
            return;
        char duration[32];
        snprintf(duration, sizeof duration, "%.6f", now - last_frame);
        text.insert(open_duration, duration);
        open_duration = std::string::npos;
    }
    double last_frame = 0;
};

// The events of one subject's run whose records are `records`.
static std::string events_of(const std::vector<TrialDataRecord> &records, std::mt19937_64 &rng) {
    std::uniform_real_distribution<double> jitter(-0.0004, 0.0004);
    EventsWriter w;
    const std::string outside = "n/a\tn/a\tn/a\tn/a";
    w.frame("blank", 1.25, outside);
    w.frame("instruction", 2.4, outside);
    w.press("press_space", w.now - 0.1, outside);
    int last_phase = -1;
    for (size_t k = 0; k < records.size(); ++k) {
        const TrialDataRecord &r = records[k];
        const std::string phase = std::to_string(r.phase);
        if (r.phase != last_phase && (r.phase == 0 || r.label == "tEXT")) {
            const std::string screen = "n/a\t" + phase + "\tn/a\tn/a";
            w.frame("blank", 1.2, screen);
            w.frame(r.phase == 0 ? "instruction" : "wait", 2.0, screen);
            w.press("press_space", w.now - 0.1, screen);
        }
        last_phase = r.phase;
        const std::string in = std::to_string(k + 1) + "\t" + phase + "\t" +
                               std::to_string(r.trial) + "\t" + std::to_string(r.stimulus);
        w.frame("fixation", 1.0, in);
        w.frame("blank", REFRESH_S, in);
        for (int f = 0; f < 3; ++f)
            w.frame("fade", REFRESH_S, in);
        const double onset = w.now;
        char response[32] = "n/a";
        if (r.responded == 1)
            snprintf(response, sizeof response, "%.6f", r.response_time_ms / 1000.0 + jitter(rng));
        w.frame("picture", r.response_time_ms / 1000.0, in, response);
        w.now = onset + r.response_time_ms / 1000.0; // the next frame as soon as possible
        if (r.responded == 1)
            w.press("press_space", w.now, in);
        w.now += 0.0005;
        w.frame("blank", 1.0, in);
        w.frame("feedback", 1.5, in);
        w.frame("closing_blank", 0.5, in);
    }
    for (int f = 0; f < 3; ++f)
        w.frame("fade", REFRESH_S, "n/a\tn/a\tn/a\tn/a");
    w.close_duration();
    return w.text;
}

// The sidecar: every column described as the program describes it, the first frame at
// `session` (the study's sessions count from 0: twelve a working day, every 45 minutes
// from 9:00, from Monday 2 March 2026 on), and the configuration.
static std::string sidecar_of(long session, int max_trials) {
    constexpr long SESSIONS_A_DAY = 12;
    const long working_day = session / SESSIONS_A_DAY;
    const long day = working_day / 5 * 7 + working_day % 5; // weekends skipped
    tm first_monday{};
    first_monday.tm_year = 2026 - 1900;
    first_monday.tm_mon = 2;
    first_monday.tm_mday = 2;
    const time_t start =
        timegm(&first_monday) + day * 24 * 3600 + 9 * 3600 + session % SESSIONS_A_DAY * 45 * 60;
    tm utc{};
    gmtime_r(&start, &utc);
    char iso[40];
    strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
    nlohmann::ordered_json json = sidecar_object(EVENTS_COLUMNS);
    json["FirstFrameTime"] = iso;
    json["Configuration"] = {{"TrialDuration1", WINDOWS_MS[0]},
                             {"TrialDuration2", WINDOWS_MS[1]},
                             {"MaxTrials", max_trials},
                             {"NumReversals", NUM_REVERSALS},
                             {"Criteria", {CRITERION_CORRECT, CRITERION_WINDOW}}};
    return json.dump(2) + "\n";
}

static bool write_text(const std::string &path, const std::string &text) {
    FILE *file = fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    return fclose(file) == 0 && ok;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: generate_study DIR SUBJECTS [TRIALS [SEED [events]]]\n");
        return 2;
    }
    const bool events = argc > 5 && std::string(argv[5]) == "events";
    std::string dir = argv[1];
    int subjects = atoi(argv[2]);
    int max_trials = argc > 3 ? atoi(argv[3]) : 200;
    std::mt19937_64 rng(argc > 4 ? strtoull(argv[4], nullptr, 10) : 13);
    ExperimentConfig config{};
    config.num_reversals = NUM_REVERSALS;
    config.phase_count = NUM_REVERSALS + 4;
    config.practice_extinction_phase = NUM_REVERSALS + 2;
    config.extinction_phase = NUM_REVERSALS + 3;
    long total = 0;
    for (int s = 0; s < subjects; ++s) {
        char id[16];
        snprintf(id, sizeof id, "B%05d", s + 1);
        std::vector<TrialDataRecord> records = simulate(id, max_trials, rng);
        std::string data = "SUBJECT\tTRL\tPHASE\tLABEL\tSTIM\tDUR\tRESP\tEVAL\tTOTAL\tRT\n";
        for (const TrialDataRecord &r : records)
            data += r.subject + "\t" + std::to_string(r.trial) + "\t" + std::to_string(r.phase) +
                    "\t" + r.label + "\t" + std::to_string(r.stimulus) + "\t" +
                    std::to_string(r.duration_s) + "\t" + std::to_string(r.responded) + "\t" +
                    r.eval + "\t$" + std::to_string(r.score) + "\t" +
                    std::to_string(r.response_time_ms) + "\n";
        bool written =
            write_text(dir + "/" + id + "data.txt", data) &&
            write_text(dir + "/" + id + "_sumdata.txt", summary_report_text(id, config, records));
        if (events)
            written = written &&
                      write_text(dir + "/" + id + "_events.tsv", events_of(records, rng)) &&
                      write_text(dir + "/" + id + "_events.json", sidecar_of(s, max_trials));
        if (!written) {
            fprintf(stderr, "generate_study: cannot write into %s\n", dir.c_str());
            return 1;
        }
        total += static_cast<long>(records.size());
    }
    printf("%d subjects, %ld trials (%.1f per subject) in %s\n", subjects, total,
           subjects > 0 ? static_cast<double>(total) / subjects : 0.0, dir.c_str());
    return 0;
}
