// The run of torvex-analyse: reads the command line, gathers the data files
// (input/data_files.h), loads and checks every subject (on every core), leaves out the
// ones that fail with a reason on standard error, and writes the tables, figures, BIDS
// dataset and report of the rest.
#include "analyse/analyse_run.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analyse/bids/bids_dataset.h"
#include "analyse/bids/bids_eeg.h"
#include "analyse/command_line.h"
#include "analyse/input/data_files.h"
#include "analyse/input/groups_file.h"
#include "analyse/progress.h"
#include "analyse/recovery_run.h"
#include "analyse/measures/figure_data.h"
#include "analyse/report/plots.h"
#include "analyse/report/report_model.h"
#include "analyse/output/text_utf8.h"
#include "analyse/tables/eeg_tables.h"
#include "analyse/tables/model_tables.h"
#include "analyse/tables/model_values.h"
#include "analyse/tables/tables.h"
#include "common/index_loop.h"

namespace fs = std::filesystem;

// Data files read at once.
static constexpr int MAX_THREADS = 8;

// The usage text goes to standard output for --help and, after every usage error, to standard
// error. It ends in a newline, so usage_error prints nothing after it.
static const char USAGE[] =
    "usage: torvex-analyse [--out DIR] [--bids DIR] [--report FILE.pdf] [--report-all-subjects]\n"
    "                      [--no-subject-plots] [--models [--group-fit [--groups FILE]]]\n"
    "                      [--eeg PATH]... [--photodiode CH] [--line-frequency HZ]\n"
    "                      [--version] [--help] DATA...\n"
    "  DATA: folders of trial data files (<id>data.txt, searched with their subfolders)\n"
    "        or single data files\n"
    "  --out DIR            trials.tsv, phases.tsv, subjects.tsv with JSON sidecars, plots/\n"
    "  --bids DIR           also a BIDS behavioural dataset\n"
    "  --report FILE.pdf    a PDF report of the study (--out is needed only for the rest)\n"
    "  --report-all-subjects  a page per subject even above 200 subjects\n"
    "  --no-subject-plots   leave out plots/<subject>_learning.png/.svg\n"
    "  --models             also the learning models fitted to every subject: models.tsv,\n"
    "                       model_comparison.tsv with JSON sidecars (needs --out), and\n"
    "                       with --bids in DIR/derivatives/torvex\n"
    "  --group-fit          with --models, also every model fitted to the study as a whole\n"
    "                       (empirical priors by EM): models.tsv's group rows, iBIC,\n"
    "                       model_priors.tsv\n"
    "  --groups FILE        with --group-fit, a prior per group: FILE a TSV with subject and\n"
    "                       group columns; model_groups.tsv\n"
    "  --eeg PATH           an EEG recording (.vhdr, .bdf, .edf) or a folder of them (may be\n"
    "                       repeated): each matched to the subject whose trigger codes it\n"
    "                       holds; eeg_sync.tsv, eeg_markers.tsv (--out), BIDS-EEG (--bids),\n"
    "                       an EEG page (--report)\n"
    "  --photodiode CH      the recordings' channel of the photodiode on the trigger patch\n"
    "  --line-frequency HZ  the mains frequency for the BIDS-EEG sidecars (else n/a)\n"
    "  --version            print the version and stop\n"
    "  --help               print this and stop\n"
    "  --recovery CFG, --design-check [CFG]  parameter recovery on a design\n"
    "                       (torvex-analyse --recovery alone shows its options)\n"
    "  SOURCE_DATE_EPOCH    when set, the report's creation date (else it has none)\n";

// Filled by parse_options, which also rejects options that need another option. Subject plots are
// on and the line frequency is NaN until the command line says otherwise.
struct Options {
    std::string out_dir;
    std::string bids_dir;
    std::string report;
    bool all_subject_pages = false;
    bool subject_plots = true;
    bool models = false;          // fit the learning models: models.tsv, model_comparison.tsv
    bool group_fit = false;       // --group-fit: the models fitted to the study as a whole too
    std::string groups_path;      // --groups FILE: a prior per group
    std::vector<GroupRow> groups; // the groups file's rows
    bool version = false;
    std::vector<std::string> eeg;            // --eeg: recordings or folders
    std::string photodiode;                  // --photodiode: its channel's name
    double line_frequency_hz = std::nan(""); // --line-frequency; NaN: n/a
    std::vector<std::string> data;
    // Left empty when SOURCE_DATE_EPOCH is unset or empty.
    std::optional<long long> created; // SOURCE_DATE_EPOCH
};

