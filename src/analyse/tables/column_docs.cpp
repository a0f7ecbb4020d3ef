// The column descriptions of trials.tsv, phases.tsv, subjects.tsv and the BIDS files.
#include "analyse/tables/column_docs.h"

// Texts shared by several tables.
static const char PHASE_NUMBER[] =
    "Phase number as in the summary report's rows: 1 practice, 2 the first learning "
    "phase, 3 onward the reversal phases, then practice extinction and extinction.";
// Trials to criterion, used by the measure column. It reminds readers that extinction counts two
// fewer than its TRL.
static const char TTC[] =
    "Trials to criterion as the summary report counts them: the TRL of the phase's last "
    "trial (the trials the phase ran), two less in extinction.";
// The commission count's text for the measure column. Unlike trials.tsv's error_type, it leaves
// out extinction's first two trials.
static const char COMMISSION[] =
    "Presses that were wrong (RESP 1, EVAL INC), as the summary report counts them: "
    "extinction's first two trials are never counted.";
// The omission count's text, with the same rule on extinction's first two trials as COMMISSION.
static const char OMISSION[] =
    "Withholdings that were wrong (RESP 0, EVAL INC), as the summary report counts "
    "them: extinction's first two trials are never counted.";
// Serves both the perseverative_errors measure and the reversal_error column of trials.tsv and of
// the BIDS behavioural file, so its wording must suit a count and a per-trial label alike.
static const char PERSEVERATIVE[] =
    "Wrong answers in reversal phases (the REV phases after the first, where the two "
    "pictures of the phase before swap roles) to a picture before the subject's first "
    "correct answer to that picture in the phase; n/a outside reversal phases.";
// Used only by the regressive_errors measure. The per-trial regressive case is described in
// REVERSAL_ERROR_LEVELS.
static const char REGRESSIVE[] =
    "Wrong answers in reversal phases to a picture after the subject's first correct "
    "answer to that picture in the phase; n/a outside reversal phases.";
// The correction keeps the rate strictly between 0 and 1, so z stays finite: 10 hits of 10 go
// trials give 10.5 / 11 ≈ 0.955 rather than 1.
static const char HIT_RATE[] =
    "Go trials with a press over go trials, with the log-linear correction "
    "(hits + 0.5) / (go trials + 1); n/a without go trials.";
// For example, no presses on 10 no-go trials give 0.5 / 11 ≈ 0.045 rather than 0.
static const char FALSE_ALARM_RATE[] =
    "No-go trials with a press over no-go trials, with the log-linear correction "
    "(false alarms + 0.5) / (no-go trials + 1); n/a without no-go trials.";
// With the two example rates, z(0.955) ≈ 1.69 and z(0.045) ≈ -1.69, so d' ≈ 3.38.
static const char D_PRIME[] =
    "Sensitivity d' = z(hit rate) - z(false-alarm rate), z the inverse standard normal "
    "distribution function; n/a without go or without no-go trials.";
// With the same rates, c = -(1.69 - 1.69) / 2 = 0, which is no leaning either way.
static const char CRITERION_C[] =
    "Response bias c = -(z(hit rate) + z(false-alarm rate)) / 2; negative values mean a "
    "leaning to press; n/a without go or without no-go trials.";
// The median response time's text for the measure column; its unit, ms, is set where the column is
// built.
static const char RT_MEDIAN[] =
    "Median response time of the go trials answered correctly (presses to go "
    "pictures); n/a without such trials.";
// The summary report's phase abbreviations. The raw LABEL column keeps its own spellings (PRAC,
// tEXT), whose levels are written inline in TRIALS_COLUMNS.
static const std::vector<ColumnLevel> LABEL_LEVELS = {{"PRC", "practice"},
                                                      {"REV", "learning or reversal phase"},
                                                      {"TEX", "practice extinction"},
                                                      {"EXT", "extinction"}};
// The levels are keyed by the strings "1" and "0", as the cells are written.
static const std::vector<ColumnLevel> EXPECTED_LEVELS = {{"1", "go: press"},
                                                         {"0", "no-go: withhold"}};
// Shared by trials.tsv's RESP and the BIDS behavioural file's response.
static const std::vector<ColumnLevel> RESPONSE_LEVELS = {{"1", "pressed"}, {"0", "not pressed"}};
// Shared by trials.tsv's correct and the BIDS behavioural file's correct.
static const std::vector<ColumnLevel> CORRECT_LEVELS = {{"1", "correct"}, {"0", "wrong"}};
// The three values of error_type. "none" covers every correct trial.
static const std::vector<ColumnLevel> ERROR_TYPE_LEVELS = {
    {"commission", "pressed where withholding was right"},
    {"omission", "withheld where pressing was right"},
    {"none", "correct"}};
// The three values of reversal_error. "none" also covers wrong answers outside reversal phases.
static const std::vector<ColumnLevel> REVERSAL_ERROR_LEVELS = {
    {"perseverative", "wrong before the first correct answer to this picture in the phase"},
    {"regressive", "wrong after a correct answer to this picture in the phase"},
    {"none", "correct, or not in a reversal phase"}};
// Shared by trials.tsv and the BIDS behavioural file, so both describe the column alike.
static const char TRIAL_IN_PHASE[] = "Position of the trial in its phase, from 1.";
// Shared by trials.tsv's STIM and the BIDS behavioural file's stimulus.
static const char STIMULUS[] = "The picture shown: number k is the file S(k+1).pcx.";
// Shared by DUR and response_window; both take the unit "s".
static const char WINDOW_SECONDS[] = "The response window in whole seconds, the fraction dropped.";
// Shared by RESP and response.
static const char PRESSED_IN_WINDOW[] = "Whether the space bar was pressed within the window.";

