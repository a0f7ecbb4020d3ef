// Writing the BIDS dataset: dataset_description.json, README, participants.tsv/.json
// and each subject's behavioural file with its sidecar (the response windows in
// milliseconds where the configuration is known), and the events file beside it where one
// was read; the models' derivative.
#include "analyse/bids/bids_dataset.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "analyse/measures/response_windows.h"
#include "analyse/output/text_utf8.h"
#include "analyse/tables/column_docs.h"
#include "analyse/tables/model_tables.h"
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

// The derivative holding the learning models fitted to the raw dataset's subjects.
static const char MODELS_DESCRIPTION[] = R"({
  "Name": "torvex learning models",
  "BIDSVersion": "1.8.0",
  "DatasetType": "derivative",
  "GeneratedBy": [
    {
      "Name": "torvex-analyse",
      "Version": ")" TORVEX_VERSION R"(",
      "Description": "Learning models fitted to every subject by maximum likelihood and compared by BIC"
    }
  ]
}
)";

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

// Copies the subject's events file (the rows the analysis took) into the BIDS folder with
// a sidecar: the columns described (the trigger columns too where the file has them),
// then the run's anchors from the program's sidecar (its trigger port, pulse and codes
// among them) under StimulusPresentation (BIDS takes every other key of an events sidecar for a
// column). Returns false (the reason in `error`) when the events file can no longer be
// read.
static bool write_bids_events(OutputSet &outputs, const std::string &stem,
                              const SubjectEvents &events, std::string &error) {
    std::string content;
    if (!read_whole_file(events.tsv_path, content)) {
        error = "cannot read " + events.tsv_path;
        return false;
    }
    content.resize(std::min(content.size(), events.kept_bytes));
    if (content.empty() || content.back() != '\n')
        content += '\n';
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

bool write_bids_models(OutputSet &outputs, const std::string &bids_dir,
                       const std::vector<std::string> &subject_ids,
                       const std::vector<models::ModelKind> &kinds,
                       const std::vector<models::SubjectFits> &fits, std::string &error) {
    const std::string folder = bids_dir + "/derivatives/torvex";
    if (!make_directories(folder, error))
        return false;
    outputs.add_text(folder + "/dataset_description.json", MODELS_DESCRIPTION);
    // identifiers in UTF-8, as participants.tsv has them, so that the rows join
    std::vector<std::string> utf8_ids;
    for (const std::string &id : subject_ids)
        utf8_ids.push_back(latin1_to_utf8(id));
    write_model_tables(outputs, folder, utf8_ids, kinds, fits);
    return true;
}