// Stops a run with a usage error: the message and the usage on standard error.
static int usage_error(const std::string &message) {
    // Exit status 2 marks a command line that was not accepted. run_analyse uses 1 for failures
    // after that point.
    fprintf(stderr, "torvex-analyse: %s\n%s", message.c_str(), USAGE);
    return 2;
}

// Reads SOURCE_DATE_EPOCH (whole seconds since 1970) into `created` where it is set.
// Returns the empty text or a usage error.
static std::string read_source_date_epoch(std::optional<long long> &created) {
    const char *value = getenv("SOURCE_DATE_EPOCH");
    // An unset variable and an empty one both count as not set.
    if (value == nullptr || *value == '\0')
        return "";
    long long seconds = 0;
    // from_chars takes only decimal digits after an optional minus, with no plus sign or spaces.
    // "*end != '\0'" rejects trailing text such as "42s", and a value too big for long long gives
    // an error code. For example, "42" sets created to 42 and "-5" is refused.
    auto [end, error] = std::from_chars(value, value + strlen(value), seconds);
    if (error != std::errc() || *end != '\0' || seconds < 0)
        return std::string("SOURCE_DATE_EPOCH is not a whole number of seconds: ") + value;
    created = seconds;
    return "";
}

// Reads the command line into `options`. Returns the empty text or a usage error.
static std::string parse_options(int argc, char **argv, Options &options) {
    // After "--", every later argument is data, even one that starts with '-'.
    bool only_data = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An empty argument and a lone "-" are taken as data paths, not options.
        if (only_data || arg.empty() || arg[0] != '-' || arg == "-") {
            options.data.push_back(arg);
        } else if (arg == "--") {
            only_data = true;
        } else if (arg == "--out" || arg == "--bids") {
            // The value goes into whichever of the two fields the option names. A repeated --out
            // or --bids keeps the last value. A non-empty return from option_value is passed on as
            // the usage error.
            std::string problem = option_value(argc, argv, i, "a folder",
                                               arg == "--out" ? options.out_dir : options.bids_dir);
            if (!problem.empty())
                return problem;
        } else if (arg == "--eeg" || arg == "--photodiode") {
            std::string value;
            std::string problem = option_value(
                argc, argv, i, arg == "--eeg" ? "a recording or a folder" : "a channel", value);
            if (!problem.empty())
                return problem;
            // --eeg may be repeated and each value is kept, while a repeated --photodiode keeps
            // only the last.
            if (arg == "--eeg")
                options.eeg.push_back(value);
            else
                options.photodiode = value;
        } else if (arg == "--line-frequency") {
            const char *needs = "the mains frequency in Hz (50 or 60)";
            std::string text;
            std::string problem = option_value(argc, argv, i, needs, text);
            double hz = 0;
            // The number is parsed even when option_value failed. The check below looks at problem
            // first, so option_value's message wins in that case.
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hz);
            // The whole text must be a number with 0 < hz <= 1000. "!(hz > 0)" also refuses NaN.
            // For example, "50" is taken, while "50Hz" (end short of the text's end), "0" and
            // "1e4" are refused.
            if (problem.empty() && (error != std::errc() || end != text.data() + text.size() ||
                                    !(hz > 0) || hz > 1000))
                problem = arg + " needs " + needs + ": " + text + " is not one";
            if (!problem.empty())
                return problem;
            options.line_frequency_hz = hz;
        } else if (arg == "--report") {
            std::string problem = option_value(argc, argv, i, "a file", options.report);
            if (!problem.empty())
                return problem;
        } else if (arg == "--report-all-subjects") {
            options.all_subject_pages = true;
        } else if (arg == "--no-subject-plots") {
            options.subject_plots = false;
        } else if (arg == "--models") {
            options.models = true;
        } else if (arg == "--group-fit") {
            options.group_fit = true;
        } else if (arg == "--groups") {
            std::string problem = option_value(argc, argv, i, "a file", options.groups_path);
            if (!problem.empty())
                return problem;
        } else if (arg == "--version") {
            options.version = true;
        } else {
            return "unknown option " + arg;
        }
    }
    // --version skips every check below, but an unknown option before this point has already
    // returned its problem.
    if (options.version)
        return "";
    // The checks run in this order and the first one that fails is the one reported.
    if (options.out_dir.empty() && options.report.empty())
        return "--out DIR is required (or --report FILE.pdf alone)";
    if (options.data.empty())
        return "no DATA given";
    if (options.models && options.out_dir.empty())
        return "--models needs --out DIR";
    if (options.group_fit && !options.models)
        return "--group-fit needs --models";
    if (!options.groups_path.empty() && !options.group_fit)
        return "--groups needs --group-fit";
    // The groups file is read only once --groups, --group-fit, --models and --out have all passed
    // the checks above. A problem in reading it comes back prefixed with "--groups".
    if (!options.groups_path.empty()) {
        std::string problem = read_groups_file(options.groups_path, options.groups);
        if (!problem.empty())
            return "--groups " + problem;
    }
    if (options.eeg.empty() && !options.photodiode.empty())
        return "--photodiode needs --eeg PATH";
    if (options.eeg.empty() && std::isfinite(options.line_frequency_hz))
        return "--line-frequency needs --eeg PATH";
    // SOURCE_DATE_EPOCH is read last, so a bad value is also reported as a usage error.
    return read_source_date_epoch(options.created);
}

