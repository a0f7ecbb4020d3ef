// Learning models of the go/no-go reversal task, fitted to each subject: the models and
// their likelihoods, the maximum-likelihood fit over many subjects in threads, subjects
// simulated on the program's own design, and parameter and model recovery. Pure
// computation: nothing here reads or writes a file or draws. This is the one header an
// output layer needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/experiment_state.h"

namespace models {

// One recorded trial as the models see it, in the order the subject ran the trials.
struct ModelTrial {
    int phase;      // phase index, 0 practice .. extinction
    int stimulus;   // picture, 0..5
    bool responded; // pressed within the response window
    bool correct;   // the trial's outcome: +1 when correct, -1 when wrong
};

enum class ModelKind { rw, gng, rw_rp, rw_stick, gng_pav };
constexpr int MODEL_KIND_COUNT = 5;
constexpr int MAX_PARAMETERS = 5;

// One free parameter: its name, the bounds of the fit and the range the recovery draws
// true values from. A scale parameter (an inverse temperature, an outcome sensitivity) is
// searched, drawn, correlated and compared on the log scale.
struct ParameterTraits {
    const char *name;
    double lower, upper;         // bounds of the fit, inclusive
    bool log_scale;              // true: a positive scale parameter
    double sim_lower, sim_upper; // the recovery's true values are drawn from here
};

struct ModelTraits {
    ModelKind kind;
    const char *name; // "rw", "gng", "rw_rp", "rw_stick", "gng_pav"
    std::vector<ParameterTraits> parameters;
    // False for a model that failed recovery on the long design: fitted and reported
    // by the recovery only, never among the models a study is fitted with.
    bool shipped;
};

// The model's name, parameters and bounds.
const ModelTraits &model_traits(ModelKind kind);
// Every model, shipped or not, in ModelKind order.
std::vector<ModelKind> all_models();
// The models fitted to a study: rw, gng, rw_rp, rw_stick.
std::vector<ModelKind> shipped_models();

// The negative log-likelihood of `trials` under `kind` with `parameters` (natural units,
// in the order of the model's traits). Every phase's values carry over into the next.
// Computed without log(0) and without overflow for any parameters within the bounds, so
// it is finite even for a subject who answered against a certain model.
double negative_log_likelihood(ModelKind kind, const double *parameters,
                               const std::vector<ModelTrial> &trials);

// The model's probability of a press on each trial, given the trials before it.
std::vector<double> press_probabilities(ModelKind kind, const double *parameters,
                                        const std::vector<ModelTrial> &trials);

// How a subject answered: a subject who never or always pressed still gets a fit (its
// learning rate cannot be told from its temperature), flagged.
enum class AnswerPattern { mixed, never_pressed, always_pressed };
AnswerPattern answer_pattern(const std::vector<ModelTrial> &trials);
const char *answer_pattern_text(AnswerPattern pattern); // "", "never_pressed", "always_pressed"

// Told how far a long computation has come: `done` of `total` items, called with done
// 1, 2 ... total in that order and never from two threads at once.
using Progress = std::function<void(std::size_t done, std::size_t total)>;

struct FitOptions {
    // Starting points per subject and model, the first the middle of the search box;
    // 0: STARTS_PER_PARAMETER for each of the model's parameters (10 for rw, 20 for gng).
    int starts = 0;
    std::uint64_t seed = 1; // draws every subject's starting points
    int threads = 0;        // 0: the machine's hardware threads
    Progress progress;      // when set, told of each subject fitted (every model of it)
};

// One model fitted to one subject.
struct ModelFit {
    ModelKind kind = ModelKind::rw;
    std::vector<double> parameters; // natural units, in the traits's order
    std::vector<bool> at_bound;     // per parameter: the best fit sits on a bound
    double nll = 0;                 // negative log-likelihood at the best fit
    int trials = 0;
    double aic = 0;
    double bic = 0;
    double likelihood_per_trial = 0; // exp(-nll / trials), the geometric mean
    int starts = 0;
    int starts_at_best = 0; // starts whose optimum came within BEST_TOLERANCE of the best
};
constexpr double BEST_TOLERANCE = 1e-3; // in negative log-likelihood
// The larger models' surfaces have more valleys (gng's lapse and bias trade off against
// its scale near the bounds), so they get more starts.
constexpr int STARTS_PER_PARAMETER = 5;

// Every model fitted to one subject.
struct SubjectFits {
    AnswerPattern answers = AnswerPattern::mixed;
    std::vector<ModelFit> fits; // in the order of the models asked for
    int best = -1;              // index into fits of the lowest BIC; -1 without trials
};

// Fits `kind` to `trials` by maximum likelihood within the bounds, from options.starts
// starting points (or STARTS_PER_PARAMETER per parameter) drawn from `start_seed`, the
// first the middle of the search box.
// A subject without trials gets NaN parameters and a NaN fit.
ModelFit fit_model(ModelKind kind, const std::vector<ModelTrial> &trials, const FitOptions &options,
                   std::uint64_t start_seed);

// Fits each model in `kinds` to each subject, subjects spread over options.threads
// threads. Subject i's starting points come from options.seed and i alone, so the
// result is the same, bit for bit, whatever the number of threads.
std::vector<SubjectFits> fit_subjects(const std::vector<std::vector<ModelTrial>> &subjects,
                                      const std::vector<ModelKind> &kinds,
                                      const FitOptions &options);

// One model over a study: the sums behind model_comparison.tsv and the report's table.
struct ModelComparison {
    ModelKind kind = ModelKind::rw;
    long fitted = 0;           // subjects with trials
    double summed_bic = 0;     // over the subjects fitted; NaN when none was
    long best = 0;             // subjects this model fits best by BIC
    double mean_per_trial = 0; // mean likelihood per trial over the subjects; NaN when none
};
// The models of `kinds` compared over `fits` (each subject with the fits of `kinds` in
// that order); a subject without trials counts for none.
std::vector<ModelComparison> compare_models(const std::vector<ModelKind> &kinds,
                                            const std::vector<SubjectFits> &fits);

// The configuration a simulation runs: the five settings of a torvex.cfg with the phase
// numbering derived.
ExperimentConfig design_config(int trial_duration_1, int trial_duration_2, int max_trials,
                               int num_reversals, int criterion_correct, int criterion_window);

// Runs one subject who learns by `kind` with `parameters` through the design `config`:
// the program's own trial lists (design/trial_list) with their role reversals and its
// learning criterion (design/learning_criterion) ending each phase, the trial limit over
// the run. `seed` fixes the roles, the lists and every answer. Uses the program's
// process-wide trial list, criterion history and rand: call from one thread at a time
// (it puts experiment_config back as it found it).
std::vector<ModelTrial> simulate_subject(ModelKind kind, const std::vector<double> &parameters,
                                         const ExperimentConfig &config, std::uint64_t seed);

struct RecoveryOptions {
    int subjects = 100; // simulated subjects per generating model
    std::uint64_t seed = 1;
    FitOptions fit;               // its progress is told of the fits
    std::vector<ModelKind> kinds; // generating and fitted models; empty: all_models()
    Progress simulated;           // when set, told of each subject simulated
};

// How well one parameter of a generating model came back from fits of that model.
struct ParameterRecovery {
    std::string name;
    bool log_scale = false;
    int subjects = 0;       // pairs of true and recovered values behind r
    double correlation = 0; // Pearson r of true and recovered (log scale for scale parameters)
    double r_low = 0, r_high = 0; // r's 95 % interval (correlation_interval); NaN without one
    double bias = 0;              // mean of recovered - true, on the same scale
    int at_bound = 0;             // subjects whose recovered value sits on a bound
    // The least-squares slope of recovered on true, on the same scale: 1 follows the truth
    // one for one, below 1 shrinks it towards the middle (a group fit's pull).
    double slope = 0;
};

struct ModelRecovery {
    ModelKind kind = ModelKind::rw;
    std::vector<ParameterRecovery> parameters;
    // Pearson r between the recovered parameters (same scales), parameters x parameters.
    std::vector<std::vector<double>> recovered_correlations;
    // Per simulated subject: the true and the recovered parameters (natural units), and
    // which recovered ones sit on a bound of the fit.
    std::vector<std::vector<double>> truth, recovered;
    std::vector<std::vector<bool>> recovered_at_bound;
    double mean_trials = 0; // trials a simulated subject ran, on average
};

struct RecoveryResult {
    ExperimentConfig config{};
    int subjects = 0;
    std::vector<ModelKind> kinds;
    std::vector<ModelRecovery> models; // one per generating model, in kinds' order
    // confusion[g][f]: share of subjects simulated by kinds[g] that kinds[f] fits best by
    // BIC; each row sums to 1.
    std::vector<std::vector<double>> confusion;
};

// Simulates options.subjects subjects per model (sequentially, the design's lists come
// from process-wide state) with true parameters drawn uniformly over each parameter's
// recovery range (log-uniformly for scale parameters), fits every model to each in
// threads, and gathers parameter and model recovery. Deterministic under options.seed,
// whatever the number of threads.
RecoveryResult run_recovery(const ExperimentConfig &config, const RecoveryOptions &options);

// The 95 % interval of a Pearson correlation `r` over `n` pairs, by Fisher's z:
// tanh(atanh(r) -+ 1.96 / sqrt(n - 3)). Both ends NaN where r is NaN or n is below
// MIN_INTERVAL_SUBJECTS (no interval exists).
struct CorrelationInterval {
    double low, high;
};
constexpr int MIN_INTERVAL_SUBJECTS = 4;
CorrelationInterval correlation_interval(double r, int n);

// The verdict on a parameter is the best level whose threshold the lower end of r's 95 %
// interval clears: what the recovery vouches for, not what r alone suggests. Below
// MIN_INTERVAL_SUBJECTS subjects there is no interval and no verdict; below
// FEW_SUBJECTS the intervals are wide and the verdicts a first look.
constexpr double WELL_IDENTIFIED = 0.85;
constexpr double USABLE = 0.7;
constexpr double WEAK = 0.5;
constexpr int FEW_SUBJECTS = 20;
// "well identified", "usable", "weak", "not identifiable" (the lower end below WEAK, or
// no correlation: the values did not vary), or "too few subjects".
const char *verdict_for(double r_low, int subjects);
const char *verdict_for(const ParameterRecovery &p);
// True for "well identified" and "usable": the design can estimate the parameter.
bool verdict_is_estimable(const char *verdict);

// The design check's verdict on one parameter, with the figures behind it.
struct ParameterVerdict {
    std::string model, parameter;
    bool log_scale = false;
    int subjects = 0;
    double correlation = 0, r_low = 0, r_high = 0;
    double bias = 0;
    double at_bound_share = 0; // share of the subjects whose fit sits on a bound
    double mean_trials = 0;    // trials a simulated subject of the model ran, on average
    double slope = 0;          // of recovered on true (ParameterRecovery's)
    const char *verdict = "";
};
// One verdict per parameter of every model in `recovery`.
std::vector<ParameterVerdict> design_check(const RecoveryResult &recovery);

// ---- Each trial's model values (for model-based EEG and fMRI) ----

// What a model held on one trial, given the trials before it: the press probability and
// the values before the answer, and the prediction error the outcome brought. A value
// another model family holds, or any value on a picture outside 0..5, is NaN.
struct TrialValues {
    double press_probability = 0;
    double press_value = 0;      // the rw family's v of the picture
    double go_value = 0;         // gng's Q(go) of the picture
    double no_go_value = 0;      // gng's Q(nogo)
    double go_weight = 0;        // gng's W = Q(go) + b (+ pi V): p(press) follows W - Q(nogo)
    double prediction_error = 0; // rw family: r' - v; gng: rho r - Q of the action taken
};
// One TrialValues per trial of `trials` under `kind` with `parameters` (natural units).
std::vector<TrialValues> trial_values(ModelKind kind, const double *parameters,
                                      const std::vector<ModelTrial> &trials);

// ---- The group fit: empirical Gaussian priors by expectation-maximisation ----

// The unbounded scale a parameter's prior is Gaussian on. The fit's bounds become the
// transform's range, so every value on the fitting scale is a parameter within bounds:
//   logit      a bounded parameter (a rate, the lapse): logit((x - lower) / (upper - lower))
//   log_logit  a scale parameter: the logit of log x's place between the log bounds,
//              logit((log x - log lower) / (log upper - log lower))
//   raw        a parameter that can take either sign (a bias, a weight): x itself, its
//              search kept within the bounds
enum class FittingScale { logit, log_logit, raw };
FittingScale fitting_scale(const ParameterTraits &p);
// A natural value on the fitting scale (a value on a bound of a logit scale comes out
// finite, LOGIT_LIMIT from 0), and back.
double to_fitting(const ParameterTraits &p, double natural);
double from_fitting(const ParameterTraits &p, double fitting);
// d natural / d fitting at `fitting`: the delta method's factor.
double natural_slope(const ParameterTraits &p, double fitting);
constexpr double LOGIT_LIMIT = 27.6; // logit(1e-12)

struct GroupFitOptions {
    FitOptions fit;           // the seeded searches' starts, the seed and the threads
    int max_iterations = 200; // E-steps at most; a fit stopped here is not converged
    // Settled: no prior mean moved by more than prior_tolerance of its SD, no SD by more
    // than that share of itself, and the summed log posterior by no more than
    // log_posterior_tolerance a subject.
    double prior_tolerance = 0.01;
    double log_posterior_tolerance = 0.01;
    double sd_floor = 0.05;  // a prior SD (fitting scale) is held at least this
    int ibic_samples = 2000; // draws from each fitted prior for the integrated BIC
};

// A Gaussian prior on the fitting scale, one mean and SD per parameter.
struct GaussianPrior {
    std::vector<double> mean, sd;
    std::vector<bool> at_floor; // the SD would have fallen below the floor, held there
    long subjects = 0;          // subjects with trials it was fitted to
};

// One subject's fit under its group's prior: the maximum a posteriori estimate.
struct SubjectMap {
    std::vector<double> parameters; // natural units, in the traits' order
    std::vector<double> fitting;    // the same on the fitting scale
    // Standard errors from the inverse Hessian of the log posterior: on the fitting scale,
    // and on the parameter's own scale by the delta method. NaN when the Hessian is not
    // positive definite.
    std::vector<double> fitting_sd, se;
    // On the edge of the search: a raw parameter on its bound (a logit scale's edge is
    // LOGIT_LIMIT out, where the prior leaves no estimate).
    std::vector<bool> at_bound;
    double nll = 0;           // negative log-likelihood at the estimate
    double log_posterior = 0; // log-likelihood + log prior density (fitting scale)
    double log_evidence = 0;  // log of the likelihood integrated over the prior
    int trials = 0;
    int starts = 0, starts_at_best = 0; // of its last search from the seeded starts
    // False: the Hessian at the estimate was not positive definite (flagged; its
    // uncertainty is taken as the prior's in the M-step).
    bool hessian_positive = false;
};

// One model fitted to a study by EM.
struct GroupModelFit {
    ModelKind kind = ModelKind::rw;
    std::vector<GaussianPrior> priors; // one per group
    std::vector<SubjectMap> subjects;  // in the study's order; NaN for one without trials
    int iterations = 0;                // E-steps run
    // The prior settled, was searched under once more from every subject's seeded starts
    // (a subject may have a better mode than the one its searches followed), and settled
    // again where any had; false: stopped at max_iterations.
    bool converged = false;
    double log_posterior = 0;  // summed over the subjects fitted
    long fitted = 0;           // subjects with trials
    long trials = 0;           // their trials, summed
    long hessian_failures = 0; // subjects whose Hessian was not positive definite
    // The integrated BIC: -2 (the summed log likelihood integrated over each subject's
    // prior, by sampling) + (2 x parameters x groups) ln(trials); NaN without subjects.
    double integrated_log_likelihood = 0;
    double ibic = 0;
    int ibic_samples = 0;
};

// Fits `kind` to every subject of `subjects` by EM: each subject's MAP under the prior
// of its group group[i] (0 .. groups - 1; an empty `group` puts everyone under one
// prior), from the individual fit's seeded starts and then from where it last ended,
// then each group's mean and variance from the MAPs and the inverse Hessians, until they
// settle; once settled, every subject is searched again from its seeded starts, and EM
// goes on where that found a better mode.
// Subjects spread over threads; the same bits on any number of them.
// Rejects (throws std::invalid_argument) a group index outside 0 .. groups - 1 or a
// `group` not matching `subjects`.
GroupModelFit fit_group(ModelKind kind, const std::vector<std::vector<ModelTrial>> &subjects,
                        const std::vector<int> &group, int groups, const GroupFitOptions &options);
std::vector<GroupModelFit> fit_groups(const std::vector<std::vector<ModelTrial>> &subjects,
                                      const std::vector<ModelKind> &kinds,
                                      const std::vector<int> &group, int groups,
                                      const GroupFitOptions &options);
// The integrated BIC of `fit` (fitted by fit_group to `subjects` with `group`) from
// `samples` draws of each subject's prior seeded by `seed`: for measuring how the
// sampling's seed and count move it. fit_group's own comes from options.ibic_samples and
// its seed. Sets each subject's log_evidence and the fit's integrated_log_likelihood.
double integrated_bic(GroupModelFit &fit, const std::vector<std::vector<ModelTrial>> &subjects,
                      const std::vector<int> &group, int samples, std::uint64_t seed, int threads);
// The natural value at `z` standard deviations of a prior's parameter (0: the median,
// -1.96 and 1.96: the 95 % range), the transform being monotonic.
double prior_quantile(const ParameterTraits &p, double mean, double sd, double z);

// A study's group fit: every model fitted by EM, with one prior per group where the
// subjects come in groups, and then also with one prior for all (the evidence that the
// groups differ: iBIC of the one against the other).
struct StudyGroupFit {
    std::vector<ModelKind> kinds;
    std::vector<std::string> groups;   // group names by index; empty: one prior for all
    std::vector<int> group_of;         // per subject, its index into groups; empty without
    std::vector<GroupModelFit> fits;   // per model of kinds, one prior per group (or for all)
    std::vector<GroupModelFit> pooled; // with groups: per model, one prior for all
    int preferred = -1; // the model of least iBIC among fits (index into kinds); -1: none
};
// Fits every model of `kinds` to `subjects` by EM, subject i in group group_of[i] of
// `groups` (both empty: one prior for all). `models_done`, when set, is told of each
// model's fits. Rejects (std::invalid_argument) a group_of not matching the subjects or
// naming a group outside `groups`.
StudyGroupFit fit_study_groups(const std::vector<std::vector<ModelTrial>> &subjects,
                               const std::vector<ModelKind> &kinds,
                               const std::vector<std::string> &groups,
                               const std::vector<int> &group_of, const GroupFitOptions &options,
                               const Progress &models_done = {});

// ---- Recovery with the group fit ----

struct GroupRecoveryOptions {
    // subjects: the study size the group fit sees, per generating model; the seed, the
    // fit's starts and threads, and the models, as for run_recovery
    RecoveryOptions recovery;
    GroupFitOptions group; // its fit options are the recovery's
};

struct GroupRecoveryResult {
    RecoveryResult individual; // run_recovery on the same subjects: the individual fits
    // Per generating model: the recovery of its parameters from its own model fitted by
    // EM to its recovery.subjects subjects as one study (recovered: the MAPs).
    std::vector<ModelRecovery> group;
    // fits[g][f]: kinds[f] fitted by EM to the study of kinds[g]'s subjects.
    std::vector<std::vector<GroupModelFit>> fits;
    // confusion[g][f]: 1 when kinds[f] has the lowest iBIC on kinds[g]'s study, else 0.
    std::vector<std::vector<double>> confusion;
};

// The recovery of run_recovery, and beside it each generating model's subjects fitted as
// a study by EM with every model: parameter recovery from the MAPs and model recovery by
// iBIC. Deterministic under the recovery's seed, whatever the number of threads.
GroupRecoveryResult run_group_recovery(const ExperimentConfig &config,
                                       const GroupRecoveryOptions &options);
// The slope of y on x by least squares; NaN for fewer than two values or x constant.
double least_squares_slope(const std::vector<double> &x, const std::vector<double> &y);

} // namespace models
