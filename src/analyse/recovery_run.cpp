// The recovery's run: its command line, the configuration read without stopping the
// program, the recovery computed (models/), its tables (tables/) and scatter plots
// (report/) written, and for the design check a verdict per parameter on standard output.
#include "analyse/recovery_run.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analyse/models/models.h"
#include "analyse/report/plots.h"
#include "analyse/tables/recovery_tables.h"
#include "design/config_check.h"
#include "design/config_file.h"

static const char RECOVERY_USAGE[] =
    "usage: torvex-analyse --recovery [--subjects N] [--seed S] --out DIR CFG\n"
    "       torvex-analyse --design-check [--subjects N] [--seed S] --out DIR [CFG]\n"
    "  CFG               a torvex.cfg (--design-check: torvex.cfg in this folder by default)\n"
    "  --subjects N      subjects simulated per model (default 100)\n"
    "  --seed S          fixes the simulated subjects and the fits' starts (default 1)\n"
    "  --out DIR         recovery.tsv, recovery_correlations.tsv, recovery_confusion.tsv\n"
    "                    with JSON sidecars, plots/recovery_<model>_<parameter>.png/.svg;\n"
    "                    --design-check also design_check.tsv\n";

// Most subjects per model a run accepts: each is simulated and fitted by every model.
constexpr long MAX_SUBJECTS = 100000;

struct RecoveryCommand {
    bool design_check = false; // --design-check: shipped models only, with verdicts
    long subjects = 100;
    unsigned long long seed = 1;
    std::string out_dir;
    std::string config_path;
};

static int recovery_usage_error(const std::string &message) {
    fprintf(stderr, "torvex-analyse: %s\n%s", message.c_str(), RECOVERY_USAGE);
    return 2;
}

bool wants_recovery(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--recovery") == 0 || std::strcmp(argv[i], "--design-check") == 0)
            return true;
    return false;
}

// Reads a whole decimal number from `text` into `value`; false when it is not one.
template <typename Number> static bool whole_number(const char *text, Number &value) {
    const char *end = text + std::strlen(text);
    auto [stop, error] = std::from_chars(text, end, value);
    return *text != '\0' && error == std::errc() && stop == end;
}

// Reads the command line into `command`. Returns the empty text or a usage error.
static std::string parse_recovery(int argc, char **argv, RecoveryCommand &command) {
    bool recovery = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc && argv[i + 1][0] != '\0';
        if (arg == "--recovery") {
            recovery = true;
        } else if (arg == "--design-check") {
            command.design_check = true;
        } else if (arg == "--subjects") {
            if (!has_value || !whole_number(argv[++i], command.subjects) || command.subjects < 2 ||
                command.subjects > MAX_SUBJECTS)
                return "--subjects needs a whole number from 2 to " + std::to_string(MAX_SUBJECTS);
        } else if (arg == "--seed") {
            if (!has_value || !whole_number(argv[++i], command.seed))
                return "--seed needs a whole number of 0 or more";
        } else if (arg == "--out") {
            if (!has_value)
                return "--out needs a folder";
            command.out_dir = argv[++i];
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return "unknown option " + arg;
        } else {
            files.push_back(arg);
        }
    }
    if (recovery && command.design_check)
        return "--recovery and --design-check do not go together";
    if (command.out_dir.empty())
        return "--out DIR is required";
    if (files.size() > 1)
        return "one configuration file only";
    if (files.empty() && !command.design_check)
        return "--recovery needs a configuration file";
    command.config_path = files.empty() ? "torvex.cfg" : files[0];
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

// Draws true against recovered for every model and parameter into DIR/plots. Returns
// false (each failure named) when a figure cannot be written.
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
            for (size_t s = 0; s < m.truth.size(); ++s)
                scatter.points.push_back({m.truth[s][p], m.recovered[s][p]});
            const std::string stem = plots + "/recovery_" + model + "_" + scatter.parameter;
            if (!draw_recovery_scatter(scatter, stem + ".png", stem + ".svg")) {
                fprintf(stderr, "torvex-analyse: cannot draw %s\n", stem.c_str());
                ok = false;
            }
        }
    }
    return ok;
}

// The design check's verdicts on standard output, one line per parameter.
static void print_verdicts(const std::vector<models::ParameterVerdict> &verdicts) {
    for (const models::ParameterVerdict &v : verdicts) {
        const std::string name = v.model + " " + v.parameter;
        if (std::isfinite(v.correlation))
            printf("  %-20s r = %5.2f  %s\n", name.c_str(), v.correlation, v.verdict);
        else
            printf("  %-20s r =   n/a  %s\n", name.c_str(), v.verdict);
    }
}

int run_recovery_command(int argc, char **argv) {
    RecoveryCommand command;
    std::string problem = parse_recovery(argc, argv, command);
    ExperimentConfig config{};
    if (problem.empty())
        problem = read_configuration(command.config_path, config);
    if (!problem.empty())
        return recovery_usage_error(problem);
    models::RecoveryOptions options;
    options.subjects = static_cast<int>(command.subjects);
    options.seed = command.seed;
    options.fit.seed = command.seed;
    if (command.design_check)
        options.kinds = models::shipped_models();
    const models::RecoveryResult recovery = models::run_recovery(config, options);
    const std::vector<models::ParameterVerdict> verdicts = models::design_check(recovery);

    std::string error;
    OutputSet outputs;
    bool ok = make_directories(command.out_dir, error);
    if (ok) {
        write_recovery_tables(outputs, command.out_dir, recovery);
        if (command.design_check)
            write_design_check_table(outputs, command.out_dir, verdicts);
        ok = outputs.commit_all(error);
    }
    if (!ok) {
        fprintf(stderr, "torvex-analyse: %s; nothing was written\n", error.c_str());
        return 1;
    }
    const bool drawn = draw_scatters(command.out_dir, recovery);
    if (command.design_check) {
        printf("torvex-analyse: design check of %s, %d subjects per model:\n",
               command.config_path.c_str(), recovery.subjects);
        print_verdicts(verdicts);
    }
    printf("torvex-analyse: recovery of %d subjects per model written to %s\n", recovery.subjects,
           command.out_dir.c_str());
    return drawn ? 0 : 1;
}