// name, LongName, Description, Units, Levels
const std::vector<ColumnDoc> TRIALS_COLUMNS = {
    {"SUBJECT", "Subject identifier", "The identifier as typed at registration.", nullptr, {}},
    {"TRL",
     "Trial number",
     "Trial number within the phase, from 1 (the data file's TRL).",
     nullptr,
     {}},
    {"PHASE",
     "Phase column",
     "The data file's PHASE: phase number minus 2 (-1 practice).",
     nullptr,
     {}},
    {"LABEL",
     "Phase label as written",
     "The data file's LABEL.",
     nullptr,
     {{"PRAC", "practice"},
      {"REV", "learning or reversal phase"},
      {"tEXT", "practice extinction"},
      {"EXT", "extinction"}}},
    {"STIM", "Picture", STIMULUS, nullptr, {}},
    {"DUR", "Response window", WINDOW_SECONDS, "s", {}},
    {"RESP", "Response", PRESSED_IN_WINDOW, nullptr, RESPONSE_LEVELS},
    {"EVAL",
     "Evaluation",
     "Whether the answer was right.",
     nullptr,
     {{"COR", "correct"}, {"INC", "incorrect"}}},
    {"TOTAL",
     "Score",
     "Running score after the trial (the data file's TOTAL without its $).",
     "points",
     {}},
    {"RT",
     "Response time",
     "Milliseconds from the start of the response window to the press, or to the end of "
     "the window (at least its length + 1) without a press.",
     "ms",
     {}},
    {"phase_label", "Phase label", "The phase's abbreviation as in the summary report.", nullptr,
     LABEL_LEVELS},
    {"trial_in_phase", "Trial in phase", TRIAL_IN_PHASE, nullptr, {}},
    {"expected_response", "Expected response", "What was right on this trial, from RESP and EVAL.",
     nullptr, EXPECTED_LEVELS},
    {"correct", "Correct", "Whether the answer was right (EVAL COR).", nullptr, CORRECT_LEVELS},
    {"error_type", "Error type",
     "The trial's own kind of error (every trial counted, "
     "extinction's first two as well).",
     nullptr, ERROR_TYPE_LEVELS},
    {"reversal_error", "Reversal error", PERSEVERATIVE, nullptr, REVERSAL_ERROR_LEVELS},
    {"stimulus_onset_s",
     "Picture onset",
     "When the picture came on the screen, in seconds since the run's first frame (the "
     "events file's picture row); n/a without an events file.",
     "s",
     {}},
    {"rt_precise_ms",
     "Precise response time",
     "The press minus the picture's onset, unrounded (the events file's response_time); "
     "RT is this rounded to whole ms. n/a without a press or without an events file.",
     "ms",
     {}},
};

// The measures phases.tsv gives per phase and subjects.tsv over the learning phases
// (then each description starts with `scope`).
static std::vector<ColumnDoc> measure_columns(const std::string &scope) {
    // The ten per-phase measures, in the column order of phases.tsv and subjects.tsv alike. A new
    // measure added here appears in both tables.
    std::vector<ColumnDoc> columns = {
        {"trials_to_criterion", "Trials to criterion", TTC, nullptr, {}},
        {"commission_errors", "Commission errors", COMMISSION, nullptr, {}},
        {"omission_errors", "Omission errors", OMISSION, nullptr, {}},
        {"perseverative_errors", "Perseverative errors", PERSEVERATIVE, nullptr, {}},
        {"regressive_errors", "Regressive errors", REGRESSIVE, nullptr, {}},
        {"hit_rate", "Hit rate", HIT_RATE, nullptr, {}},
        {"false_alarm_rate", "False-alarm rate", FALSE_ALARM_RATE, nullptr, {}},
        {"d_prime", "d'", D_PRIME, nullptr, {}},
        {"criterion_c", "Criterion c", CRITERION_C, nullptr, {}},
        {"rt_go_correct_median_ms", "Median correct go response time", RT_MEDIAN, "ms", {}},
    };
    // Prefixes each description with the scope. An empty scope leaves the texts unchanged, and a
    // non-empty one must end in a space so that the two sentences join.
    for (ColumnDoc &doc : columns)
        doc.description = scope + doc.description;
    return columns;
}

// `first`, then the measure columns, then `last`.
static std::vector<ColumnDoc> around_measures(std::vector<ColumnDoc> first,
                                              const std::vector<ColumnDoc> &last,
                                              const std::string &scope) {
    // first is taken by value, so the measures and then last can be appended to it without
    // touching the caller's list.
    for (ColumnDoc &doc : measure_columns(scope))
        first.push_back(doc);
    first.insert(first.end(), last.begin(), last.end());
    return first;
}

// phases.tsv: subject, phase, label and trials, then the ten measures with no scope and nothing
// after them, 14 columns in all.
const std::vector<ColumnDoc> PHASES_COLUMNS = around_measures(
    {{"subject", "Subject identifier", "The identifier as typed at registration.", nullptr, {}},
     {"phase", "Phase number", PHASE_NUMBER, nullptr, {}},
     {"label", "Phase label", "The phase's abbreviation as in the summary report.", nullptr,
      LABEL_LEVELS},
     {"trials", "Trials", "Trials the phase ran (records of the phase).", nullptr, {}}},
    {}, "");

// subjects.tsv: three leading columns, the ten measures each prefixed with the scope sentence,
// then reversals_within_30 and summary_check, 15 columns in all. summary_check's three levels
// spell the SummaryCheck values.
const std::vector<ColumnDoc> SUBJECTS_COLUMNS = around_measures(
    {{"subject", "Subject identifier", "The identifier as typed at registration.", nullptr, {}},
     {"trials", "Trials", "Trials of all phases (records in the data file).", nullptr, {}},
     {"phases_reached", "Phases reached", "Phases with at least one trial.", nullptr, {}}},
    {{"reversals_within_30",
      "Reversals within 30 trials",
      "As the summary report's last line: phase changes among the first 31 trials after "
      "the first learning phase, into practice extinction and extinction too.",
      nullptr,
      {}},
     {"summary_check",
      "Summary check",
      "The subject's summary file beside the data file, against the summary the program "
      "writes from that data file.",
      nullptr,
      {{"agrees", "byte for byte the same"},
       {"differs", "present but not the same"},
       {"missing", "no summary file"}}}},
    "Over the learning phases (practice and the reversal phases) together: counts "
    "summed, rates, d', c and the median over their trials pooled. ");

// The BIDS behavioural file's columns, in lower-case names. response_time is in seconds, while
// trials.tsv's RT is in ms.
const std::vector<ColumnDoc> BIDS_BEH_COLUMNS = {
    {"phase", "Phase number", PHASE_NUMBER, nullptr, {}},
    {"phase_label", "Phase label", "The phase's abbreviation.", nullptr, LABEL_LEVELS},
    {"trial_in_phase", "Trial in phase", TRIAL_IN_PHASE, nullptr, {}},
    {"stimulus", "Picture", STIMULUS, nullptr, {}},
    {"response_window", "Response window", WINDOW_SECONDS, "s", {}},
    {"expected_response", "Expected response", "What was right on this trial.", nullptr,
     EXPECTED_LEVELS},
    {"response", "Response", PRESSED_IN_WINDOW, nullptr, RESPONSE_LEVELS},
    {"correct", "Correct", "Whether the answer was right.", nullptr, CORRECT_LEVELS},
    {"score", "Score", "Running score after the trial.", "points", {}},
    {"response_time",
     "Response time",
     "Time from the start of the response window to the press; n/a without a press.",
     "s",
     {}},
    {"error_type", "Error type", "The trial's kind of error.", nullptr, ERROR_TYPE_LEVELS},
    {"reversal_error", "Reversal error", PERSEVERATIVE, nullptr, REVERSAL_ERROR_LEVELS},
};

