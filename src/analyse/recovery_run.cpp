// The recovery's run: its command line, the configuration read without stopping the
// program, the output folders checked before the long work, the recovery computed
// (models/) with its progress, its tables (tables/) and scatter plots (report/) written,
// and on standard output a verdict per parameter with a headline per model.
#include "analyse/recovery_run.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "analyse/command_line.h"
#include "analyse/models/models.h"
#include "analyse/progress.h"
#include "analyse/report/plots.h"
#include "analyse/tables/recovery_tables.h"
#include "design/config_check.h"
#include "design/config_file.h"

static const char RECOVERY_USAGE[] =
    "usage: torvex-analyse --recovery [--subjects N] [--seed S] [--group-fit] --out DIR CFG\n"
    "       torvex-analyse --design-check [--subjects N] [--seed S] [--group-fit] --out DIR\n"
    "                      [CFG]\n"
    "  CFG               a torvex.cfg (--design-check: torvex.cfg in this folder by default)\n"
    "  --subjects N      subjects simulated per model (default 100)\n"
    "  --seed S          fixes the simulated subjects and the fits' starts (default 1)\n"
    "  --group-fit       also fit each model's N subjects as one study (empirical priors\n"
    "                    by EM): both fits side by side, recovery_confusion_ibic.tsv\n"
    "  --out DIR         recovery.tsv, recovery_correlations.tsv, recovery_confusion.tsv\n"
    "                    with JSON sidecars, plots/recovery_<model>_<parameter>.png/.svg;\n"
    "                    --design-check also design_check.tsv\n"
    "  --help            print this and stop\n"
    "  --                every argument after it is CFG, even one that starts with -\n";

// Most subjects per model a run accepts: each is simulated and fitted by every model.
constexpr long MAX_SUBJECTS = 100000;
// A parameter at a bound in this share of the fits or more is named in its headline.
constexpr double BOUND_SHARE_NAMED = 0.25;
// Simulating more subjects than this takes a second or more: its progress is shown too.
constexpr size_t LONG_SIMULATION = 20000;
// Runs whose mean length is this share of MaxTrials or more are ended by the limit.
constexpr double AT_THE_TRIAL_LIMIT = 0.95;

struct RecoveryCommand {
    bool help = false;         // --help: the usage on standard output, nothing else
    bool design_check = false; // --design-check: shipped models only
    bool group_fit = false;    // --group-fit: each model's subjects fitted as a study too
    unsigned long long subjects = 100;
    unsigned long long seed = 1;
    std::string out_dir;
    std::string config_path;
};

static int recovery_usage_error(const std::string &message) {
    fprintf(stderr, "torvex-analyse: %s\n%s", message.c_str(), RECOVERY_USAGE);
    return 2;
}

bool wants_recovery(int argc, char **argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--recovery") == 0 || std::strcmp(argv[i], "--design-check") == 0)
            return true;
    return false;
}

// Reads the command line into `command`. Returns the empty text or a usage error.
static std::string parse_recovery(int argc, char **argv, RecoveryCommand &command) {
    bool recovery = false, only_files = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string problem;
        if (only_files || arg.empty() || arg[0] != '-' || arg == "-") {
            files.push_back(arg);
        } else if (arg == "--") {
            only_files = true;
        } else if (arg == "--recovery") {
            recovery = true;
        } else if (arg == "--design-check") {
            command.design_check = true;
        } else if (arg == "--group-fit") {
            command.group_fit = true;
        } else if (arg == "--help" || arg == "-h") {
            command.help = true;
        } else if (arg == "--subjects") {
            problem = option_number(
                argc, argv, i, ("a whole number from 2 to " + std::to_string(MAX_SUBJECTS)).c_str(),
                2, MAX_SUBJECTS, command.subjects);
        } else if (arg == "--seed") {
            problem =
                option_number(argc, argv, i, "a whole number of 0 or more", 0, ~0ULL, command.seed);
        } else if (arg == "--out") {
            problem = option_value(argc, argv, i, "a folder", command.out_dir);
        } else {
            problem = "unknown option " + arg;
        }
        if (!problem.empty())
            return problem;
    }
    if (command.help)
        return "";
    if (recovery && command.design_check)
        return "--recovery and --design-check do not go together";
    if (command.out_dir.empty())
        return "--out DIR is required";
    if (files.size() > 1)
        return "one configuration file only";
    if (files.empty() && !command.design_check)
        return "--recovery needs a configuration file";
    command.config_path = files.empty() ? "torvex.cfg" : files[0];
    if (std::filesystem::is_directory(command.config_path))
        return command.config_path + " is a folder, not a configuration file (a torvex.cfg)";
    return "";
}