// The subjects left out and why, each reason said on standard error as it is found.
struct LeftOut {
    std::set<std::string> ids;
    std::vector<std::string> reasons; // as said, without the program's name before them

    // Leaves out `id` (and `other`, when given) for `reason`.
    void add(const std::string &reason, const std::string &id, const std::string &other = "") {
        fprintf(stderr, "%s\n", reason.c_str());
        const std::string prefix = "torvex-analyse: ";
        // rfind(prefix, 0) == 0 tests whether the reason starts with the prefix. For example,
        // "torvex-analyse: subject 7 is in two places: …" is stored as "subject 7 is in two
        // places: …".
        reasons.push_back(reason.rfind(prefix, 0) == 0 ? reason.substr(prefix.size()) : reason);
        ids.insert(id);
        if (!other.empty())
            ids.insert(other);
    }
    bool has(const std::string &id) const { return ids.count(id) > 0; }
};

// Leaves out every subject whose identifier appears in two places, naming both paths.
static void refuse_duplicates(std::vector<DataFile> &files, LeftOut &left_out) {
    // Maps each identifier to the path where it was first seen. emplace never replaces that entry,
    // so each later file with the same identifier adds a reason naming the first path. An
    // identifier found in three places gives two reasons. load_all skips every file whose
    // identifier is left out, so the first file is not read either.
    std::map<std::string, std::string> first_place;
    for (const DataFile &file : files) {
        auto [it, fresh] = first_place.emplace(file.id, file.path);
        if (!fresh)
            left_out.add("torvex-analyse: subject " + file.id + " is in two places: " + it->second +
                             " and " + file.path,
                         file.id);
    }
}

// Leaves out subjects without a BIDS label or sharing one with another, naming both.
static void refuse_label_clashes(std::vector<AnalysedSubject> &subjects, LeftOut &left_out) {
    std::map<std::string, std::string> owner;
    for (AnalysedSubject &s : subjects) {
        // The label is set on each subject here, and run_analyse calls this only when --bids is
        // given.
        s.bids_label = bids_label(s.subject.id);
        // A subject with no label takes no place in owner, so it cannot clash with another
        // subject.
        if (s.bids_label.empty()) {
            left_out.add("torvex-analyse: subject " + s.subject.id +
                             " has no letters or digits for a BIDS label",
                         s.subject.id);
            continue;
        }
        auto [it, fresh] = owner.emplace(s.bids_label, s.subject.id);
        // Both subjects are left out. A third subject with the same label is named alongside the
        // first owner, because emplace keeps the first entry. The subjects stay in the vector, and
        // run_analyse erases them afterwards.
        if (!fresh)
            left_out.add("torvex-analyse: subjects " + it->second + " and " + s.subject.id +
                             " both have the BIDS label " + s.bids_label,
                         it->second, s.subject.id);
    }
}