// participant_id is "sub-" and the identifier's letters and digits. identifier keeps the typed
// text.
const std::vector<ColumnDoc> BIDS_PARTICIPANTS_COLUMNS = {
    {"participant_id", "Participant", "sub- and the identifier's letters and digits.", nullptr, {}},
    {"identifier",
     "Identifier as typed",
     "The identifier typed at registration (bytes above 127 read as ISO 8859-1).",
     nullptr,
     {}},
};

// The nine model parameters. The order matches the parameter columns of MODELS_COLUMNS. Index i
// pairs a name here with the standard-error name at index i in MODEL_SE_COLUMNS.
const char *const MODEL_PARAMETER_COLUMNS[9] = {
    "alpha", "beta", "epsilon", "rho", "bias", "lapse", "alpha_reward", "alpha_punish", "kappa"};

// Must stay in step with MODEL_PARAMETER_COLUMNS, entry for entry, since standard_error_column
// reads both at one index.
const char *const MODEL_SE_COLUMNS[9] = {"alpha_se",        "beta_se",         "epsilon_se",
                                         "rho_se",          "bias_se",         "lapse_se",
                                         "alpha_reward_se", "alpha_punish_se", "kappa_se"};

// This note and GROUP_ONLY begin with a space, so they append after a sentence's full stop.
static const char NOT_IN_MODEL[] = " n/a for a model without it.";
static const char GROUP_ONLY[] = " n/a on an individual row.";
// The description of the fit column. It is shared by models.tsv and model_trials.tsv through
// FIT_LEVELS.
static const char FIT_DESCRIPTION[] =
    "Which estimates the row holds: the subject fitted alone by maximum likelihood, or "
    "with the study as a whole (--group-fit) by expectation-maximisation, the maximum a "
    "posteriori estimate under the prior fitted to the subject's group.";
// The two fit values. A group row holds the MAP under the group's prior, an individual row the
// maximum-likelihood estimate.
static const std::vector<ColumnLevel> FIT_LEVELS = {
    {"individual", "maximum likelihood, the subject alone"},
    {"group", "the MAP under the group's fitted prior (--group-fit)"}};

// The standard error column of MODEL_PARAMETER_COLUMNS[i].
static ColumnDoc standard_error_column(size_t i) {
    // Builds the SE column for parameter i by joining the parameter's name into the sentence, then
    // both n/a notes. i must be below 9, since the arrays hold nine entries and there is no check.
    return {MODEL_SE_COLUMNS[i],
            "Standard error",
            std::string("The standard error of ") + MODEL_PARAMETER_COLUMNS[i] +
                " on its own scale, from the inverse Hessian of the log posterior at the "
                "estimate on the fitting scale, by the delta method; n/a where the Hessian is "
                "not positive definite (hessian_positive 0)." +
                NOT_IN_MODEL + GROUP_ONLY,
            nullptr,
            {}};
}

// models.tsv: subject, model and fit, the nine parameters, their nine standard errors, then the
// fit statistics. likelihood_per_trial's formula works this way: nll 69.3 over 100 trials gives
// exp(-0.693) = 0.5, a coin toss.
const std::vector<ColumnDoc> MODELS_COLUMNS = {
    {"subject", "Subject", "The subject identifier.", nullptr, {}},
    {"model",
     "Model",
     "The learning model fitted.",
     nullptr,
     {{"rw", "one value per picture, learned whether or not the subject pressed; "
             "p(press) = logistic(beta v)"},
      {"gng", "go and no-go values per picture, only the action taken learns; go bias, "
              "lapse"},
      {"rw_rp", "rw with one learning rate after a correct trial, another after a wrong one"},
      {"rw_stick", "rw with a weight on repeating the last answer to the picture"}}},
    {"fit", "Fit", FIT_DESCRIPTION, nullptr, FIT_LEVELS},
    {"alpha",
     "Learning rate",
     std::string("rw's and rw_stick's learning rate.") + NOT_IN_MODEL,
     nullptr,
     {}},
    {"beta",
     "Inverse temperature",
     std::string("rw's, rw_rp's and rw_stick's inverse temperature (the pilot's softmax "
                 "temperature T is beta = 2 / T).") +
         NOT_IN_MODEL,
     nullptr,
     {}},
    {"epsilon", "Learning rate", std::string("gng's learning rate.") + NOT_IN_MODEL, nullptr, {}},
    {"rho",
     "Outcome sensitivity",
     std::string("gng's outcome sensitivity.") + NOT_IN_MODEL,
     nullptr,
     {}},
    {"bias",
     "Go bias",
     std::string("gng's go bias, added to the weight of pressing.") + NOT_IN_MODEL,
     nullptr,
     {}},
    {"lapse",
     "Lapse",
     std::string("gng's lapse: the share of answers given at random.") + NOT_IN_MODEL,
     nullptr,
     {}},
    {"alpha_reward",
     "Learning rate after a reward",
     std::string("rw_rp's learning rate after a correct trial.") + NOT_IN_MODEL,
     nullptr,
     {}},
    {"alpha_punish",
     "Learning rate after a punishment",
     std::string("rw_rp's learning rate after a wrong trial.") + NOT_IN_MODEL,
     nullptr,
     {}},
    {"kappa",
     "Perseveration",
     std::string("rw_stick's weight on repeating the last answer to the picture.") + NOT_IN_MODEL,
     nullptr,
     {}},
    standard_error_column(0),
    standard_error_column(1),
    standard_error_column(2),
    standard_error_column(3),
    standard_error_column(4),
    standard_error_column(5),
    standard_error_column(6),
    standard_error_column(7),
    standard_error_column(8),
    {"nll",
     "Negative log-likelihood",
     "Minus the log-likelihood of the subject's answers at "
     "the best fit (a group row: at the MAP); n/a without trials.",
     nullptr,
     {}},
    {"log_posterior",
     "Log posterior",
     std::string("The log-likelihood plus the log of the group prior's density at the MAP, "
                 "on the fitting scale (model_priors.tsv): what the group fit maximised.") +
         GROUP_ONLY,
     nullptr,
     {}},
    {"trials", "Trials", "Trials fitted: every trial of every phase.", nullptr, {}},
    {"aic", "AIC", "2 nll + 2 k, k the model's parameters; n/a on a group row.", nullptr, {}},
    {"bic",
     "BIC",
     "2 nll + k ln(trials); lower is better; n/a on a group row (model_comparison.tsv's "
     "ibic compares the group fits).",
     nullptr,
     {}},
    {"likelihood_per_trial",
     "Likelihood per trial",
     "exp(-nll / trials): the geometric mean of the probability the model gave each "
     "answer (0.5 a coin toss).",
     nullptr,
     {}},
    {"starts",
     "Starts",
     "Local searches run, each from its own starting point (a group row: "
     "those of the last search from the seeded starts).",
     nullptr,
     {}},
    {"starts_at_best",
     "Starts at the best",
     "Local searches that ended within 0.001 of the best negative log-likelihood (a group "
     "row: log posterior); few mean a rugged surface.",
     nullptr,
     {}},
    {"at_bound",
     "Parameters at a bound",
     "The parameters of the best fit that sit on a bound of the search (a warning, not an "
     "estimate), comma-separated, or none.",
     nullptr,
     {}},
    {"answers",
     "Answers",
     "Whether the subject gave both kinds of answer; n/a without trials.",
     nullptr,
     {{"mixed", "pressed on some trials, withheld on others"},
      {"never_pressed", "withheld on every trial: the fit cannot tell learning from bias"},
      {"always_pressed", "pressed on every trial: the fit cannot tell learning from bias"}}},
    {"best_by_bic",
     "Best model",
     "1 for the model with the subject's lowest BIC, else 0; n/a on a group row.",
     nullptr,
     {}},
    {"hessian_positive",
     "Hessian positive definite",
     std::string("Whether the log posterior's Hessian at the MAP is positive definite: 1, and "
                 "the standard errors stand; 0, and the estimate sits where the posterior "
                 "does not curve down (flagged: no standard errors, and the group fit counts "
                 "the subject with the prior's own uncertainty).") +
         GROUP_ONLY,
     nullptr,
     {}},
};

