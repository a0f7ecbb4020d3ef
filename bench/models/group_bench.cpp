// The group fit measured: recovery of every parameter from studies of simulated subjects
// fitted one by one and as a study by EM (r, bias, the slope on the truth), the model
// iBIC prefers on each study, two groups whose mean learning rate differs, the iBIC's
// spread over its sampling seeds, and the time of the group fit beside the individual
// fit on the same subjects. Reports figures; never fails on time.
// Usage: models_group_bench recovery default|long [SUBJECTS [STUDIES]]
//        models_group_bench groups [SUBJECTS_PER_GROUP [STUDIES]]
//        models_group_bench ibic [SUBJECTS]
//        models_group_bench speed [SUBJECTS [RUNS]]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "analyse/models/models.h"
#include "analyse/models/recovery_parts.h"
#include "bench_designs.h"

using namespace models;
using namespace bench_models;

namespace {

// The lowest, middle and highest of a set of figures, as printed in the "median (min-max)"
// columns.
struct Spread {
    double low, median, high;
};
// Takes a copy so that sorting leaves the caller's vector as it was. The median is the upper
// middle value when the count is even: with 4 values it is index 2, the third smallest. The vector
// must hold at least one value, since front and back are read.
Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// ---- recovery ----

// Per generating model and parameter, the figures of every study.
struct ParameterFigures {
    // One row per parameter of each generating model, in the order run_group_recovery returns
    // them. The name gets "log " in front when the parameter is compared on a log scale.
    std::string model, name;
    std::vector<double> r_individual, r_group, slope_individual, slope_group, bias_individual,
        bias_group;
    // Each study's at_bound count (subjects whose recovered value sits at a bound), stored as
    // double and summed over studies for the "at bound" column.
    std::vector<double> bound_individual, bound_group;
};

// Runs one group recovery per study with seeds 1..studies and collects each parameter's figures
// across studies. It prints medians and ranges per parameter, how often iBIC picked the true
// model, and any fits that did not converge.
void recovery(bool long_one, int subjects, int studies) {
    const ExperimentConfig design = long_one ? long_design() : example_design();
    std::printf("design: MaxTrials %d, NumReversals %d, Criteria %d %d; studies of %d "
                "subjects per model, %d studies (seeds 1..%d); models fitted: rw gng rw_rp "
                "rw_stick\n",
                design.max_trials, design.num_reversals, design.criterion_correct,
                design.criterion_window, subjects, studies, studies);
    std::vector<ParameterFigures> figures;
    std::vector<int> own_preferred(shipped_models().size(), 0);
    std::vector<std::string> misses, unconverged;
    int not_converged = 0, fits = 0;
    // A sum of per-fit Hessian failure counts over every study and every fitted model, so it is
    // kept as long.
    long hessian_failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int study = 1; study <= studies; ++study) {
        GroupRecoveryOptions options;
        options.recovery.subjects = subjects;
        options.recovery.seed = static_cast<std::uint64_t>(study);
        options.recovery.kinds = shipped_models();
        // The individual models, the group entries, the confusion rows and the fits all share the
        // index g of the generating model.
        const GroupRecoveryResult r = run_group_recovery(design, options);
        // Counts rows across models and parameters in order. This relies on every study returning
        // the same models and parameters in the same order, since the rows are matched only by
        // position.
        size_t row = 0;
        for (size_t g = 0; g < r.group.size(); ++g) {
            const ModelRecovery &ind = r.individual.models[g], &grp = r.group[g];
            for (size_t p = 0; p < grp.parameters.size(); ++p, ++row) {
                // Only the first study creates the rows and their labels; later studies append to
                // the rows already there.
                if (figures.size() <= row) {
                    figures.emplace_back();
                    figures.back().model = model_traits(grp.kind).name;
                    figures.back().name =
                        (grp.parameters[p].log_scale ? "log " : "") + grp.parameters[p].name;
                }
                ParameterFigures &f = figures[row];
                f.r_individual.push_back(ind.parameters[p].correlation);
                f.r_group.push_back(grp.parameters[p].correlation);
                f.slope_individual.push_back(ind.parameters[p].slope);
                f.slope_group.push_back(grp.parameters[p].slope);
                f.bias_individual.push_back(ind.parameters[p].bias);
                f.bias_group.push_back(grp.parameters[p].bias);
                f.bound_individual.push_back(ind.parameters[p].at_bound);
                f.bound_group.push_back(grp.parameters[p].at_bound);
            }
            // Counts this study for model g when its own model has a nonzero confusion entry, that
            // is, when iBIC picked the model that generated the subjects.
            own_preferred[g] += r.confusion[g][g] > 0 ? 1 : 0;
            std::string line = "  study " + std::to_string(study) + ", " +
                               model_traits(grp.kind).name + "'s subjects: iBIC";
            for (const GroupModelFit &fit : r.fits[g]) {
                // Reused both for the iBIC fragment and for the not-converged message. snprintf
                // truncates anything longer than 160 characters rather than overflowing.
                char text[160];
                std::snprintf(text, sizeof text, " %s %.1f", model_traits(fit.kind).name, fit.ibic);
                line += text;
                ++fits;
                if (!fit.converged) {
                    ++not_converged;
                    std::snprintf(text, sizeof text,
                                  "  study %d: %s fitted to %s's subjects, %d "
                                  "iterations, not converged",
                                  study, model_traits(fit.kind).name, model_traits(grp.kind).name,
                                  fit.iterations);
                    unconverged.push_back(text);
                }
                // Added for every fit, converged or not.
                hessian_failures += fit.hessian_failures;
            }
            if (r.confusion[g][g] == 0)
                misses.push_back(line);
        }
    }
    // Two header lines: the names of the columns, then what each column shows.
    std::printf("\n%-10s %-14s %21s %21s %15s %15s %9s\n", "model", "parameter", "r individual",
                "r group", "slope ind", "slope group", "at bound");
    std::printf("%-10s %-14s %21s %21s %15s %15s %9s\n", "", "", "median (min-max)",
                "median (min-max)", "median", "median", "ind/group");
    for (const ParameterFigures &f : figures) {
        const Spread ri = spread(f.r_individual), rg = spread(f.r_group);
        double bi = 0, bg = 0;
        // Sums the at-bound counts over studies. For example, 2, 0 and 1 subjects at a bound print
        // as 3, using %4.0f because the sums are doubles.
        for (size_t s = 0; s < f.bound_individual.size(); ++s) {
            bi += f.bound_individual[s];
            bg += f.bound_group[s];
        }
        // The slope columns show the median only, while the r columns also show the range.
        std::printf("%-10s %-14s %6.3f (%.3f-%.3f) %6.3f (%.3f-%.3f) %15.3f %15.3f %4.0f/%-4.0f\n",
                    f.model.c_str(), f.name.c_str(), ri.median, ri.low, ri.high, rg.median, rg.low,
                    rg.high, spread(f.slope_individual).median, spread(f.slope_group).median, bi,
                    bg);
    }
    std::printf("\nbias (recovered - true, compared scale), median over studies: individual / "
                "group\n");
    for (const ParameterFigures &f : figures)
        std::printf("  %-10s %-14s %7.3f / %7.3f\n", f.model.c_str(), f.name.c_str(),
                    spread(f.bias_individual).median, spread(f.bias_group).median);
    std::printf("\nthe true model preferred by iBIC:");
    const std::vector<ModelKind> kinds = shipped_models();
    for (size_t g = 0; g < kinds.size(); ++g)
        std::printf(" %s %d/%d", model_traits(kinds[g]).name, own_preferred[g], studies);
    std::printf("\n");
    for (const std::string &line : misses)
        std::printf("%s\n", line.c_str());
    // Totals over every study: group fits made, how many did not converge, and the summed Hessian
    // failure counts.
    std::printf("group fits: %d, not converged %d, subjects with a Hessian not positive "
                "definite %ld\n",
                fits, not_converged, hessian_failures);
    for (const std::string &line : unconverged)
        std::printf("%s\n", line.c_str());
    std::printf("(%.1f s)\n", seconds_since(start));
}