// Loads every file not already left out, on every core; then, in file order, names
// each failure and leaves its subject out.
static std::vector<AnalysedSubject> load_all(const std::vector<DataFile> &files,
                                             LeftOut &left_out) {
    if (shows_progress(files.size()))
        fprintf(stderr, "torvex-analyse: reading %zu data files\n", files.size());
    // One slot per file, so each worker writes only its own slot and needs no lock. left_out is
    // only read during the parallel loop; it is added to in the pass after.
    std::vector<AnalysedSubject> loaded(files.size());
    std::vector<std::string> problems(files.size());
    std::atomic<size_t> done{0};
    std::mutex progress;
    size_t shown = 0;
    for_each_index(files.size(), MAX_THREADS, [&](size_t i) {
        // A file already left out is not loaded but still counts as done, so the progress count
        // reaches the total.
        if (!left_out.has(files[i].id)) {
            AnalysedSubject &s = loaded[i];
            s.subject.id = files[i].id;
            s.subject.data_path = files[i].path;
            problems[i] = load_analysed_subject(s);
        }
        // done can jump ahead when workers finish out of order. Under the lock, shown catches up
        // one step at a time, so every count from 1 to the total is shown once and in order. For
        // example, with shown at 1 and now at 3, this worker shows 2 and then 3.
        size_t now = ++done;
        std::lock_guard<std::mutex> lock(progress);
        for (; shown < now; ++shown)
            show_progress("read", "data files", shown + 1, files.size());
    });
    std::vector<AnalysedSubject> subjects;
    subjects.reserve(files.size());
    // A second, serial pass in file order means failure reasons and warnings come out in the same
    // order whatever the thread scheduling.
    for (size_t i = 0; i < files.size(); ++i) {
        if (left_out.has(files[i].id))
            continue;
        if (!problems[i].empty()) {
            left_out.add(problems[i], files[i].id);
            continue;
        }
        for (const std::string &warning : loaded[i].subject.warnings)
            fprintf(stderr, "%s\n", warning.c_str());
        subjects.push_back(std::move(loaded[i]));
    }
    return subjects;
}

// Draws the figures into DIR/plots. Returns false (the reason named) on a failure.
static bool draw_plots(const Options &options, const std::vector<AnalysedSubject> &subjects) {
    std::string error;
    std::string plots = options.out_dir + "/plots";
    if (!make_directories(plots, error)) {
        fprintf(stderr, "torvex-analyse: %s\n", error.c_str());
        return false;
    }
    // A failed group figure makes the result false but does not stop the subject figures. Each
    // figure that fails is named.
    bool ok = draw_group_trials_to_criterion(group_phases(subjects),
                                             plots + "/group_trials_to_criterion.png",
                                             plots + "/group_trials_to_criterion.svg");
    if (!ok)
        fprintf(stderr, "torvex-analyse: cannot draw %s/group_trials_to_criterion\n",
                plots.c_str());
    // With --no-subject-plots the loop condition is false from the start.
    for (size_t i = 0; options.subject_plots && i < subjects.size(); ++i) {
        std::string stem = plots + "/" + subjects[i].subject.id + "_learning";
        if (!draw_learning_curve(subjects[i].subject.id, plot_trials(subjects[i]), stem + ".png",
                                 stem + ".svg")) {
            fprintf(stderr, "torvex-analyse: cannot draw %s\n", stem.c_str());
            ok = false;
        }
    }
    return ok;
}

// Adds the report to `outputs`. Returns false (the reason in `error`) when its folder
// cannot be made or cairo cannot draw it.
static bool add_report(OutputSet &outputs, const Options &options,
                       const std::vector<AnalysedSubject> &subjects, const StudyRun &run,
                       std::string &error) {
    // A report path with no folder part, such as "study.pdf", gives an empty parent, so no folder
    // is made.
    std::string folder = fs::path(options.report).parent_path().string();
    if (!folder.empty() && !make_directories(folder, error))
        return false;
    std::string pdf;
    // The PDF is rendered into memory and only queued in outputs. It is written to disk by
    // commit_all in write_outputs.
    if (!report::render_pdf(build_report(subjects, run), pdf, error))
        return false;
    outputs.add_text(options.report, pdf);
    return true;
}

