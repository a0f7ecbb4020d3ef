// Writes simulated subjects and torvex's fits of every model to them, for the check
// against SciPy (scipy_check.py): each subject's trials, then one line per model with
// its negative log-likelihood, parameters and bound flags, all digits kept.
// Usage: models_fit_dump SUBJECTS SEED
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "analyse/models/models.h"

using namespace models;

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 8;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    // Reversals enough that every subject runs the limit of 200 trials.
    const ExperimentConfig design = design_config(1000, 2000, 200, 40, 8, 10);
    const std::vector<ModelKind> kinds = all_models();
    std::vector<std::vector<ModelTrial>> subjects;
    for (int i = 0; i < count; ++i) {
        const ModelTraits &traits = model_traits(kinds[i % kinds.size()]);
        std::vector<double> truth;
        for (size_t p = 0; p < traits.parameters.size(); ++p) {
            const ParameterTraits &range = traits.parameters[p];
            const double share = (i * 7 + p * 3) % 10 / 9.0; // spread over the range
            truth.push_back(range.sim_lower + share * (range.sim_upper - range.sim_lower));
        }
        subjects.push_back(simulate_subject(traits.kind, truth, design, seed * 1000 + i));
    }
    FitOptions options;
    options.seed = seed;
    const std::vector<SubjectFits> fits = fit_subjects(subjects, kinds, options);
    for (size_t i = 0; i < subjects.size(); ++i) {
        std::printf("subject %zu\n", i);
        for (const ModelTrial &t : subjects[i])
            std::printf("trial %d %d %d %d\n", t.phase, t.stimulus, t.responded ? 1 : 0,
                        t.correct ? 1 : 0);
        for (const ModelFit &fit : fits[i].fits) {
            std::printf("fit %s %.17g", model_traits(fit.kind).name, fit.nll);
            for (double p : fit.parameters)
                std::printf(" %.17g", p);
            for (bool b : fit.at_bound)
                std::printf(" %d", b ? 1 : 0);
            std::printf("\n");
        }
    }
    return 0;
}
