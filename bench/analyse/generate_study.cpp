// Writes a synthetic study for the analysis benchmark: per subject a trial data file
// and its summary, as the program would leave them, from the pilot's learner model
// (softmax over learned picture values, ex-Gaussian response times) run through the
// phase sequence, trial lists and learning criterion without running the program.
// Usage: generate_study DIR SUBJECTS [TRIALS [SEED]]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "learner.h"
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

static bool write_text(const std::string &path, const std::string &text) {
    FILE *file = fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    return fclose(file) == 0 && ok;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: generate_study DIR SUBJECTS [TRIALS [SEED]]\n");
        return 2;
    }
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
        if (!write_text(dir + "/" + id + "data.txt", data) ||
            !write_text(dir + "/" + id + "_sumdata.txt",
                        summary_report_text(id, config, records))) {
            fprintf(stderr, "generate_study: cannot write into %s\n", dir.c_str());
            return 1;
        }
        total += static_cast<long>(records.size());
    }
    printf("%d subjects, %ld trials (%.1f per subject) in %s\n", subjects, total,
           subjects > 0 ? static_cast<double>(total) / subjects : 0.0, dir.c_str());
    return 0;
}
