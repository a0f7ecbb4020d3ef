// Writing the BIDS dataset: dataset_description.json, README, participants.tsv/.json
// and each subject's behavioural file with its sidecar (the response windows in
// milliseconds where the configuration is known), and the events file beside it where one
// was read; the models' derivative.
#include "analyse/bids/bids_dataset.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "analyse/input/tsv_line.h"
#include "analyse/measures/response_windows.h"
#include "analyse/output/text_utf8.h"
#include "analyse/tables/column_docs.h"
#include "analyse/tables/model_tables.h"
#include "analyse/tables/model_values.h"
#include "design/trigger_config.h"
#include "recording/events_columns.h"
#include "recording/trial_data_reader.h"

std::string bids_label(const std::string &id) {
    std::string label;
    for (char c : id)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            label += c;
    return label;
}

static const char DATASET_DESCRIPTION[] = R"({
  "Name": "torvex go/no-go reversal learning",
  "BIDSVersion": "1.8.0",
  "DatasetType": "raw",
  "GeneratedBy": [
    {
      "Name": "torvex-analyse",
      "Description": "Trial data files of torvex converted to BIDS behavioural files"
    }
  ]
}
)";

// The description of the derivative holding the learning models fitted to the raw
// dataset's subjects; `group`: the group fit too.
static std::string models_description(bool group) {
    nlohmann::ordered_json json = {{"Name", "torvex learning models"},
                                   {"BIDSVersion", "1.8.0"},
                                   {"DatasetType", "derivative"}};
    std::string description =
        "Learning models fitted to every subject by maximum likelihood and compared by BIC";
    if (group)
        description += "; and to the study as a whole by expectation-maximisation with a "
                       "Gaussian prior fitted to each group, compared by integrated BIC, with "
                       "each trial's model values";
    json["GeneratedBy"] = nlohmann::ordered_json::array(
        {{{"Name", "torvex-analyse"}, {"Version", TORVEX_VERSION}, {"Description", description}}});
    return json.dump(2) + "\n";
}

static const char BIDS_README[] =
    "Go/no-go reversal learning recorded with torvex.\n\n"
    "Each subject saw a fixation cross and then one of six pictures per trial and either\n"
    "pressed the space bar within a response window or withheld. Phases: practice, a\n"
    "first learning phase, reversal phases (the two pictures of the phase before swap\n"
    "roles), practice extinction and extinction. A phase ended when the subject met the\n"
    "learning criterion. sub-<label>/beh/ holds one row per trial in the order they ran;\n"
    "the sidecars describe every column. Where the session's events file was kept,\n"
    "sub-<label>/beh/ also holds the run's events: every frame change and key press with\n"
    "its onset in seconds since the run's first frame, and in the sidecar that frame's\n"
    "clock times, the display's refresh and the configuration in force. Labels are the\n"
    "identifiers' letters and digits; participants.tsv gives each identifier as typed.\n";

static const char BEH_TOP[] = R"({"TaskName": "reversal",
  "TaskDescription": "Go/no-go reversal learning: press the space bar for the go picture of the phase, withhold for the no-go picture; the pictures swap roles at each reversal."})";

// One row of a subject's BIDS behavioural file; `window` the response_window cell.
static void write_beh_row(OutputFile &out, const Trial &t, const TrialMeaning &m, const char *label,
                          const std::string &window) {
    out.number(m.phase_index + 1).tab().text(label).tab().number(m.trial_in_phase).tab();
    out.number(t.stimulus).tab().text(window).tab().number(m.expected_response).tab();
    out.number(t.responded).tab().number(t.correct ? 1 : 0).tab().number(t.score).tab();
    if (t.responded) {
        char seconds[32];
        snprintf(seconds, sizeof seconds, "%.3f", t.response_time_ms / 1000.0);
        out.text(seconds);
    } else {
        out.text("n/a");
    }
    out.tab().text(error_type_text(m.error_type)).tab();
    out.text(reversal_error_text(m.reversal_error)).end_row();
}

// The response_window cell of trial `i`: seconds to the millisecond from the
// configuration, n/a where its window cannot be told; DUR's whole seconds without one.
static std::string window_cell(const TrialWindows &windows, const Trial &t, size_t i) {
    if (windows.source == WindowSource::dur)
        return std::to_string(t.duration_s);
    if (!windows.ms[i])
        return "n/a";
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%.3f", *windows.ms[i] / 1000.0);
    return seconds;
}