// ---- two groups ----

// rw subjects whose alpha is drawn from [mean - 0.15, mean + 0.15], beta log-uniformly
// from [1, 20], on the example design.
void simulate_group(double mean_alpha, int count, std::uint64_t seed,
                    std::vector<std::vector<ModelTrial>> &subjects, std::vector<double> &alphas) {
    // A single generator per group supplies each subject's alpha, beta and simulation seed in
    // turn. Changing the order of these draws changes every later subject.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int i = 0; i < count; ++i) {
        // With a mean of 0.35, alpha falls in [0.2, 0.5]; with 0.65, in [0.5, 0.8].
        const double alpha = mean_alpha - 0.15 + 0.3 * uniform(rng);
        // exp(log 20 · u) with u in [0, 1) spreads beta log-uniformly over [1, 20). For example, u
        // = 0.5 gives √20 ≈ 4.47.
        const double beta = std::exp(std::log(20.0) * uniform(rng));
        alphas.push_back(alpha);
        subjects.push_back(simulate_subject(ModelKind::rw, {alpha, beta}, example_design(), rng()));
    }
}

// The mean of v[first .. first+count). Callers pass first = 0 for the first group and first = n
// for the second, because both groups are appended to the same vectors in that order.
double mean_of(const std::vector<double> &v, size_t first, size_t count) {
    double sum = 0;
    for (size_t i = first; i < first + count; ++i)
        sum += v[i];
    return sum / count;
}