// model_comparison.tsv, one row per model. summed_bic and subjects_best compare the individual
// fits, while ibic and best_by_ibic apply only with --group-fit.
const std::vector<ColumnDoc> MODEL_COMPARISON_COLUMNS = {
    {"model", "Model", "The learning model, as in models.tsv.", nullptr, {}},
    {"parameters", "Parameters", "The model's free parameters.", nullptr, {}},
    {"subjects", "Subjects", "Subjects with at least one trial, fitted.", nullptr, {}},
    {"summed_bic",
     "Summed BIC",
     "BIC summed over the subjects; the lowest fits the study best.",
     nullptr,
     {}},
    {"subjects_best",
     "Subjects best fitted",
     "Subjects whose lowest BIC is this model's.",
     nullptr,
     {}},
    {"mean_likelihood_per_trial",
     "Mean likelihood per trial",
     "likelihood_per_trial averaged over the subjects.",
     nullptr,
     {}},
    {"ibic",
     "Integrated BIC",
     "With --group-fit: -2 times the log of each subject's likelihood integrated over its "
     "group's fitted prior (by importance sampling), summed, plus 2 k g ln(trials) for the "
     "prior's mean and SD of k parameters in g groups; the lowest accounts for the study "
     "best, each model's spread over subjects counted once. n/a without --group-fit.",
     nullptr,
     {}},
    {"best_by_ibic",
     "Preferred by iBIC",
     "1 for the model of lowest ibic, else 0; n/a without --group-fit.",
     nullptr,
     {}},
};

// ---- the group fit's tables ----

static const std::vector<ColumnLevel> FITTING_SCALE_LEVELS = {
    {"logit", "logit of the place between the bounds (a rate, the lapse)"},
    {"log_logit", "logit of the log's place between the log bounds (a scale parameter)"},
    {"raw", "the value itself (a bias, a weight), kept within its bounds"}};
// Shared by model_priors.tsv's group column. "all" names the single prior for every subject.
static const char GROUP_NAME[] =
    "The group the prior belongs to, as the groups file (--groups) names it; all: one prior "
    "for every subject.";
// Both the mean and the SD are on the unbounded fitting scale named by the scale column, not on
// the parameter's own scale.
static const char PRIOR_MEAN[] = "The prior's mean on the fitting scale.";
// Shared by model_priors.tsv and model_groups.tsv.
static const char PRIOR_SD[] =
    "The prior's standard deviation on the fitting scale: how far the group's subjects "
    "differ, beyond what each one's data leave uncertain.";
// The median is the fitting-scale mean mapped back to the parameter's scale. The mean is used
// because a Gaussian's mean is its median, and mapping back preserves order.
static const char PRIOR_MEDIAN[] = "The prior's median on the parameter's own scale: the "
                                   "fitting scale's mean turned back.";
// For a logit-scale rate bounded by 0 and 1, mean 0 and SD 1 map -1.96 to 1.96 back through the
// logistic, giving about 0.12 to 0.88.
static const char PRIOR_LOW[] =
    "The lower end of the prior's 95 % range on the parameter's own scale (mean - 1.96 SD "
    "turned back).";
// The upper counterpart of PRIOR_LOW, using mean + 1.96 SD.
static const char PRIOR_HIGH[] =
    "The upper end of the prior's 95 % range on the parameter's own scale (mean + 1.96 SD "
    "turned back).";
// Shared by the subjects column of both group-fit tables.
static const char PRIOR_SUBJECTS[] = "Subjects with trials the prior was fitted to.";

// model_priors.tsv, one row per model, group and parameter. at_floor marks an SD held at 0.05 on
// the fitting scale. converged is 0 when the fit stopped at its cap of 200 iterations.
const std::vector<ColumnDoc> MODEL_PRIORS_COLUMNS = {
    {"model", "Model", "The learning model, as in models.tsv.", nullptr, {}},
    {"group", "Group", GROUP_NAME, nullptr, {}},
    {"parameter", "Parameter", "The model's parameter.", nullptr, {}},
    {"scale", "Fitting scale", "The unbounded scale the prior is Gaussian on.", nullptr,
     FITTING_SCALE_LEVELS},
    {"mean", "Prior mean", PRIOR_MEAN, nullptr, {}},
    {"sd", "Prior SD", PRIOR_SD, nullptr, {}},
    {"at_floor",
     "SD at its floor",
     "1 where the SD would have fallen below its floor (0.05 on the fitting scale) and is "
     "held there: the subjects do not differ in the parameter by more than their data can "
     "tell, and their group estimates of it are nearly one value; else 0.",
     nullptr,
     {}},
    {"median", "Prior median", PRIOR_MEDIAN, nullptr, {}},
    {"low", "Prior 2.5 %", PRIOR_LOW, nullptr, {}},
    {"high", "Prior 97.5 %", PRIOR_HIGH, nullptr, {}},
    {"subjects", "Subjects", PRIOR_SUBJECTS, nullptr, {}},
    {"iterations", "EM iterations", "E-steps the model's group fit ran.", nullptr, {}},
    {"converged",
     "Converged",
     "1 when the prior settled (no mean moved by more than 1 % of its SD, no SD by more "
     "than 1 %, the summed log posterior by no more than 0.01 a subject) and a search "
     "from every subject's seeded starts confirmed it; 0 when the fit stopped at its "
     "iteration cap (200): its estimates are a first look.",
     nullptr,
     {}},
};

