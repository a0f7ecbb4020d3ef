// curve_sample: simulates subjects with the pilot's learner through the task's phases
// (blocks of four trials, go and no-go pictures, reversals, extinction, the learning
// criterion, the trial limit) and draws the learning curve of the first and the group
// figure of all of them. Usage: curve_sample DIR [SEED [SUBJECTS]]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "analyse/report/plots.h"
#include "learner.h"

namespace {

// The settings of the example configuration (config/torvex.cfg).
constexpr int RESPONSE_WINDOWS_MS[2] = {1000, 2000};
constexpr int MAX_TRIALS = 400;
constexpr int NUM_REVERSALS = 3;
constexpr int CRITERION_CORRECT = 8;
constexpr int CRITERION_WINDOW = 10;

const char *label_of(int phase) {
    return phase == 0                   ? "PRC"
           : phase == NUM_REVERSALS + 2 ? "TEX"
           : phase == NUM_REVERSALS + 3 ? "EXT"
                                        : "REV";
}

// One simulated subject's trials; `rng` draws the roles, the block orders and the choices.
std::vector<PlotTrial> simulate(std::mt19937_64 &rng) {
    std::vector<int> slots(6);
    std::iota(slots.begin(), slots.end(), 0);
    std::shuffle(slots.begin(), slots.end(), rng);
    std::uniform_real_distribution<double> uniform(0, 1);
    // subjects differ in how fast and how decisively they learn
    pilot::Learner learner({0.15 + 0.3 * uniform(rng), 0.3 + 0.3 * uniform(rng)});
    pilot::ResponseTimeParams times;
    times.mean_ms = 380 + 120 * uniform(rng);

    std::vector<PlotTrial> trials;
    for (int phase = 0; phase < NUM_REVERSALS + 4 && trials.size() < MAX_TRIALS; ++phase) {
        int go = phase % 2 == 1 ? slots[2] : slots[3], no_go = phase % 2 == 1 ? slots[3] : slots[2];
        if (phase == 0)
            go = slots[0], no_go = slots[1];
        if (phase >= NUM_REVERSALS + 2)
            go = slots[4], no_go = slots[5];
        const bool extinction = phase == NUM_REVERSALS + 3;
        std::deque<int> history(CRITERION_WINDOW, -1); // newest first
        std::vector<int> block;
        while (trials.size() < MAX_TRIALS) {
            if (block.empty()) {
                block = {0, 1, 2, 3};
                std::shuffle(block.begin(), block.end(), rng);
            }
            const int code = block.back();
            block.pop_back();
            const int picture = code % 2 == 0 ? go : no_go;
            const bool expected = code % 2 == 0 && !extinction;
            const bool pressed = learner.choose(picture, rng);
            const bool correct = pressed == expected;
            learner.learn(picture, pressed, correct);
            const int window = RESPONSE_WINDOWS_MS[code / 2];
            const int time =
                pressed ? std::min(window, pilot::draw_response_time(times, rng)) : window + 1;
            trials.push_back({phase, label_of(phase), picture, pressed, correct, time});
            history.push_front(correct ? 1 : 0);
            history.pop_back();
            if (std::accumulate(history.begin(), history.end(), 0) >= CRITERION_CORRECT)
                break;
        }
    }
    return trials;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 4) {
        fprintf(stderr, "usage: %s DIR [SEED [SUBJECTS]]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    std::mt19937_64 rng(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 7);
    const int subjects = argc > 3 ? std::atoi(argv[3]) : 24;

    std::vector<PlotPhase> phases;
    for (int phase = 0; phase < NUM_REVERSALS + 4; ++phase)
        phases.push_back({phase + 1, label_of(phase), {}});
    std::vector<PlotTrial> first;
    for (int s = 0; s < subjects; ++s) {
        const std::vector<PlotTrial> trials = simulate(rng);
        if (s == 0)
            first = trials;
        std::vector<int> counts(phases.size());
        for (const PlotTrial &trial : trials)
            ++counts[trial.phase_index];
        for (size_t p = 0; p < phases.size(); ++p)
            if (counts[p] > 0) // extinction's two first trials are not counted
                phases[p].trials_to_criterion.push_back(
                    counts[p] - (static_cast<int>(p) == NUM_REVERSALS + 3 ? 2 : 0));
    }
    const std::string curve = dir + "/analyse-learning-curve";
    const std::string group = dir + "/analyse-group-trials-to-criterion";
    if (!draw_learning_curve("S01", first, curve + ".png", curve + ".svg") ||
        !draw_group_trials_to_criterion(phases, group + ".png", group + ".svg")) {
        fprintf(stderr, "%s: cannot write the figures into %s\n", argv[0], dir.c_str());
        return 1;
    }
    printf("%s.png\n%s.png\n", curve.c_str(), group.c_str());
    return 0;
}