// The behavioural sidecar of a subject: the columns, response_window said as its windows
// came (from the configuration in force, or DUR's whole seconds only).
static std::string beh_sidecar(const TrialWindows &windows) {
    std::vector<ColumnDoc> columns = BIDS_BEH_COLUMNS;
    char text[480];
    if (windows.source == WindowSource::dur) {
        snprintf(text, sizeof text,
                 "The response window in whole seconds, the fraction dropped (the data file's "
                 "DUR): no events file gives this subject's configuration, so a window of 800 "
                 "ms shows as 0.");
    } else {
        const bool unknown = std::any_of(windows.ms.begin(), windows.ms.end(),
                                         [](const std::optional<int> &ms) { return !ms; });
        snprintf(text, sizeof text,
                 "The response window in seconds, from the configuration in force in the session "
                 "(its events file's sidecar: TrialDuration1 %d ms, TrialDuration2 %d ms): each "
                 "trial's is the one whose whole seconds are its DUR%s",
                 windows.window_1_ms, windows.window_2_ms,
                 unknown ? "; n/a where the trial's DUR and RT fit both windows (or neither)."
                         : ".");
    }
    for (ColumnDoc &column : columns)
        if (std::string(column.name) == "response_window")
            column.description = text;
    return sidecar_json(columns, BEH_TOP);
}

// The level of trigger code `code` sent for `event` (a name of the sidecar's
// TriggerCodes): the event and what it marks.
static std::string trigger_level(const std::string &event) {
    for (const TriggerEventInfo &info : TRIGGER_EVENTS)
        if (event == info.name)
            return event + ": " + info.meaning;
    return event;
}

nlohmann::ordered_json trigger_code_levels(const SubjectEvents &events) {
    nlohmann::ordered_json levels = nlohmann::ordered_json::object();
    for (const auto &[code, event] : events.triggers.codes)
        levels[std::to_string(code)] = trigger_level(event);
    return levels;
}

nlohmann::ordered_json stimulus_presentation(const SubjectEvents &events) {
    nlohmann::ordered_json presentation = {{"SoftwareName", "torvex"}};
    if (!events.anchors_json.empty()) {
        nlohmann::ordered_json anchors = nlohmann::ordered_json::parse(events.anchors_json);
        for (auto it = anchors.begin(); it != anchors.end(); ++it)
            presentation[it.key()] = it.value();
    }
    return presentation;
}

// The columns of the events sidecar: with the trigger columns where the events file has
// them, value's levels each code the sidecar's TriggerCodes gives with its event.
static nlohmann::ordered_json events_columns_json(const SubjectEvents &events) {
    nlohmann::ordered_json json = sidecar_object(events_columns_with(events.triggers.recorded));
    if (events.triggers.recorded && !events.triggers.codes.empty())
        json["value"]["Levels"] = trigger_code_levels(events);
    return json;
}

// The rows of the events file the analysis took, each line ended. Returns false (the
// reason in `error`) when it can no longer be read.
static bool events_content(const SubjectEvents &events, std::string &content, std::string &error) {
    if (!read_whole_file(events.tsv_path, content)) {
        error = "cannot read " + events.tsv_path;
        return false;
    }
    content.resize(std::min(content.size(), events.kept_bytes));
    if (content.empty() || content.back() != '\n')
        content += '\n';
    return true;
}

// Copies the subject's events file (the rows the analysis took) into the BIDS folder with
// a sidecar: the columns described (the trigger columns too where the file has them),
// then the run's anchors from the program's sidecar (its trigger port, pulse and codes
// among them) under StimulusPresentation (BIDS takes every other key of an events sidecar for a
// column). Returns false (the reason in `error`) when the events file can no longer be
// read.
static bool write_bids_events(OutputSet &outputs, const std::string &stem,
                              const SubjectEvents &events, std::string &error) {
    std::string content;
    if (!events_content(events, content, error))
        return false;
    outputs.add_text(stem + ".tsv", content);
    nlohmann::ordered_json sidecar = events_columns_json(events);
    sidecar["StimulusPresentation"] = stimulus_presentation(events);
    outputs.add_text(stem + ".json", sidecar.dump(2) + "\n");
    return true;
}

bool write_bids(OutputSet &outputs, const std::string &bids_dir,
                const std::vector<AnalysedSubject> &subjects, std::string &error,
                const std::string &readme_more) {
    if (!make_directories(bids_dir, error))
        return false;
    outputs.add_text(bids_dir + "/dataset_description.json", DATASET_DESCRIPTION);
    outputs.add_text(bids_dir + "/README", BIDS_README + readme_more);
    outputs.add_text(bids_dir + "/participants.json", sidecar_json(BIDS_PARTICIPANTS_COLUMNS));
    OutputFile &participants = outputs.add(bids_dir + "/participants.tsv");
    participants.text(tsv_header(BIDS_PARTICIPANTS_COLUMNS));
    for (const AnalysedSubject &s : subjects) {
        std::string sub = "sub-" + s.bids_label;
        participants.text(sub).tab().text(latin1_to_utf8(s.subject.id)).end_row();
        std::string folder = bids_dir + "/" + sub + "/beh";
        if (!make_directories(folder, error))
            return false;
        if (s.events.present &&
            !write_bids_events(outputs, folder + "/" + sub + "_task-reversal_events", s.events,
                               error))
            return false;
        std::string stem = folder + "/" + sub + "_task-reversal_beh";
        const TrialWindows windows = trial_windows(s);
        outputs.add_text(stem + ".json", beh_sidecar(windows));
        OutputFile &beh = outputs.add(stem + ".tsv");
        beh.text(tsv_header(BIDS_BEH_COLUMNS));
        size_t phase = 0;
        for (size_t i = 0; i < s.subject.trials.size(); ++i) {
            while (s.measures.phases[phase].phase_index != s.measures.trials[i].phase_index)
                ++phase;
            write_beh_row(beh, s.subject.trials[i], s.measures.trials[i],
                          s.measures.phases[phase].label,
                          window_cell(windows, s.subject.trials[i], i));
        }
        if (!beh.finish(error))
            return false;
    }
    return true;
}