// model_groups.tsv. ibic_difference is the one-prior iBIC minus the per-group iBIC. For example,
// 1210 against 1195 gives 15, above 10, so the groups differ strongly and preferred would read
// per_group.
const std::vector<ColumnDoc> MODEL_GROUPS_COLUMNS = {
    {"model", "Model", "The learning model, as in models.tsv.", nullptr, {}},
    {"group",
     "Group",
     "A group of the groups file, or all: the one prior fitted to every subject beside them.",
     nullptr,
     {}},
    {"parameter", "Parameter", "The model's parameter.", nullptr, {}},
    {"subjects", "Subjects", PRIOR_SUBJECTS, nullptr, {}},
    {"mean", "Prior mean", PRIOR_MEAN, nullptr, {}},
    {"sd", "Prior SD", PRIOR_SD, nullptr, {}},
    {"median", "Prior median", PRIOR_MEDIAN, nullptr, {}},
    {"low", "Prior 2.5 %", PRIOR_LOW, nullptr, {}},
    {"high", "Prior 97.5 %", PRIOR_HIGH, nullptr, {}},
    {"ibic_one_prior",
     "iBIC, one prior",
     "The model's integrated BIC with one prior for every subject.",
     nullptr,
     {}},
    {"ibic_per_group",
     "iBIC, a prior per group",
     "The model's integrated BIC with a prior of its own for each group (its prior's "
     "parameters counted once per group).",
     nullptr,
     {}},
    {"ibic_difference",
     "iBIC difference",
     "ibic_one_prior - ibic_per_group: above 0 the groups differ by more than one prior "
     "for all can account for (above 10, strongly); below 0 one prior does as well.",
     nullptr,
     {}},
    {"preferred",
     "Preferred",
     "Which the integrated BIC prefers for this model.",
     nullptr,
     {{"per_group", "a prior per group: the groups differ"},
      {"one_prior", "one prior for all: the study cannot tell the groups apart"}}},
};

// Begins with a space so it can follow a sentence. It covers both a model that lacks the value and
// a picture outside 0 to 5.
static const char TRIAL_VALUE_NA[] =
    " n/a for a model without it, and on a trial whose picture is not 0 to 5.";

// model_trials.tsv, one row per subject, model, fit and trial. v applies to the rw family, and
// q_go, q_nogo and w to gng. The column a model lacks holds n/a.
const std::vector<ColumnDoc> MODEL_TRIALS_COLUMNS = {
    {"subject", "Subject", "The subject identifier.", nullptr, {}},
    {"model", "Model", "The learning model, as in models.tsv.", nullptr, {}},
    {"fit", "Fit", "Whose estimates the values follow, as models.tsv's fit.", nullptr, FIT_LEVELS},
    {"trial",
     "Trial in the run",
     "The subject's trial counted over the run from 1, in the order run: the events file's "
     "trial.",
     nullptr,
     {}},
    {"phase", "Phase", "The trial data file's PHASE (-1 practice).", nullptr, {}},
    {"trl", "Trial in the phase", "The trial data file's TRL.", nullptr, {}},
    {"stim", "Stimulus", "The trial data file's STIM: picture S1 to S6 as 0 to 5.", nullptr, {}},
    {"p_press",
     "Press probability",
     "The probability of a press the model gave on this trial, from the trials before it.",
     nullptr,
     {}},
    {"v",
     "Value",
     std::string("The rw family's value of the picture before the answer: what pressing "
                 "was expected to earn (-1 to 1).") +
         TRIAL_VALUE_NA,
     nullptr,
     {}},
    {"q_go",
     "Go value",
     std::string("gng's Q(go) of the picture before the answer.") + TRIAL_VALUE_NA,
     nullptr,
     {}},
    {"q_nogo",
     "No-go value",
     std::string("gng's Q(nogo) of the picture before the answer.") + TRIAL_VALUE_NA,
     nullptr,
     {}},
    {"w",
     "Go weight",
     std::string("gng's go weight W = Q(go) + bias; the press probability follows W - "
                 "Q(nogo).") +
         TRIAL_VALUE_NA,
     nullptr,
     {}},
    {"prediction_error",
     "Prediction error",
     "What the trial's outcome brought to what the model learned from it: the rw family's "
     "r' - v (r' what pressing earned, or would have earned after a withhold), gng's rho r "
     "- Q of the action taken (r +1 correct, -1 wrong); n/a on a trial whose picture is not "
     "0 to 5.",
     nullptr,
     {}},
};

// A single column, added to the BIDS EEG events file, holding the best model's prediction error on
// feedback rows only.
const ColumnDoc EVENTS_PREDICTION_ERROR_COLUMN = {
    "prediction_error",
    "Model prediction error",
    "On a feedback row: the prediction error of the trial's outcome under the best model "
    "(named in PredictionErrorModel), as model_trials.tsv gives it; n/a on every other row "
    "and where the trial has no record.",
    nullptr,
    {}};

// The verdict a parameter earns from the lower end of r's 95 % interval, shared by
// recovery.tsv and design_check.tsv.
static const std::vector<ColumnLevel> VERDICT_LEVELS = {
    {"well identified", "r_low, the lower end of r's 95 % interval, at least 0.85"},
    {"usable", "r_low at least 0.7"},
    {"weak", "r_low at least 0.5"},
    {"not identifiable", "r_low below 0.5, or no correlation (the values did not vary)"},
    {"too few subjects", "fewer than 4 subjects: r has no interval and earns no verdict"},
};
// The verdict's text, shared by recovery.tsv and design_check.tsv. The level is the highest of
// VERDICT_LEVELS whose threshold r_low reaches.
static const char VERDICT[] =
    "Whether this configuration gives trials enough to estimate the parameter, as far as "
    "the recovery vouches for it: the best level whose threshold r_low clears. Below 20 "
    "subjects the interval is wide and the verdict a first look.";
// For example, r = 0.9 with 20 subjects gives tanh(1.472 - 1.96 / √17) = tanh(0.997) ≈ 0.76, which
// is "usable". sqrt(subjects - 3) needs at least 4 subjects, hence n/a below that.
static const char R_LOW[] =
    "Lower end of r's 95 % interval by Fisher's z: tanh(atanh(r) - 1.96 / sqrt(subjects - "
    "3)); n/a below 4 subjects or without r.";
// For the same case, tanh(1.472 + 0.475) ≈ 0.96.
static const char R_HIGH[] =
    "Upper end of r's 95 % interval by Fisher's z: tanh(atanh(r) + 1.96 / sqrt(subjects - "
    "3)); n/a below 4 subjects or without r.";
// Shared by recovery.tsv and design_check.tsv. recovery.tsv also gives the count it divides.
static const char AT_BOUND_SHARE[] =
    "Share of the simulated subjects whose recovered value sits on a bound of the fit (there "
    "the fit says only that the value lies at least that far out), 0 to 1.";