// The analysed subjects' groups from the groups file: the group names (sorted) and each
// subject's index among them. A subject is found by its identifier as typed, or in UTF-8
// (as participants.tsv writes it). Returns the empty text, or the subjects the file
// gives no group; names in the file that match no subject analysed are said on standard
// error (left out of the analysis, or with no data file at all).
static std::string assign_groups(const Options &options,
                                 const std::vector<AnalysedSubject> &subjects,
                                 const std::vector<std::string> &left_out,
                                 std::vector<std::string> &names, std::vector<int> &group_of) {
    // If the file names one subject twice, the later row's group wins.
    std::map<std::string, std::string> group_named;
    for (const GroupRow &row : options.groups)
        group_named[row.subject] = row.group;
    std::set<std::string> used, missing, groups;
    std::vector<std::string> subject_group;
    for (const AnalysedSubject &s : subjects) {
        auto it = group_named.find(s.subject.id);
        // Tried second: the identifier converted from Latin-1 to UTF-8.
        if (it == group_named.end())
            it = group_named.find(latin1_to_utf8(s.subject.id));
        if (it == group_named.end()) {
            missing.insert(s.subject.id);
            continue;
        }
        // Records the name as the file spells it, so the loop over rows below can compare against
        // row.subject.
        used.insert(it->first);
        groups.insert(it->second);
        subject_group.push_back(it->second);
    }
    // the groups of the subjects analysed, in the order of their names
    names.assign(groups.begin(), groups.end());
    group_of.clear();
    for (const std::string &group : subject_group)
        group_of.push_back(
            static_cast<int>(std::lower_bound(names.begin(), names.end(), group) - names.begin()));
    std::vector<std::string> not_analysed, unknown;
    // Rows that matched no analysed subject are split by whether that subject was left out. Both
    // lists are only warnings and do not stop the run.
    const std::set<std::string> out(left_out.begin(), left_out.end());
    for (const GroupRow &row : options.groups)
        if (!used.count(row.subject))
            (out.count(row.subject) ? not_analysed : unknown).push_back(row.subject);
    // Joins identifiers with ", ", e.g. "s01, s02".
    auto listed = [](const auto &ids) {
        std::string text;
        for (const std::string &id : ids)
            text += (text.empty() ? "" : ", ") + id;
        return text;
    };
    if (!not_analysed.empty())
        fprintf(stderr, "torvex-analyse: %s names subjects left out of the analysis: %s\n",
                options.groups_path.c_str(), listed(not_analysed).c_str());
    if (!unknown.empty())
        fprintf(stderr, "torvex-analyse: %s names subjects with no data file here: %s\n",
                options.groups_path.c_str(), listed(unknown).c_str());
    if (missing.empty())
        return "";
    // A subject without a group stops the run: the caller prints this text and returns 1 before
    // any fitting.
    return options.groups_path + " gives no group for " +
           (missing.size() == 1 ? "subject " : "subjects ") + listed(missing) +
           ": every subject analysed needs one";
}

// Says the group fit's notes on standard error, model by model. It warns about a fit that ran
// (fitted > 0) but did not converge, lists by name the parameters whose spread sits at its floor
// in each prior, and gives the count of subjects without a usable Hessian.
void say_group_fit_notes(const models::StudyGroupFit &study) {
    for (const models::GroupModelFit &fit : study.fits) {
        const models::ModelTraits &traits = models::model_traits(fit.kind);
        if (fit.fitted > 0 && !fit.converged)
            fprintf(stderr,
                    "torvex-analyse: the group fit of %s did not settle in %d iterations: its "
                    "group estimates and iBIC are a first look (model_priors.tsv converged 0)\n",
                    traits.name, fit.iterations);
        // There is one prior per group, and prior g is named by study.groups[g]. When groups is
        // empty there is a single prior and no group name is added.
        for (size_t g = 0; g < fit.priors.size(); ++g) {
            std::string floored;
            int count = 0;
            for (size_t p = 0; p < traits.parameters.size(); ++p)
                if (fit.priors[g].at_floor[p]) {
                    floored +=
                        (floored.empty() ? "" : ", ") + std::string(traits.parameters[p].name);
                    ++count;
                }
            if (count > 0)
                fprintf(stderr,
                        "torvex-analyse: the group fit of %s%s holds the spread of %s at its "
                        "floor: the subjects do not differ in %s by more than their data can "
                        "tell (model_priors.tsv at_floor 1)\n",
                        traits.name,
                        study.groups.empty() ? "" : (" in group " + study.groups[g]).c_str(),
                        floored.c_str(), count == 1 ? "it" : "them");
        }
        if (fit.hessian_failures > 0)
            fprintf(stderr,
                    "torvex-analyse: the group fit of %s: %ld %s posterior does not curve down "
                    "at the estimate: no standard errors (models.tsv hessian_positive 0)\n",
                    traits.name, fit.hessian_failures,
                    fit.hessian_failures == 1 ? "subject's" : "subjects'");
    }
}