// Reads the configuration at `path` into `config` with the program's own check of the
// whole file (which here never stops the program): refused exactly where torvex refuses
// it. An accepted file's warnings go to standard error. Returns the empty text, or the
// program's words with the path and then each faulty line, a line of its own.
static std::string read_configuration(const std::string &path, ExperimentConfig &config) {
    FILE *file = fopen(path.c_str(), "r");
    if (file == nullptr)
        return std::string(CONFIG_FILE_MISSING) + ": " + path;
    config = ExperimentConfig{};
    TriggerSettings triggers;
    const ConfigCheck check = check_config(file, path, config, triggers);
    fclose(file);
    std::string refusal;
    if (!check.accepted())
        refusal = check.refusal() + " (" + path + ")";
    for (const std::string &line : check.said_lines(path)) {
        if (check.accepted())
            fprintf(stderr, "torvex-analyse: %s\n", line.c_str());
        else if (line != check.trigger_problem || !check.five_keys.accepted)
            refusal += "\ntorvex-analyse: " + line;
    }
    return refusal;
}

// Draws true against recovered for every model and parameter into DIR/plots, the fits
// at a bound marked. Returns false (each failure named) when a figure cannot be written.
static bool draw_scatters(const std::string &out_dir, const models::RecoveryResult &recovery) {
    std::string error;
    const std::string plots = out_dir + "/plots";
    if (!make_directories(plots, error)) {
        fprintf(stderr, "torvex-analyse: %s\n", error.c_str());
        return false;
    }
    bool ok = true;
    for (const models::ModelRecovery &m : recovery.models) {
        const char *model = models::model_traits(m.kind).name;
        for (size_t p = 0; p < m.parameters.size(); ++p) {
            RecoveryScatter scatter;
            scatter.model = model;
            scatter.parameter = m.parameters[p].name;
            scatter.log_scale = m.parameters[p].log_scale;
            scatter.correlation = m.parameters[p].correlation;
            scatter.r_low = m.parameters[p].r_low;
            scatter.r_high = m.parameters[p].r_high;
            for (size_t s = 0; s < m.truth.size(); ++s)
                scatter.points.push_back(
                    {m.truth[s][p], m.recovered[s][p], m.recovered_at_bound[s][p]});
            const std::string stem = plots + "/recovery_" + model + "_" + scatter.parameter;
            if (!draw_recovery_scatter(scatter, stem + ".png", stem + ".svg")) {
                fprintf(stderr, "torvex-analyse: cannot draw %s\n", stem.c_str());
                ok = false;
            }
        }
    }
    return ok;
}

// `value` with `format`, or "n/a" when it is not a number.
static std::string shown(const char *format, double value) {
    if (!std::isfinite(value))
        return "n/a";
    char text[40];
    snprintf(text, sizeof text, format, value);
    return text;
}

