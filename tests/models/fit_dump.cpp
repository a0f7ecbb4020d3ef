// Writes simulated subjects and torvex's fits of them, for the checks against SciPy
// (scipy_check.py): each subject's trials, then per model its fit, all digits kept.
//   models_fit_dump SUBJECTS SEED      maximum likelihood: negative log-likelihood,
//                                      parameters and bound flags per model
//   models_fit_dump map SUBJECTS SEED  MAP under a fixed prior (the group fit's second
//                                      E-step, under its first M-step's prior): the
//                                      prior, then the log posterior and parameters
//   models_fit_dump em SUBJECTS SEED   rw and gng fitted by EM to a small study: the
//                                      priors it settled on and the MAPs
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analyse/models/models.h"

using namespace models;

namespace {

// Reversals enough that every subject runs the limit of `trials` trials; the subjects'
// true parameters spread over each parameter's recovery range.
std::vector<std::vector<ModelTrial>> study(int count, std::uint64_t seed,
                                           const std::vector<ModelKind> &kinds, int trials) {
    const ExperimentConfig design = design_config(1000, 2000, trials, 40, 8, 10);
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
    return subjects;
}

void print_trials(size_t i, const std::vector<ModelTrial> &trials) {
    std::printf("subject %zu\n", i);
    for (const ModelTrial &t : trials)
        std::printf("trial %d %d %d %d\n", t.phase, t.stimulus, t.responded ? 1 : 0,
                    t.correct ? 1 : 0);
}

void print_prior(const char *what, const GroupModelFit &fit) {
    std::printf("%s %s", what, model_traits(fit.kind).name);
    for (size_t p = 0; p < fit.priors[0].mean.size(); ++p)
        std::printf(" %.17g %.17g", fit.priors[0].mean[p], fit.priors[0].sd[p]);
    std::printf("\n");
}

void print_map(const char *what, const GroupModelFit &fit, size_t i) {
    const SubjectMap &map = fit.subjects[i];
    std::printf("%s %s %.17g", what, model_traits(fit.kind).name, map.log_posterior);
    for (double p : map.parameters)
        std::printf(" %.17g", p);
    std::printf("\n");
}

void maximum_likelihood(int count, std::uint64_t seed) {
    const std::vector<ModelKind> kinds = all_models();
    const std::vector<std::vector<ModelTrial>> subjects = study(count, seed, kinds, 200);
    FitOptions options;
    options.seed = seed;
    const std::vector<SubjectFits> fits = fit_subjects(subjects, kinds, options);
    for (size_t i = 0; i < subjects.size(); ++i) {
        print_trials(i, subjects[i]);
        for (const ModelFit &fit : fits[i].fits) {
            std::printf("fit %s %.17g", model_traits(fit.kind).name, fit.nll);
            for (double p : fit.parameters)
                std::printf(" %.17g", p);
            for (bool b : fit.at_bound)
                std::printf(" %d", b ? 1 : 0);
            std::printf("\n");
        }
    }
}

// Every shipped model's subjects; each model's MAPs under the prior of its second E-step.
void maximum_a_posteriori(int count, std::uint64_t seed) {
    const std::vector<ModelKind> kinds = shipped_models();
    const std::vector<std::vector<ModelTrial>> subjects = study(count, seed, kinds, 200);
    GroupFitOptions options;
    options.fit.seed = seed;
    options.max_iterations = 2;
    options.ibic_samples = 1;
    const std::vector<GroupModelFit> fits = fit_groups(subjects, kinds, {}, 1, options);
    for (const GroupModelFit &fit : fits)
        print_prior("prior", fit);
    for (size_t i = 0; i < subjects.size(); ++i) {
        print_trials(i, subjects[i]);
        for (const GroupModelFit &fit : fits)
            print_map("map", fit, i);
    }
}

// A small study of rw's and gng's subjects fitted by EM to convergence, each model
// fitted to its own subjects.
void expectation_maximisation(int count, std::uint64_t seed) {
    GroupFitOptions options;
    options.fit.seed = seed;
    options.prior_tolerance = 1e-5;
    options.log_posterior_tolerance = 1e-4;
    options.max_iterations = 500;
    options.ibic_samples = 1;
    for (ModelKind kind : {ModelKind::rw, ModelKind::gng}) {
        const std::vector<std::vector<ModelTrial>> subjects = study(count, seed, {kind}, 150);
        const GroupModelFit fit = fit_group(kind, subjects, {}, 1, options);
        std::printf("em %s %d %d\n", model_traits(kind).name, fit.iterations,
                    fit.converged ? 1 : 0);
        print_prior("prior", fit);
        for (size_t i = 0; i < subjects.size(); ++i) {
            print_trials(i, subjects[i]);
            print_map("map", fit, i);
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    const bool map = argc > 1 && std::strcmp(argv[1], "map") == 0;
    const bool em = argc > 1 && std::strcmp(argv[1], "em") == 0;
    const int first = map || em ? 2 : 1;
    const int count = argc > first ? std::atoi(argv[first]) : 8;
    const std::uint64_t seed = argc > first + 1 ? std::strtoull(argv[first + 1], nullptr, 10) : 1;
    if (map)
        maximum_a_posteriori(count, seed);
    else if (em)
        expectation_maximisation(count, seed);
    else
        maximum_likelihood(count, seed);
    return 0;
}
