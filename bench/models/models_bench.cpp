// The learning models measured: the time to fit every model to 1,000 simulated subjects
// of 200 trials (one and two threads side by side, several runs), and the recovery
// tables (parameter correlations, bias, trade-offs, the confusion matrix) at the
// example configuration and at a long design. Reports figures; never fails on time.
// Usage: models_bench speed [SUBJECTS [RUNS]]
//        models_bench recovery default|long [SUBJECTS [SEED]]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analyse/models/models.h"
#include "bench_designs.h"

using namespace models;
using namespace bench_models;

namespace {

// Fits every shipped model to the same simulated subjects in each run, once with one thread and
// once with two. It prints the median, minimum and maximum wall time and the median processor
// time.
void speed(int count, int runs) {
    const std::vector<std::vector<ModelTrial>> subjects = speed_subjects(count);
    size_t trials = 0;
    for (const auto &s : subjects)
        trials += s.size();
    std::printf("fit: %d subjects, %.1f trials each on average, models:", count,
                double(trials) / count);
    for (ModelKind k : shipped_models())
        std::printf(" %s", model_traits(k).name);
    std::printf(", %d starts per parameter\n", STARTS_PER_PARAMETER);
    // one and two threads alternating within each run, so both see the same load
    std::vector<double> wall[2], cpu[2];
    for (int r = 0; r < runs; ++r)
        for (int threads : {1, 2}) {
            FitOptions options;
            options.threads = threads;
            const auto start = std::chrono::steady_clock::now();
            const std::clock_t cpu_start = std::clock();
            // The fits are discarded: only their time is measured.
            const auto fits = fit_subjects(subjects, shipped_models(), options);
            // threads − 1 maps one and two threads onto slots 0 and 1.
            wall[threads - 1].push_back(seconds_since(start));
            cpu[threads - 1].push_back(double(std::clock() - cpu_start) / CLOCKS_PER_SEC);
        }
    for (int threads : {1, 2}) {
        std::vector<double> &w = wall[threads - 1], &c = cpu[threads - 1];
        // Sorts in place so that index size/2 is the median. With the default 3 runs that is index
        // 1, the middle one.
        std::sort(w.begin(), w.end());
        std::sort(c.begin(), c.end());
        std::printf("  %d thread%s: wall median %.2f s (min %.2f, max %.2f), processor time "
                    "median %.2f s, %d runs\n",
                    threads, threads == 1 ? "" : "s", w[w.size() / 2], w.front(), w.back(),
                    c[c.size() / 2], runs);
    }
    std::printf("  (processor time is what the fit costs whatever else the machine runs)\n");
}

// For each model, prints one line per parameter: its recovery r with interval, bias, at-bound
// count, its correlations with the other recovered parameters (row i of the matrix), and a
// verdict. Then it prints the confusion matrix of shares.
void print_recovery(const RecoveryResult &r) {
    std::printf("design: MaxTrials %d, NumReversals %d, Criteria %d %d; %d subjects per model\n",
                r.config.max_trials, r.config.num_reversals, r.config.criterion_correct,
                r.config.criterion_window, r.subjects);
    for (const ModelRecovery &m : r.models) {
        const ModelTraits &traits = model_traits(m.kind);
        std::printf("\n%s%s (%.1f trials a subject)\n", traits.name,
                    traits.shipped ? "" : " [not shipped]", m.mean_trials);
        std::printf("  %-14s %8s %15s %8s %9s   recovered-parameter correlations\n", "parameter",
                    "r", "95 % interval", "bias", "at bound");
        for (size_t i = 0; i < m.parameters.size(); ++i) {
            const ParameterRecovery &p = m.parameters[i];
            // Matches group_bench's labelling: "log " marks a parameter compared on a log scale.
            const std::string name = p.log_scale ? "log " + p.name : p.name;
            std::printf("  %-14s %8.3f  %6.3f..%6.3f %8.3f %9d  ", name.c_str(), p.correlation,
                        p.r_low, p.r_high, p.bias, p.at_bound);
            for (size_t j = 0; j < m.parameters.size(); ++j)
                std::printf(" %6.2f", m.recovered_correlations[i][j]);
            std::printf("   %s\n", verdict_for(p));
        }
    }
    std::printf("\nconfusion (rows: simulated by, columns: best fit by BIC)\n%10s", "");
    for (ModelKind k : r.kinds)
        std::printf(" %9s", model_traits(k).name);
    std::printf("\n");
    for (size_t g = 0; g < r.kinds.size(); ++g) {
        std::printf("%10s", model_traits(r.kinds[g]).name);
        // Each row shows how the subjects simulated by one model were shared among the models BIC
        // chose as best.
        for (double share : r.confusion[g])
            std::printf(" %9.2f", share);
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char **argv) {
    // Running with no arguments gives the speed test with 1,000 subjects and 3 runs.
    const std::string mode = argc > 1 ? argv[1] : "speed";
    if (mode == "speed") {
        speed(argc > 2 ? std::atoi(argv[2]) : 1000, argc > 3 ? std::atoi(argv[3]) : 3);
        return 0;
    }
    if (mode == "recovery" && argc > 2) {
        RecoveryOptions options;
        options.subjects = argc > 3 ? std::atoi(argv[3]) : 200;
        // The seed is read in base 10. The study is deterministic for a given seed and subject
        // count.
        options.seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
        const bool long_one = std::strcmp(argv[2], "long") == 0;
        const auto start = std::chrono::steady_clock::now();
        // The time printed on the next line covers both the simulation and the fitting inside
        // run_recovery.
        print_recovery(run_recovery(long_one ? long_design() : example_design(), options));
        std::printf("(%.1f s)\n", seconds_since(start));
        return 0;
    }
    // Reached for an unknown mode, or for "recovery" without a design name; it exits with status
    // 2.
    std::fprintf(stderr, "usage: models_bench speed [SUBJECTS [RUNS]] | recovery default|long "
                         "[SUBJECTS [SEED]]\n");
    return 2;
}