// "a", "a and b", "a, b and c".
static std::string listed(const std::vector<std::string> &names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// One line per parameter: r, its interval, the bias and the fits at a bound beside the
// verdict; with `group` (the group fit's verdicts in the same order) the slope of
// recovered on true, and the group fit's r, slope and verdict beside them.
static void print_verdict_table(const std::vector<models::ParameterVerdict> &verdicts,
                                const std::vector<models::ParameterVerdict> *group) {
    printf("  %-9s %-14s %5s  %-14s %7s  %10s  %s%s\n", "model", "parameter", "r", "95 % interval",
           "bias", "at a bound", group ? "verdict           " : "verdict",
           group ? "  slope  | group fit:    r  slope  verdict" : "");
    for (size_t i = 0; i < verdicts.size(); ++i) {
        const models::ParameterVerdict &v = verdicts[i];
        const std::string parameter = (v.log_scale ? "log " : "") + v.parameter;
        const std::string interval = std::isfinite(v.r_low)
                                         ? shown("%.2f", v.r_low) + " to " + shown("%.2f", v.r_high)
                                         : "n/a";
        printf("  %-9s %-14s %5s  %-14s %7s  %8.0f %%  ", v.model.c_str(), parameter.c_str(),
               shown("%.2f", v.correlation).c_str(), interval.c_str(),
               shown("%+.3f", v.bias).c_str(), 100 * v.at_bound_share);
        if (!group) {
            printf("%s\n", v.verdict);
            continue;
        }
        const models::ParameterVerdict &w = (*group)[i];
        printf("%-16s  %5s  |             %5s  %5s  %s\n", v.verdict,
               shown("%.2f", v.slope).c_str(), shown("%.2f", w.correlation).c_str(),
               shown("%.2f", w.slope).c_str(), w.verdict);
    }
}

// The headline of one model from its parameters' verdicts (`first` .. `first + count` of
// `verdicts`): what the design can and cannot estimate, the parameters often at a bound,
// and what would help.
static void print_headline(const std::vector<models::ParameterVerdict> &verdicts, size_t first,
                           size_t count, const ExperimentConfig &config) {
    std::vector<std::string> can, roughly, cannot, unknown, at_bound;
    for (size_t i = first; i < first + count; ++i) {
        const models::ParameterVerdict &v = verdicts[i];
        const std::string verdict = v.verdict;
        (models::verdict_is_estimable(v.verdict) ? can
         : verdict == "weak"                     ? roughly
         : verdict == "too few subjects"         ? unknown
                                                 : cannot)
            .push_back(v.parameter);
        if (v.at_bound_share >= BOUND_SHARE_NAMED)
            at_bound.push_back(v.parameter + " in " + shown("%.0f", 100 * v.at_bound_share) + " %");
    }
    std::vector<std::string> parts;
    if (!can.empty())
        parts.push_back("can estimate " + listed(can));
    if (!roughly.empty())
        parts.push_back("only roughly " + listed(roughly));
    if (!cannot.empty())
        parts.push_back("cannot estimate " + listed(cannot));
    if (!unknown.empty())
        parts.push_back("too few subjects to tell for " + listed(unknown));
    std::string line;
    for (const std::string &part : parts)
        line += (line.empty() ? "" : "; ") + part;
    printf("  %-9s %s\n", verdicts[first].model.c_str(), line.c_str());
    if (!at_bound.empty())
        printf("  %-9s fits at a bound: %s of them (such a fit says only that the value lies "
               "at least that far out)\n",
               "", listed(at_bound).c_str());
    if (roughly.empty() && cannot.empty())
        return;
    const double trials = verdicts[first].mean_trials;
    if (trials >= AT_THE_TRIAL_LIMIT * config.max_trials)
        printf("  %-9s the trial limit ends most runs (MaxTrials %d, %.0f trials on average): a "
               "higher MaxTrials would help, then more reversals (NumReversals)\n",
               "", config.max_trials, trials);
    else
        printf("  %-9s more trials a subject would help (%.0f on average now): more reversals "
               "(NumReversals) or a stricter criterion (Criteria), with MaxTrials to match\n",
               "", trials);
}

// A headline per model from `verdicts`, under `title`.
static void print_headlines(const char *title,
                            const std::vector<models::ParameterVerdict> &verdicts,
                            const ExperimentConfig &config) {
    printf("%s\n", title);
    for (size_t first = 0; first < verdicts.size();) {
        size_t count = 1;
        while (first + count < verdicts.size() &&
               verdicts[first + count].model == verdicts[first].model)
            ++count;
        print_headline(verdicts, first, count, config);
        first += count;
    }
}

// Which model the integrated BIC prefers on each model's study, and by how much over
// the next.
static void print_ibic_recovery(const models::GroupRecoveryResult &group) {
    const std::vector<models::ModelKind> &kinds = group.individual.kinds;
    printf("Model recovery by iBIC (each model's %d subjects fitted as one study by every "
           "model):\n",
           group.individual.subjects);
    for (size_t g = 0; g < kinds.size(); ++g) {
        size_t best = 0;
        for (size_t f = 0; f < kinds.size(); ++f)
            if (group.confusion[g][f] > 0)
                best = f;
        double next = INFINITY;
        for (size_t f = 0; f < kinds.size(); ++f)
            if (f != best)
                next = std::min(next, group.fits[g][f].ibic);
        printf("  %-9s study fitted best by %s%s (iBIC %s below the next)\n",
               models::model_traits(kinds[g]).name, models::model_traits(kinds[best]).name,
               best == g ? "" : ", not its own model",
               shown("%.1f", next - group.fits[g][best].ibic).c_str());
    }
}

// The verdicts on standard output: a line per parameter, a warning where there are
// few subjects, and a headline per model; with the group fit its verdicts beside, its
// headlines and the model recovery by iBIC.
static void print_verdicts(const std::string &what, const std::string &config_path,
                           const models::RecoveryResult &recovery,
                           const std::vector<models::ParameterVerdict> &verdicts,
                           const models::GroupRecoveryResult *group,
                           const std::vector<models::ParameterVerdict> *group_verdicts) {
    printf("torvex-analyse: %s of %s, %d subjects per model (r of true and recovered with its "
           "95 %% interval; the verdict is what the interval's lower end reaches):\n",
           what.c_str(), config_path.c_str(), recovery.subjects);
    print_verdict_table(verdicts, group_verdicts);
    if (recovery.subjects < models::MIN_INTERVAL_SUBJECTS)
        printf("  With fewer than %d subjects per model r has no interval and earns no verdict: "
               "use --subjects %d or more.\n",
               models::MIN_INTERVAL_SUBJECTS, models::FEW_SUBJECTS);
    else if (recovery.subjects < models::FEW_SUBJECTS)
        printf("  Warning: with fewer than %d subjects per model the intervals are wide and the "
               "verdicts only a first look (--subjects 100 gives firmer ones).\n",
               models::FEW_SUBJECTS);
    print_headlines("What this design can estimate:", verdicts, recovery.config);
    if (!group)
        return;
    print_headlines("What it can estimate with the study fitted as a whole (--group-fit):",
                    *group_verdicts, recovery.config);
    print_ibic_recovery(*group);
}

// Runs the recovery of `command` on `config`, its progress on standard error; with
// --group-fit the recovery with the group fit (its individual side the recovery).
static models::GroupRecoveryResult recover(const RecoveryCommand &command,
                                           const ExperimentConfig &config) {
    models::RecoveryOptions options;
    options.subjects = static_cast<int>(command.subjects);
    options.seed = command.seed;
    options.fit.seed = command.seed;
    options.kinds = command.design_check ? models::shipped_models() : models::all_models();
    const size_t total = command.subjects * options.kinds.size();
    if (shows_progress(total))
        fprintf(stderr, "torvex-analyse: simulating %llu subjects of each of %zu models on %s\n",
                command.subjects, options.kinds.size(), command.config_path.c_str());
    options.simulated = [&](size_t done, size_t all) {
        if (all > LONG_SIMULATION)
            show_progress("simulated", "subjects", done, all);
        if (done == all && shows_progress(all))
            fprintf(stderr, "torvex-analyse: fitting %zu models to each of %zu subjects\n",
                    options.kinds.size(), all);
    };
    options.fit.progress = [](size_t done, size_t all) {
        show_progress("fitted", "subjects", done, all);
    };
    models::GroupRecoveryResult result;
    if (!command.group_fit) {
        result.individual = models::run_recovery(config, options);
        return result;
    }
    if (shows_progress(total))
        options.fit.progress = [&](size_t done, size_t all) {
            show_progress("fitted", "subjects", done, all);
            if (done == all)
                fprintf(stderr,
                        "torvex-analyse: fitting each model's %llu subjects as a study by each "
                        "of %zu models\n",
                        command.subjects, options.kinds.size());
        };
    models::GroupRecoveryOptions group;
    group.recovery = options;
    return models::run_group_recovery(config, group);
}

// The group fit's side of `group` as a recovery of its own, for its verdicts.
static models::RecoveryResult group_side(const models::GroupRecoveryResult &group) {
    models::RecoveryResult side = group.individual;
    side.models = group.group;
    return side;
}

int run_recovery_command(int argc, char **argv) {
    RecoveryCommand command;
    const std::string problem = parse_recovery(argc, argv, command);
    if (!problem.empty())
        return recovery_usage_error(problem);
    if (command.help) {
        fputs(RECOVERY_USAGE, stdout);
        return 0;
    }
    // A configuration torvex would refuse is said line by line; the usage would only
    // hide those lines.
    ExperimentConfig config{};
    const std::string refusal = read_configuration(command.config_path, config);
    if (!refusal.empty()) {
        fprintf(stderr, "torvex-analyse: %s\n", refusal.c_str());
        return 2;
    }
    std::string error;
    if (!check_writable_folder(command.out_dir, error) ||
        !check_writable_folder(command.out_dir + "/plots", error)) {
        fprintf(stderr, "torvex-analyse: %s; nothing was written\n", error.c_str());
        return 1;
    }
    const models::GroupRecoveryResult result = recover(command, config);
    const models::RecoveryResult &recovery = result.individual;
    const std::vector<models::ParameterVerdict> verdicts = models::design_check(recovery);
    const models::GroupRecoveryResult *group = command.group_fit ? &result : nullptr;
    const std::vector<models::ParameterVerdict> group_verdicts =
        group ? models::design_check(group_side(result)) : std::vector<models::ParameterVerdict>{};

    OutputSet outputs;
    bool ok = make_directories(command.out_dir, error);
    if (ok) {
        write_recovery_tables(outputs, command.out_dir, recovery, group);
        if (command.design_check)
            write_design_check_table(outputs, command.out_dir, verdicts,
                                     group ? &group_verdicts : nullptr);
        ok = outputs.commit_all(error);
    }
    if (!ok) {
        fprintf(stderr, "torvex-analyse: %s; nothing was written\n", error.c_str());
        return 1;
    }
    const bool drawn = draw_scatters(command.out_dir, recovery);
    print_verdicts(command.design_check ? "design check" : "recovery", command.config_path,
                   recovery, verdicts, group, group ? &group_verdicts : nullptr);
    if (!drawn) {
        fprintf(stderr,
                "torvex-analyse: the tables are in %s, but not every scatter plot could be "
                "drawn\n",
                command.out_dir.c_str());
        return 1;
    }
    printf("torvex-analyse: recovery of %d subjects per model written to %s\n", recovery.subjects,
           command.out_dir.c_str());
    return 0;
}