// Simulates two rw groups per study and compares how much of the true difference in mean alpha is
// recovered. It checks individual MLE fits, EM with one prior for everyone, and EM with one prior
// per group.
void two_groups(int per_group, int studies) {
    std::printf("two groups of %d rw subjects on the example design: alpha uniform within "
                "0.35 +- 0.15 and 0.65 +- 0.15 (true difference of means 0.3), beta "
                "log-uniform in [1, 20]\n",
                per_group);
    std::printf("%5s %9s %11s %11s %11s %13s %12s\n", "study", "true diff", "individual",
                "one prior", "per group", "prior medians", "iBIC one -");
    std::printf("%5s %9s %11s %11s %11s %13s %12s\n", "", "", "MLE diff", "MAP diff", "MAP diff",
                "per group", "per group");
    std::vector<double> ratios_individual, ratios_pooled, ratios_grouped;
    for (int study = 1; study <= studies; ++study) {
        std::vector<std::vector<ModelTrial>> subjects;
        std::vector<double> alphas;
        // The seeds 1000+study and 2000+study keep the two groups' draws apart and make each study
        // reproducible.
        simulate_group(0.35, per_group, 1000 + study, subjects, alphas);
        simulate_group(0.65, per_group, 2000 + study, subjects, alphas);
        // Labels the first per_group subjects 0 and the rest 1, matching the order in which
        // simulate_group appended them.
        std::vector<int> group(subjects.size(), 0);
        std::fill(group.begin() + per_group, group.end(), 1);
        const size_t n = static_cast<size_t>(per_group);
        // The truth is the difference of the alphas actually drawn, so it varies around the
        // nominal 0.3 from study to study.
        const double truth = mean_of(alphas, n, n) - mean_of(alphas, 0, n);

        GroupFitOptions options;
        // Uses options.fit, so the individual fits use the same fit settings as the EM fits below.
        const std::vector<SubjectFits> individual =
            fit_subjects(subjects, {ModelKind::rw}, options.fit);
        // An empty group vector with one group gives everyone a single shared prior. The next line
        // fits one prior per group label.
        const GroupModelFit pooled = fit_group(ModelKind::rw, subjects, {}, 1, options);
        const GroupModelFit grouped = fit_group(ModelKind::rw, subjects, group, 2, options);
        std::vector<double> mle, pooled_map, grouped_map;
        for (size_t i = 0; i < subjects.size(); ++i) {
            mle.push_back(individual[i].fits[0].parameters[0]);
            pooled_map.push_back(pooled.subjects[i].parameters[0]);
            grouped_map.push_back(grouped.subjects[i].parameters[0]);
        }
        const ParameterTraits &alpha = model_traits(ModelKind::rw).parameters[0];
        const double pooled_diff = mean_of(pooled_map, n, n) - mean_of(pooled_map, 0, n);
        const double grouped_diff = mean_of(grouped_map, n, n) - mean_of(grouped_map, 0, n);
        // Group 1's prior minus group 0's prior, each read through prior_quantile on alpha's
        // traits. This fills the "prior medians" column.
        const double median_diff =
            prior_quantile(alpha, grouped.priors[1].mean[0], grouped.priors[1].sd[0], 0) -
            prior_quantile(alpha, grouped.priors[0].mean[0], grouped.priors[0].sd[0], 0);
        std::printf("%5d %9.3f %11.3f %11.3f %11.3f %13.3f %12.1f\n", study, truth,
                    mean_of(mle, n, n) - mean_of(mle, 0, n), pooled_diff, grouped_diff, median_diff,
                    pooled.ibic - grouped.ibic);
        // A ratio of 1 means the whole difference was recovered. For example, an estimate of 0.24
        // against a truth of 0.3 gives 0.8.
        ratios_individual.push_back((mean_of(mle, n, n) - mean_of(mle, 0, n)) / truth);
        ratios_pooled.push_back(pooled_diff / truth);
        ratios_grouped.push_back(grouped_diff / truth);
    }
    const Spread i = spread(ratios_individual), p = spread(ratios_pooled),
                 g = spread(ratios_grouped);
    std::printf("estimated difference / true difference, median (min-max): individual fits "
                "%.2f (%.2f-%.2f), one prior %.2f (%.2f-%.2f), a prior per group %.2f "
                "(%.2f-%.2f)\n",
                i.median, i.low, i.high, p.median, p.low, p.high, g.median, g.low, g.high);
}

// ---- the iBIC's sampling ----