// Fits the shipped learning models to every subject (on every core; the result does not
// depend on their number), for the tables, the BIDS derivative and the report, with each
// subject's press probability under its best model; progress shown for many subjects.
// With `group_fit`, the models fitted to the study as a whole too, subject i in group
// group_of[i] of `groups` (both empty: one prior for all).
static StudyModels fit_study(const std::vector<AnalysedSubject> &subjects, bool group_fit,
                             const std::vector<std::string> &groups,
                             const std::vector<int> &group_of) {
    StudyModels study;
    // Built in subjects order, so fits[i] and predicted[i] belong to subjects[i].
    std::vector<std::vector<models::ModelTrial>> trials;
    for (const AnalysedSubject &s : subjects)
        trials.push_back(model_trials(s.subject));
    study.kinds = models::shipped_models();
    models::FitOptions options;
    if (shows_progress(trials.size()))
        fprintf(stderr, "torvex-analyse: fitting %zu learning models to %zu subjects\n",
                study.kinds.size(), trials.size());
    options.progress = [](size_t done, size_t total) {
        show_progress("fitted", "subjects", done, total);
    };
    study.fits = models::fit_subjects(trials, study.kinds, options);
    for (size_t i = 0; i < trials.size(); ++i) {
        const models::SubjectFits &fits = study.fits[i];
        // A subject with no best model (best < 0) gets an empty vector, which keeps predicted
        // aligned with subjects.
        study.predicted.push_back(
            fits.best < 0
                ? std::vector<double>{}
                : models::press_probabilities(fits.fits[fits.best].kind,
                                              fits.fits[fits.best].parameters.data(), trials[i]));
    }
    if (!group_fit)
        return study;
    // Decided once, so the group fit's per-model lines appear only when progress is shown for this
    // many subjects.
    const bool shown = shows_progress(trials.size());
    if (shown)
        fprintf(stderr, "torvex-analyse: fitting %zu learning models to the study as a whole\n",
                study.kinds.size());
    models::GroupFitOptions group_options;
    // With groups and group_of both empty there is one prior for the whole study.
    study.group = models::fit_study_groups(
        trials, study.kinds, groups, group_of, group_options, [&](size_t done, size_t total) {
            if (shown)
                fprintf(stderr, "torvex-analyse: group fit of %zu of %zu models done\n", done,
                        total);
        });
    say_group_fit_notes(*study.group);
    return study;
}

// Makes every folder the run writes into and checks that each takes files, before the
// subjects are read and fitted, so that an output that cannot be written is found
// before the long work. Returns the empty text or what is wrong.
static std::string check_output_folders(const Options &options) {
    std::vector<std::string> folders;
    // The report's folder is "." when its path has no folder part. The derivatives folder is
    // checked only when both --bids and --models are given.
    if (!options.out_dir.empty())
        folders.insert(folders.end(), {options.out_dir, options.out_dir + "/plots"});
    if (!options.bids_dir.empty())
        folders.push_back(options.bids_dir);
    if (!options.bids_dir.empty() && options.models)
        folders.push_back(options.bids_dir + "/derivatives/torvex");
    if (!options.report.empty()) {
        const std::string folder = fs::path(options.report).parent_path().string();
        folders.push_back(folder.empty() ? "." : folder);
    }
    std::string error;
    for (const std::string &folder : folders)
        if (!check_writable_folder(folder, error))
            return error;
    // A folder already sitting at the report's path would make the final write fail after all the
    // work, so it is refused here.
    if (!options.report.empty() && fs::is_directory(options.report))
        return "cannot write " + options.report + ": a folder is there";
    return "";
}