// `content` (an events file) with a prediction_error column: on each feedback row the
// prediction error of its trial (the trial column's k, errors[k - 1]), n/a elsewhere.
static std::string with_prediction_errors(const std::string &content,
                                          const std::vector<double> &errors) {
    std::string out;
    int event = -1, trial = -1;
    size_t start = 0;
    for (size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = content.substr(start, end - start);
        const std::vector<std::string> cells = tsv_line_cells(line);
        std::string cell = "n/a";
        if (start == 0) {
            for (size_t i = 0; i < cells.size(); ++i) {
                event = cells[i] == "event" ? static_cast<int>(i) : event;
                trial = cells[i] == "trial" ? static_cast<int>(i) : trial;
            }
            cell = EVENTS_PREDICTION_ERROR_COLUMN.name;
        } else if (event >= 0 && trial >= 0 && cells.size() > size_t(std::max(event, trial)) &&
                   cells[size_t(event)] == "feedback") {
            const long k = std::strtol(cells[size_t(trial)].c_str(), nullptr, 10);
            if (k >= 1 && static_cast<size_t>(k) <= errors.size())
                cell = model_figure(errors[static_cast<size_t>(k - 1)]);
        }
        out += line + "\t" + cell + "\n";
    }
    return out;
}

// The subject's events file in the derivative, its feedback rows with the best model's
// prediction error, and its sidecar naming the model. Returns false (the reason in
// `error`) when the events file can no longer be read.
static bool write_model_events(OutputSet &outputs, const std::string &folder,
                               const AnalysedSubject &s, const models::SubjectFits &fits,
                               const models::StudyGroupFit *group, size_t i, std::string &error) {
    std::string content;
    if (!events_content(s.events, content, error))
        return false;
    const BestModel best = best_model(fits, group, i);
    std::vector<double> errors;
    std::string named = "none: no trials fitted";
    if (!best.parameters.empty()) {
        for (const models::TrialValues &v :
             models::trial_values(best.kind, best.parameters.data(), model_trials(s.subject)))
            errors.push_back(v.prediction_error);
        named = std::string(models::model_traits(best.kind).name) + ", " + best.fit +
                (best.fit == "group" ? " fit: the model the integrated BIC prefers for the study, "
                                       "the subject's MAP under its group's prior"
                                     : " fit: the subject's least BIC, its maximum-likelihood "
                                       "estimates");
    }
    const std::string sub = "sub-" + s.bids_label;
    const std::string directory = folder + "/" + sub + "/beh";
    if (!make_directories(directory, error))
        return false;
    const std::string stem = directory + "/" + sub + "_task-reversal_desc-models_events";
    outputs.add_text(stem + ".tsv", with_prediction_errors(content, errors));
    std::vector<ColumnDoc> columns = events_columns_with(s.events.triggers.recorded);
    columns.push_back(EVENTS_PREDICTION_ERROR_COLUMN);
    nlohmann::ordered_json sidecar = sidecar_object(columns);
    sidecar["PredictionErrorModel"] = named;
    sidecar["Sources"] = {"bids::" + sub + "/beh/" + sub + "_task-reversal_events.tsv"};
    sidecar["StimulusPresentation"] = stimulus_presentation(s.events);
    outputs.add_text(stem + ".json", sidecar.dump(2) + "\n");
    return true;
}

bool write_bids_models(OutputSet &outputs, const std::string &bids_dir,
                       const std::vector<AnalysedSubject> &subjects,
                       const std::vector<models::ModelKind> &kinds,
                       const std::vector<models::SubjectFits> &fits,
                       const models::StudyGroupFit *group, std::string &error) {
    const std::string folder = bids_dir + "/derivatives/torvex";
    if (!make_directories(folder, error))
        return false;
    outputs.add_text(folder + "/dataset_description.json", models_description(group != nullptr));
    // identifiers in UTF-8, as participants.tsv has them, so that the rows join
    std::vector<std::string> utf8_ids;
    std::vector<TrialsOfSubject> trials;
    for (const AnalysedSubject &s : subjects) {
        utf8_ids.push_back(latin1_to_utf8(s.subject.id));
        trials.push_back({utf8_ids.back(), &s.subject.trials});
    }
    write_model_tables(outputs, folder, utf8_ids, kinds, fits, group);
    write_model_trials_table(outputs, folder, trials, kinds, fits, group);
    for (size_t i = 0; i < subjects.size(); ++i)
        if (subjects[i].events.present &&
            !write_model_events(outputs, folder, subjects[i], fits[i], group, i, error))
            return false;
    return true;
}