void ibic_spread(int subjects) {
    // The number of samples given to each iBIC estimate. Each count is repeated over 10 seeds to
    // measure the spread.
    const std::vector<int> sample_counts = {100, 300, 1000, 2000, 4000};
    std::printf("iBIC over 10 sampling seeds: the recovery's %d subjects per model on the "
                "example design (seed 1), each model fitted by EM to its own subjects once\n",
                subjects);
    std::printf("%-9s %8s %8s %8s %10s %9s\n", "model", "samples", "SD", "max-min", "mean",
                "seconds");
    const std::vector<ModelKind> kinds = shipped_models();
    const RecoveryStudy study =
        simulate_recovery_subjects(example_design(), kinds, static_cast<size_t>(subjects), 1);
    for (size_t g = 0; g < kinds.size(); ++g) {
        const auto first = study.subjects.begin() + static_cast<std::ptrdiff_t>(g * subjects);
        const std::vector<std::vector<ModelTrial>> own(first, first + subjects);
        GroupFitOptions options;
        // The fit's own iBIC is not used here; the loop below recomputes it at each sample count.
        options.ibic_samples = 1;
        GroupModelFit fit = fit_group(kinds[g], own, {}, 1, options);
        for (int samples : sample_counts) {
            std::vector<double> values;
            const auto start = std::chrono::steady_clock::now();
            for (std::uint64_t seed = 1; seed <= 10; ++seed)
                values.push_back(integrated_bic(fit, own, {}, samples, seed, 2));
            // Seconds per iBIC estimate, averaged over the 10 seeds.
            const double seconds = seconds_since(start) / 10;
            double mean = 0, square = 0;
            for (double v : values)
                mean += v / values.size();
            for (double v : values)
                square += (v - mean) * (v - mean) / (values.size() - 1);
            const Spread s = spread(values);
            std::printf("%-9s %8d %8.2f %8.2f %10.1f %9.3f\n", model_traits(kinds[g]).name, samples,
                        std::sqrt(square), s.high - s.low, mean, seconds);
        }
    }
}

// ---- speed ----

void speed(int count, int runs) {
    const std::vector<std::vector<ModelTrial>> subjects = speed_subjects(count);
    std::printf("%d subjects x 200 trials, models rw gng rw_rp rw_stick, 2 threads; "
                "individual fit and group fit alternating, %d runs\n",
                count, runs);
    // Index 0 holds the individual fit's times and index 1 the group fit's times.
    std::vector<double> wall[2], cpu[2];
    std::vector<int> iterations;
    for (int r = 0; r < runs; ++r)
        for (int group : {0, 1}) {
            GroupFitOptions options;
            options.fit.threads = 2;
            const auto start = std::chrono::steady_clock::now();
            const std::clock_t cpu_start = std::clock();
            if (group) {
                for (const GroupModelFit &fit :
                     fit_groups(subjects, shipped_models(), {}, 1, options))
                    if (r == 0)
                        iterations.push_back(fit.iterations);
            } else {
                fit_subjects(subjects, shipped_models(), options.fit);
            }
            wall[group].push_back(seconds_since(start));
            // std::clock counts the process's processor time across both threads, so it can exceed
            // the wall time.
            cpu[group].push_back(double(std::clock() - cpu_start) / CLOCKS_PER_SEC);
        }
    for (int group : {0, 1}) {
        const Spread w = spread(wall[group]), c = spread(cpu[group]);
        std::printf("  %-10s wall median %.2f s (min %.2f, max %.2f), processor time median "
                    "%.2f s\n",
                    group ? "group" : "individual", w.median, w.low, w.high, c.median);
    }
    std::printf("  EM iterations per model:");
    for (size_t m = 0; m < iterations.size(); ++m)
        std::printf(" %s %d", model_traits(shipped_models()[m]).name, iterations[m]);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // Reads argv[i] as an integer, or uses the fallback when the argument is absent. Text that is
    // not a number reads as 0.
    auto number = [&](int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; };
    if (mode == "recovery" && argc > 2) {
        // Any second argument other than "long" selects the example design.
        recovery(std::strcmp(argv[2], "long") == 0, number(3, 40), number(4, 5));
        return 0;
    }
    if (mode == "groups") {
        two_groups(number(2, 20), number(3, 5));
        return 0;
    }
    if (mode == "ibic") {
        ibic_spread(number(2, 40));
        return 0;
    }
    if (mode == "speed") {
        speed(number(2, 40), number(3, 3));
        return 0;
    }
    // Reached for an unknown mode, or for "recovery" without a design name; it exits with status
    // 2.
    std::fprintf(stderr, "usage: models_group_bench recovery default|long [SUBJECTS [STUDIES]] | "
                         "groups [SUBJECTS_PER_GROUP [STUDIES]] | ibic [SUBJECTS] | speed "
                         "[SUBJECTS [RUNS]]\n");
    return 2;
}