// Tells where r and bias are taken. Positive scale parameters use the natural log, and the others
// their own units.
static const std::vector<ColumnLevel> SCALE_LEVELS = {
    {"log", "natural logarithm (a positive scale parameter)"}, {"linear", "natural units"}};
// The slope of the individual fits' estimates on the truth. It is placed first among the columns
// with_group_fit appends.
static const char SLOPE[] =
    "Least-squares slope of the recovered on the true values, on the scale given: 1 follows "
    "the truth one for one, below 1 draws the estimates towards the middle (the group fit's "
    "shrinkage), above 1 spreads them (fits running to a bound).";
// Ends every group-fit column's description. These columns hold n/a unless --group-fit ran.
static const char GROUP_ONLY_RECOVERY[] =
    " With --group-fit (each model's subjects fitted as one study by EM, the recovered value "
    "its MAP); n/a without.";
// group_verdict reuses verdict's levels, so its column carries no level list of its own.
static const char GROUP_VERDICT_LEVELS_NOTE[] = " Its levels are verdict's.";

// `columns` with the slope and the group fit's columns after them.
static std::vector<ColumnDoc> with_group_fit(std::vector<ColumnDoc> columns) {
    const std::vector<ColumnDoc> group = {
        {"slope", "Slope", SLOPE, nullptr, {}},
        {"group_r",
         "Correlation, group fit",
         std::string("r of the true values and the group fit's estimates.") + GROUP_ONLY_RECOVERY,
         nullptr,
         {}},
        {"group_r_low",
         "Correlation, group fit, lower 95 % limit",
         std::string("group_r's r_low.") + GROUP_ONLY_RECOVERY,
         nullptr,
         {}},
        {"group_r_high",
         "Correlation, group fit, upper 95 % limit",
         std::string("group_r's r_high.") + GROUP_ONLY_RECOVERY,
         nullptr,
         {}},
        {"group_bias",
         "Bias, group fit",
         std::string("Mean of the group fit's estimate minus true.") + GROUP_ONLY_RECOVERY,
         nullptr,
         {}},
        {"group_slope",
         "Slope, group fit",
         std::string("slope of the group fit's estimates.") + GROUP_ONLY_RECOVERY,
         nullptr,
         {}},
        {"group_verdict",
         "Verdict, group fit",
         std::string("The verdict group_r_low earns.") + GROUP_VERDICT_LEVELS_NOTE +
             GROUP_ONLY_RECOVERY,
         nullptr,
         {}},
    };
    // Appended at the end, after the caller's columns, so they come last in both tables.
    columns.insert(columns.end(), group.begin(), group.end());
    return columns;
}

// recovery.tsv, one row per model and parameter. It has verdict and shipped, followed by the seven
// columns with_group_fit appends. shipped's 0 marks a model kept for recovery only.
const std::vector<ColumnDoc> RECOVERY_COLUMNS = with_group_fit({
    {"model",
     "Model",
     "The model that simulated the subjects and was fitted back to them.",
     nullptr,
     {}},
    {"parameter", "Parameter", "The model's parameter.", nullptr, {}},
    {"scale", "Scale", "Where r and bias are computed.", nullptr, SCALE_LEVELS},
    {"r",
     "Correlation",
     "Pearson correlation of the true and the recovered values over the simulated "
     "subjects, on the scale given; n/a when either did not vary.",
     nullptr,
     {}},
    {"r_low", "Correlation, lower 95 % limit", R_LOW, nullptr, {}},
    {"r_high", "Correlation, upper 95 % limit", R_HIGH, nullptr, {}},
    {"bias", "Bias", "Mean of recovered minus true, on the scale given.", nullptr, {}},
    {"at_bound",
     "Fits at a bound",
     "Simulated subjects whose recovered value sits on a bound of the fit.",
     nullptr,
     {}},
    {"at_bound_share", "Share of fits at a bound", AT_BOUND_SHARE, nullptr, {}},
    {"subjects", "Subjects", "Subjects simulated by this model: the n of r.", nullptr, {}},
    {"mean_trials", "Mean trials", "Trials a simulated subject ran, on average.", nullptr, {}},
    {"verdict", "Verdict", VERDICT, nullptr, VERDICT_LEVELS},
    {"shipped",
     "Shipped",
     "Whether --models fits this model to a study.",
     nullptr,
     {{"1", "fitted to studies"}, {"0", "failed recovery on a long design: recovery only"}}},
});

// recovery_correlations.tsv, one row per pair of parameters of a model. A large correlation, of
// either sign, means the fit trades the two against each other.
const std::vector<ColumnDoc> RECOVERY_CORRELATION_COLUMNS = {
    {"model", "Model", "The model that simulated and fitted the subjects.", nullptr, {}},
    {"parameter", "Parameter", "One recovered parameter.", nullptr, {}},
    {"other", "Other parameter", "Another recovered parameter of the same model.", nullptr, {}},
    {"r",
     "Correlation",
     "Pearson correlation of the two recovered parameters over the simulated subjects "
     "(scale parameters on the log scale); far from 0, the fit trades one against the other.",
     nullptr,
     {}},
};

// The model confusion by lowest BIC. The shares of each simulating model sum to 1 over the fitted
// models.
const std::vector<ColumnDoc> RECOVERY_CONFUSION_COLUMNS = {
    {"simulated_by", "Simulated by", "The model that simulated the subjects.", nullptr, {}},
    {"fitted_best_by", "Fitted best by", "A model fitted to them.", nullptr, {}},
    {"share",
     "Share",
     "Share of the subjects simulated_by generated whose lowest BIC is fitted_best_by's; "
     "each simulated_by's shares sum to 1.",
     nullptr,
     {}},
};

// design_check.tsv: recovery.tsv's columns for one configuration, without at_bound, mean_trials or
// shipped, followed by the seven columns with_group_fit appends.
const std::vector<ColumnDoc> DESIGN_CHECK_COLUMNS = with_group_fit({
    {"model", "Model", "A shipped learning model.", nullptr, {}},
    {"parameter", "Parameter", "The model's parameter.", nullptr, {}},
    {"scale", "Scale", "Where r and bias are computed.", nullptr, SCALE_LEVELS},
    {"r",
     "Correlation",
     "Pearson correlation of true and recovered values on this configuration (scale "
     "parameters on the log scale).",
     nullptr,
     {}},
    {"r_low", "Correlation, lower 95 % limit", R_LOW, nullptr, {}},
    {"r_high", "Correlation, upper 95 % limit", R_HIGH, nullptr, {}},
    {"bias", "Bias", "Mean of recovered minus true, on the scale given.", nullptr, {}},
    {"at_bound_share", "Share of fits at a bound", AT_BOUND_SHARE, nullptr, {}},
    {"subjects", "Subjects", "Subjects simulated by the model: the n of r.", nullptr, {}},
    {"verdict", "Verdict", VERDICT, nullptr, VERDICT_LEVELS},
});