// Writes the tables, the BIDS dataset and the report asked for, all or none. Returns
// false on a failure.
static bool write_outputs(const Options &options, const std::vector<AnalysedSubject> &subjects,
                          const StudyRun &run, const EegStudy *eeg) {
    std::string error;
    // Every file is queued in outputs and written only by commit_all at the end. A failure at any
    // earlier step leaves the disk untouched.
    OutputSet outputs;
    bool ok = true;
    std::vector<std::string> ids;
    for (const AnalysedSubject &s : subjects)
        ids.push_back(s.subject.id);
    if (!options.out_dir.empty()) {
        // A failure here keeps its reason in error. Every step after it, including the && chain
        // below, is skipped, so the run ends at the message.
        ok = make_directories(options.out_dir, error);
        if (ok)
            write_tables(outputs, options.out_dir, subjects);
        if (ok && run.models) {
            // Null unless --group-fit was given.
            const models::StudyGroupFit *group = run.models->group ? &*run.models->group : nullptr;
            write_model_tables(outputs, options.out_dir, ids, run.models->kinds, run.models->fits,
                               group);
            std::vector<TrialsOfSubject> trials;
            for (const AnalysedSubject &s : subjects)
                trials.push_back({s.subject.id, &s.subject.trials});
            write_model_trials_table(outputs, options.out_dir, trials, run.models->kinds,
                                     run.models->fits, group);
        }
        if (ok && eeg)
            write_eeg_tables(outputs, options.out_dir, subjects, *eeg);
    }
    // The BIDS-EEG part and its README text are added only when at least one recording was
    // matched.
    const bool bids_eeg = eeg && !eeg->matched.empty();
    // Each step runs only if all steps before it succeeded, so error holds the first failure.
    ok = ok && (options.bids_dir.empty() || write_bids(outputs, options.bids_dir, subjects, error,
                                                       bids_eeg ? BIDS_EEG_README : ""));
    ok = ok && (options.bids_dir.empty() || !bids_eeg ||
                write_bids_eeg(outputs, options.bids_dir, subjects, *eeg, options.line_frequency_hz,
                               error));
    ok = ok && (options.bids_dir.empty() || !run.models ||
                write_bids_models(outputs, options.bids_dir, subjects, run.models->kinds,
                                  run.models->fits,
                                  run.models->group ? &*run.models->group : nullptr, error));
    ok = ok && (options.report.empty() || add_report(outputs, options, subjects, run, error));
    ok = ok && outputs.commit_all(error);
    if (!ok)
        fprintf(stderr, "torvex-analyse: %s; nothing was written\n", error.c_str());
    return ok;
}

// The closing line on standard output: what was written where.
static void say_written(const Options &options, size_t subjects, const EegStudy *eeg) {
    // Built from the options asked for, in a fixed order.
    std::string what;
    if (!options.out_dir.empty())
        what = options.out_dir + "/trials.tsv, " + options.out_dir + "/phases.tsv, " +
               options.out_dir + "/subjects.tsv, plots in " + options.out_dir + "/plots";
    if (options.models)
        what += ", " + options.out_dir + "/models.tsv, " + options.out_dir +
                "/model_comparison.tsv, " + options.out_dir + "/model_trials.tsv";
    if (options.group_fit)
        what += ", " + options.out_dir + "/model_priors.tsv";
    if (!options.groups_path.empty())
        what += ", " + options.out_dir + "/model_groups.tsv";
    if (!options.eeg.empty() && !options.out_dir.empty())
        what += ", " + options.out_dir + "/eeg_sync.tsv, " + options.out_dir + "/eeg_markers.tsv";
    if (!options.bids_dir.empty())
        what += (what.empty() ? "" : ", ") + std::string("BIDS dataset in ") + options.bids_dir +
                (options.models ? " (the models in derivatives/torvex)" : "");
    if (eeg)
        what += "; " + std::to_string(eeg->matched.size()) + " of " + std::to_string(eeg->found) +
                " EEG recordings matched";
    if (!options.report.empty())
        what += (what.empty() ? "" : ", ") + std::string("report ") + options.report;
    printf("torvex-analyse: %zu subjects: %s\n", subjects, what.c_str());
}