// The confusion by iBIC, with one study per simulating model. In each study, preferred is 1 for
// the single model of least ibic.
const std::vector<ColumnDoc> RECOVERY_IBIC_COLUMNS = {
    {"simulated_by", "Simulated by", "The model that simulated the study's subjects.", nullptr, {}},
    {"fitted_by", "Fitted by", "A model fitted to them as one study by EM.", nullptr, {}},
    {"ibic",
     "Integrated BIC",
     "The model's integrated BIC on the study of simulated_by's subjects (--subjects of "
     "them), as model_comparison.tsv's ibic.",
     nullptr,
     {}},
    {"preferred",
     "Preferred",
     "1 for the model of least ibic on the study, else 0: the confusion matrix by iBIC, one "
     "study per simulating model.",
     nullptr,
     {}},
};

// ---- EEG recordings (--eeg) ----

static const char EEG_RECORDING[] =
    "The recording's header file (.vhdr, .bdf, .edf) as found under the --eeg paths.";
// Shared by eeg_sync.tsv and eeg_markers.tsv. The subject is identified from the recording's
// markers, not from its file name.
static const char EEG_SUBJECT[] =
    "The subject whose trigger codes the recording holds (found by its markers, whatever the "
    "file is called).";
// Shared by eeg_markers.tsv and the BIDS EEG events file. It is n/a in three cases: without
// --photodiode, for a code that marks no frame, and where no onset was found.
static const char PHOTODIODE_LATENCY[] =
    "The photodiode's onset on the trigger patch minus the coded frame's marker: how long "
    "after its marker the frame lit the screen; n/a without --photodiode, for a code that "
    "marks no frame (a press) and where no onset was found.";
// The three values of eeg_sync.tsv's bend column. "notable" needs both conditions: a drift change
// beyond five standard errors and a bend beyond half a sample period. "not_measured" is used below
// 20 matched markers or below a minute of them.
static const std::vector<ColumnLevel> BEND_LEVELS = {
    {"notable", "the drift changed over the session: the second half's drift differs from the "
                "first's by more than five standard errors and the residuals bend by more than "
                "half a sample period; events between markers are placed less exactly"},
    {"small", "the residuals follow the straight line"},
    {"not_measured", "fewer than 20 markers matched or less than a minute of them"}};

// name, LongName, Description, Units, Levels
const std::vector<ColumnDoc> EEG_SYNC_COLUMNS = {
    {"subject", "Subject identifier", EEG_SUBJECT, nullptr, {}},
    {"recording", "Recording", EEG_RECORDING, nullptr, {}},
    {"run",
     "Run",
     "The recording's place among its subject's recordings in time (the session split over "
     "several: 1, 2 ...; the BIDS files' run-<index>); n/a for a subject's only recording.",
     nullptr,
     {}},
    {"format",
     "Format",
     "The recording's format.",
     nullptr,
     {{"BrainVision", "Brain Products' .vhdr, .vmrk and .eeg"},
      {"BDF", "BioSemi's 24-bit format (BDF, BDF+) with its Status channel"},
      {"EDF", "EDF or EDF+ with annotations"}}},
    {"sampling_frequency", "Sampling frequency", "Samples per second, every channel's.", "Hz", {}},
    {"channels", "Channels", "Channels in the data file (BDF's Status among them).", nullptr, {}},
    {"duration_s",
     "Duration",
     "The recorded data's length: samples over the sampling frequency.",
     "s",
     {}},
    {"segments",
     "Segments",
     "Stretches of continuous data (the recorder paused and went on: BrainVision's New "
     "Segment, EDF+D or BDF+D records that do not follow on); each has an offset of its own.",
     nullptr,
     {}},
    {"codes_sent",
     "Codes sent",
     "The codes torvex put on the trigger lines (sent or shortened) while the recording ran: "
     "matched plus lost.",
     nullptr,
     {}},
    {"markers", "Markers", "The recording's markers that carry a code.", nullptr, {}},
    {"matched", "Matched", "Codes sent that a marker of the recording shows.", nullptr, {}},
    {"late",
     "Delivered late",
     "Of the matched codes, those whose marker lies later than the line allows a code "
     "delivered on time (beyond 5 robust scales of the residuals, at least 1 ms, plus 1.5 "
     "sample periods) but within 20 ms and a quarter of the time to the nearest other code "
     "of its value, unambiguously that code's: the trigger box or the computer held the "
     "byte back (a USB frame, a busy host). They count in residual_max_ms, not in "
     "residual_rms_ms nor in the line.",
     nullptr,
     {}},
    {"lost",
     "Lost",
     "Codes sent while the recording ran that no marker shows: a pulse shorter than the "
     "recorder's debounce, the same code twice with no 0 between (merged), a line not "
     "connected, a delivery held back more than 20 ms.",
     nullptr,
     {}},
    {"extra",
     "Extra markers",
     "Markers that show no code sent: the three columns after it summed.",
     nullptr,
     {}},
    {"extra_bounce",
     "Extra markers: bounces",
     "Markers one or two samples beside a matched one: lines that settled a sample apart.",
     nullptr,
     {}},
    {"extra_held_line",
     "Extra markers: held lines",
     "Markers that show only the pattern of lines held high (the idle lines between codes).",
     nullptr,
     {}},
    {"extra_unknown",
     "Extra markers: unknown",
     "Markers that match no code: another device's codes, a test before the run, noise on a "
     "floating line, a code's own delivered more than 20 ms late (the report names the code).",
     nullptr,
     {}},
    {"codes_outside",
     "Codes outside the recording",
     "Codes sent before the recording started, after it stopped or while it paused (the line "
     "puts them outside its data): not expected in it.",
     nullptr,
     {}},
    {"offset_s",
     "Offset",
     "The recording's time (s from its first sample) at torvex's first frame, through the line "
     "of its first segment: where torvex's onset 0 falls in the recording. Like every time "
     "here it follows the markers: it includes the trigger box's delay and, on average, half "
     "a sample period.",
     "s",
     {}},
    {"drift_ppm",
     "Drift",
     "How much faster the amplifier's clock ran than the computer's, in millionths: "
     "recording seconds per torvex second minus 1, times 1e6. 50 ppm is 180 ms an hour.",
     "ppm",
     {}},
    {"residual_rms_ms",
     "Residual RMS",
     "Root mean square of the distances from the line of the markers matched on time (the "
     "late ones left out): the trigger box's jitter and the sample's quantisation (about "
     "0.29 ms at 1000 Hz).",
     "ms",
     {}},
    {"residual_max_ms",
     "Largest residual",
     "The largest distance of a matched marker from the line (a late one's among them).",
     "ms",
     {}},
    {"drift_change_ppm",
     "Drift change",
     "The drift fitted to the second half of the matched codes minus the first half's; n/a "
     "where not measured.",
     "ppm",
     {}},
    {"bend_ms",
     "Bend",
     "The largest distance of the residuals' best quadratic from the line over the session "
     "(+: the recording late); n/a where not measured.",
     "ms",
     {}},
    {"bend", "Bend judged", "Whether the drift stayed constant.", nullptr, BEND_LEVELS},
    {"held_high_lines",
     "Lines held high",
     "The trigger lines (bits, in hexadecimal) that read 1 on every marker: masked out of "
     "every code before matching (BioSemi's unused inputs read high); none where none.",
     nullptr,
     {}},
    {"dead_lines",
     "Dead lines",
     "Bits torvex's codes hold that no marker shows (a line not connected): masked out "
     "before matching; none where none.",
     nullptr,
     {}},
    {"photodiode_frames",
     "Coded frames",
     "Frames that sent a code (the patch white on them) while the recording ran, looked for on "
     "the photodiode; n/a without --photodiode or its channel.",
     nullptr,
     {}},
    {"photodiode_found",
     "Photodiode onsets found",
     "Coded frames whose onset the photodiode shows.",
     nullptr,
     {}},
    {"photodiode_latency_median_ms",
     "Photodiode latency, median",
     "The median over the coded frames found of the photodiode's onset minus the frame's "
     "marker: the display's delay after the marker.",
     "ms",
     {}},
    {"photodiode_latency_max_ms",
     "Photodiode latency, largest",
     "The largest of those latencies.",
     "ms",
     {}},
};