// True when `argv` asks for the usage (--help or -h, before any "--").
static bool wants_help(int argc, char **argv) {
    // The scan stops at "--", so a later "--help" is left for parse_options, which takes it as a
    // data path.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

// Runs the whole analysis and returns the process's exit status: 0 on success, 2 for a command
// line that was not accepted, and 1 otherwise. The order matters: the command line and inputs are
// checked and the output folders tested before any subject is read. Subjects are then loaded,
// weeded and sorted, and only then grouped, fitted, matched to EEG and written.
int run_analyse(int argc, char **argv) {
    // the recovery has its own usage, --help included
    if (wants_recovery(argc, argv))
        return run_recovery_command(argc, argv);
    if (wants_help(argc, argv)) {
        fputs(USAGE, stdout);
        return 0;
    }
    Options options;
    std::string problem = parse_options(argc, argv, options);
    // An unknown option makes problem non-empty, so "--version --bogus" gives a usage error
    // instead of the version.
    if (problem.empty() && options.version) {
        printf("torvex-analyse %s\n", TORVEX_VERSION);
        return 0;
    }
    std::vector<DataFile> files;
    StudyRun run;
    if (problem.empty())
        problem = gather_data_files(options.data, files, run.inputs);
    std::vector<std::string> recordings;
    if (problem.empty() && !options.eeg.empty())
        problem = gather_recordings(options.eeg, options.bids_dir, recordings);
    if (!problem.empty())
        return usage_error(problem);
    problem = check_output_folders(options);
    if (!problem.empty()) {
        fprintf(stderr, "torvex-analyse: %s; nothing was written\n", problem.c_str());
        return 1;
    }
    LeftOut left_out;
    // Duplicates are found before loading, so none of their files is read.
    refuse_duplicates(files, left_out);
    std::vector<AnalysedSubject> subjects = load_all(files, left_out);
    if (!options.bids_dir.empty())
        refuse_label_clashes(subjects, left_out);
    // load_all has already dropped subjects left out before it ran. This removes the ones
    // refuse_label_clashes left out, which may include a label's first owner that had been kept.
    subjects.erase(
        std::remove_if(subjects.begin(), subjects.end(),
                       [&](const AnalysedSubject &s) { return left_out.has(s.subject.id); }),
        subjects.end());
    // Sorted by identifier, so tables, fits and figures follow identifier order instead of the
    // order the files were found or loaded.
    std::sort(subjects.begin(), subjects.end(),
              [](const AnalysedSubject &a, const AnalysedSubject &b) {
                  return a.subject.id < b.subject.id;
              });
    run.left_out = left_out.reasons;
    // Comes from a set, so the identifiers are sorted.
    run.left_out_ids.assign(left_out.ids.begin(), left_out.ids.end());
    run.all_subject_pages = options.all_subject_pages;
    run.created = options.created;
    std::vector<std::string> group_names;
    std::vector<int> group_of;
    if (!options.groups_path.empty()) {
        problem = assign_groups(options, subjects, run.left_out_ids, group_names, group_of);
        if (!problem.empty()) {
            fprintf(stderr, "torvex-analyse: %s; nothing was written\n", problem.c_str());
            return 1;
        }
    }
    // Fitted after the sort, so each fit's index is the subject's index in the sorted list.
    if (options.models)
        run.models = fit_study(subjects, options.group_fit, group_names, group_of);
    std::optional<EegStudy> eeg;
    if (!options.eeg.empty())
        eeg = match_recordings(recordings, subjects, options.photodiode);
    run.eeg = eeg ? &*eeg : nullptr;
    // Plots are drawn straight to disk, not through the output set, and only after the outputs
    // were committed. A failed plot leaves the tables written but still makes the status 1.
    bool written = write_outputs(options, subjects, run, run.eeg) &&
                   (options.out_dir.empty() || draw_plots(options, subjects));
    if (!left_out.ids.empty()) {
        std::string names;
        for (const std::string &id : left_out.ids)
            names += (names.empty() ? "" : ", ") + id;
        fprintf(stderr, "torvex-analyse: left out of every table: %s\n", names.c_str());
    }
    if (eeg && !eeg->left_out.empty())
        fprintf(stderr, "torvex-analyse: %zu EEG recordings left out (their reasons above)\n",
                eeg->left_out.size());
    if (written)
        say_written(options, subjects.size(), run.eeg);
    // Returns 1 when writing failed, any subject was left out or any EEG recording was left out,
    // and 0 otherwise.
    return !written || !left_out.ids.empty() || (eeg && !eeg->left_out.empty()) ? 1 : 0;
}