// The status values in eeg_markers.tsv. Together, the three "extra" levels match eeg_sync.tsv's
// extra count, which sums their columns.
static const std::vector<ColumnLevel> MARKER_STATUS_LEVELS = {
    {"matched", "a code sent and the marker that shows it"},
    {"lost", "a code sent while the recording ran that no marker shows"},
    {"extra_bounce", "a marker one or two samples beside a matched one (a line that bounced)"},
    {"extra_held_line", "a marker that shows only the lines held high"},
    {"extra_unknown", "a marker that matches no code sent"}};

// name, LongName, Description, Units, Levels
const std::vector<ColumnDoc> EEG_MARKERS_COLUMNS = {
    {"subject", "Subject identifier", EEG_SUBJECT, nullptr, {}},
    {"recording", "Recording", EEG_RECORDING, nullptr, {}},
    {"sample",
     "Sample",
     "The marker's sample (0 the data's first); for a lost code, the sample the line puts it "
     "at.",
     nullptr,
     {}},
    {"code", "Code", "The code torvex sent; for an extra marker, the code it shows.", nullptr, {}},
    {"recorded_code",
     "Recorded code",
     "The code the marker shows as the recording gives it (with the bits of lines held "
     "high); n/a for a lost code.",
     nullptr,
     {}},
    {"event",
     "Event",
     "The events file's event of the code's row; n/a for an extra marker.",
     nullptr,
     {}},
    {"trial",
     "Trial",
     "The events file's trial of the code's row; n/a outside a trial and for "
     "an extra marker.",
     nullptr,
     {}},
    {"status", "Status", "What became of the code or marker.", nullptr, MARKER_STATUS_LEVELS},
    {"residual_ms",
     "Residual",
     "A matched marker's time minus the line's time for its code; n/a otherwise.",
     "ms",
     {}},
    {"late",
     "Delivered late",
     "Whether the matched marker lies later than a code delivered on time may (see "
     "eeg_sync.json's late); n/a for a lost code and an extra marker.",
     nullptr,
     {{"1", "delivered late: held back by the trigger box or the computer"}, {"0", "on time"}}},
    {"photodiode_latency_ms", "Photodiode latency", PHOTODIODE_LATENCY, "ms", {}},
    {"torvex_time_s",
     "Time in the session",
     "The code's trigger_onset (s since the run's first frame); for an extra marker, its "
     "sample taken back through the line.",
     "s",
     {}},
    {"segment", "Segment", "The recording's segment the row lies in, from 1.", nullptr, {}},
    {"line",
     "Events file line",
     "The code's line in the subject's events file; n/a for an "
     "extra marker.",
     nullptr,
     {}},
};

// name, LongName, Description, Units, Levels
const std::vector<ColumnDoc> BIDS_EEG_EVENTS_COLUMNS = {
    {"onset",
     "Onset",
     "Seconds from the recording's first sample: the events file's onset (the frame's onset on "
     "the display, or the press) through the clocks' line fitted to the markers. It follows "
     "the markers' convention: the trigger box's delay and half a sample period included.",
     "s",
     {}},
    {"duration",
     "Duration",
     "The events file's duration on the recording's clock; n/a for a press.",
     "s",
     {}},
    {"sample", "Sample", "The sample nearest the onset, 0 the data's first.", nullptr, {}},
    {"trial_type", "Event", "The events file's event.", nullptr, {}},
    {"torvex_onset",
     "Onset in the session",
     "The events file's own onset: seconds since the run's first frame on torvex's clock.",
     "s",
     {}},
    {"marker",
     "Marker",
     "Whether the recording shows the row's code.",
     nullptr,
     {{"matched", "its code's marker is in the recording"},
      {"late",
       "its code's marker is in the recording, delivered late (later than the line allows a "
       "code on time, within 20 ms): the marker lies after where the line puts the code by "
       "its residual (eeg_markers.tsv)"},
      {"lost", "its code was sent and no marker shows it: the onset comes from the line alone"},
      {"none", "no code went onto the lines for this row (none due, failed or a dry run)"}}},
    {"photodiode_latency_ms", "Photodiode latency", PHOTODIODE_LATENCY, "ms", {}},
};

// name, LongName, Description, Units, Levels
const std::vector<ColumnDoc> BIDS_CHANNELS_COLUMNS = {
    {"name", "Channel name", "As the recording names it.", nullptr, {}},
    {"type",
     "Channel type",
     "EEG; EOG, ECG, EMG where the name says so (HEOG and VEOG are EOG, EKG is ECG); TRIG "
     "for BDF's Status; MISC for the photodiode.",
     nullptr,
     {}},
    {"units", "Units", "The channel's physical unit as the recording gives it.", nullptr, {}},
    {"description",
     "Description",
     "What the channel is, where more than its type says.",
     nullptr,
     {}},
};

// name, LongName, Description, Units, Levels
const std::vector<ColumnDoc> BIDS_SCANS_COLUMNS = {
    {"filename", "File", "The recording's header, from the subject's folder.", nullptr, {}},
    {"acq_time",
     "Acquisition time",
     "Its first sample's date and time as the recorder wrote it (no time zone); n/a where the "
     "file gives none.",
     nullptr,
     {}},
};
