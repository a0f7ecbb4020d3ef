// Writing the BIDS-EEG files: the recording's files copied under their BIDS names (the
// data streamed byte for byte, BrainVision's two text files line by line with their
// file names replaced), the sidecar, the channels, the events through the clocks' line
// with their sidecar, and each subject's scans table.
#include "analyse/bids/bids_eeg.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "analyse/bids/bids_dataset.h"
#include "analyse/tables/column_docs.h"
#include "analyse/tables/eeg_tables.h"
#include "recording/events_columns.h"

// Begins with a newline so that it opens a paragraph of its own when it follows other README text;
// it describes the sub-<label>/eeg/ folders that write_bids_eeg fills.
const char BIDS_EEG_README[] =
    "\nsub-<label>/eeg/ holds the EEG recorded during the session, as the amplifier's "
    "software wrote it\n(the data byte for byte; a BrainVision header and marker file name "
    "their files by their new\nnames). Its events are every row of torvex's events file "
    "that falls inside the recording, each\nonset taken into the recording's time through "
    "the line fitted from torvex's trigger codes to\nthe recording's markers (an offset and "
    "the drift of the amplifier's clock); the marker column\nsays whether the recording "
    "shows the row's code. A session recorded in several files has a\nrun-<index> for each, "
    "in time order.\n";

namespace {

// Goes into every EEG file's name as task-reversal and into the sidecar's TaskName, so it matches
// the task-reversal in the behavioural and events files' names.
const char TASK[] = "reversal";
const char TASK_DESCRIPTION[] =
    "Go/no-go reversal learning: press the space bar for the go picture of the phase, withhold "
    "for the no-go picture; the pictures swap roles at each reversal.";
// Written as the description in channels.tsv for the channel the recording names as its
// photodiode.
const char PHOTODIODE_DESCRIPTION[] =
    "Photodiode on torvex's trigger patch: white on the frames that send a trigger code, "
    "black on the others.";

// Channel names that give a type other than EEG, looked for anywhere in the upper-case
// name ("HEOG", "EOGL", "LEOG", "EKG1"), in this order. Every EOG channel is EOG (not
// HEOG or VEOG), so that EOGChannelCount counts them all.
//  word    type
const std::pair<const char *, const char *> NAMED_TYPES[] = {
    {"EOG", "EOG"},
    {"ECG", "ECG"},
    {"EKG", "ECG"},
    {"EMG", "EMG"},
};

// The events file's columns by their place in a row.
enum Column {
    // The places are fixed: onset 0, duration 1, event 2, trial 3, then response_time at 10, value
    // 11, trigger_onset 12, trigger 13, and C_COUNT 14.
    C_ONSET,
    C_DURATION,
    C_EVENT,
    C_TRIAL,
    // Columns 4 to 9 lie between trial and response_time and are copied as one run by
    // write_events, so only the two ends of that run need names.
    C_RESPONSE_TIME = 10,
    C_VALUE,
    C_TRIGGER_ONSET,
    C_TRIGGER,
    C_COUNT
};

// Always returns at least one cell: "a\tb\t" gives "a", "b" and an empty last cell, and an empty
// text gives one empty cell.
std::vector<std::string> split_tabs(const std::string &text) {
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t tab; (tab = text.find('\t', start)) != std::string::npos; start = tab + 1)
        cells.push_back(text.substr(start, tab - start));
    cells.push_back(text.substr(start));
    return cells;
}

// The events sidecar's and table's columns in order: BIDS's onset, duration, sample and
// trial_type, value, torvex's own columns from trial on, then torvex_onset, marker and
// photodiode_latency_ms.
std::vector<ColumnDoc> eeg_events_columns() {
    // The order built here must match the cells write_events puts in each row, so a column added
    // here needs its cell there too.
    const std::vector<ColumnDoc> &bids = BIDS_EEG_EVENTS_COLUMNS;
    std::vector<ColumnDoc> columns(bids.begin(), bids.begin() + 4);
    // trial_type carries torvex's event names, so it takes the levels documented for the event
    // column.
    columns[3].levels = EVENTS_COLUMNS[C_EVENT].levels;
    columns.push_back(EVENTS_TRIGGER_COLUMNS[0]);
    columns.insert(columns.end(), EVENTS_COLUMNS.begin() + C_TRIAL, EVENTS_COLUMNS.end());
    columns.insert(columns.end(), EVENTS_TRIGGER_COLUMNS.begin() + 1, EVENTS_TRIGGER_COLUMNS.end());
    for (ColumnDoc &column : columns)
        if (std::string(column.name) == "trigger_onset")
            column.description = "When the code's byte was written to the trigger port, on "
                                 "torvex's clock (torvex_onset's: seconds since the run's first "
                                 "frame), not on onset's; n/a where no code was due or the "
                                 "write failed.";
    // The BIDS columns after the first four (torvex_onset, marker, photodiode_latency_ms) close
    // the list, in the order write_events ends each row.
    columns.insert(columns.end(), bids.begin() + 4, bids.end());
    return columns;
}

// The label of a file of `rec`: sub-<label>_task-reversal[_run-<index>]_eeg.
std::string file_stem(const std::string &label, const EegRecording &rec) {
    // Run 0 adds no run entity: label "P07" with run 2 gives sub-P07_task-reversal_run-2_eeg, and
    // with run 0 gives sub-P07_task-reversal_eeg.
    return "sub-" + label + "_task-" + TASK +
           (rec.run > 0 ? "_run-" + std::to_string(rec.run) : std::string()) + "_eeg";
}

// The bytes the data file of `recording` holds.
int64_t data_bytes(const eeg::Recording &recording) {
    // The header's bytes plus the whole records: start 256, record_bytes 1024 and 600 records give
    // 614656 bytes, the length handed to copy_of.
    const eeg::DataLayout &layout = recording.layout;
    return layout.start + layout.record_bytes * layout.records;
}

// The recording's files under `stem` (a path without extension): a BrainVision
// recording's three, or the one EDF/BDF file. Returns the header's name in the folder, or
// "" with the reason in `error`.
std::string copy_recording(OutputSet &outputs, const std::string &folder, const std::string &name,
                           const eeg::Recording &recording, std::string &error) {
    const std::string stem = folder + "/" + name;
    // EDF and BDF keep header and data in one file, so a single copy under the stem with the
    // format's extension is enough.
    if (recording.format != eeg::Format::brainvision) {
        const std::string ext = recording.format == eeg::Format::bdf ? ".bdf" : ".edf";
        outputs.add(stem + ext).copy_of(recording.layout.path, data_bytes(recording));
        return name + ext;
    }
    // The header's DataFile and MarkerFile lines in [Common Infos] are rewritten to the new names;
    // both are required, so their absence is reported as an error.
    error = copy_renamed(recording.files[0],
                         {{"datafile", "DataFile", name + ".eeg", true},
                          {"markerfile", "MarkerFile", name + ".vmrk", true}},
                         outputs.add(stem + ".vhdr"));
    if (error.empty()) // the marker file's DataFile line is optional
        error = copy_renamed(recording.files[1], {{"datafile", "DataFile", name + ".eeg", false}},
                             outputs.add(stem + ".vmrk"));
    if (!error.empty())
        return "";
    // The data file is added only after both text files were rewritten without error. The returned
    // name is the file listed in the scans table.
    outputs.add(stem + ".eeg").copy_of(recording.layout.path, data_bytes(recording));
    return name + ".vhdr";
}

// The BIDS type of channel `c` of `rec`.
const char *type_of(const EegRecording &rec, size_t c) {
    // The status channel takes precedence, then the photodiode channel, then the channel's name; a
    // negative photodiode index matches no channel.
    const eeg::Channel &channel = rec.recording.channels[c];
    if (channel.kind == eeg::ChannelKind::status)
        return "TRIG";
    if (rec.photodiode.channel == static_cast<long>(c))
        return "MISC";
    return channel_type(channel.name);
}

// One row per channel in the recording's order: name, type, units (n/a when the unit is empty and
// for the status channel), and a description only for the status and photodiode channels.
void write_channels(OutputSet &outputs, const std::string &stem, const EegRecording &rec) {
    OutputFile &out = outputs.add(stem + "_channels.tsv");
    out.text(tsv_header(BIDS_CHANNELS_COLUMNS));
    for (size_t c = 0; c < rec.recording.channels.size(); ++c) {
        const eeg::Channel &channel = rec.recording.channels[c];
        const bool status = channel.kind == eeg::ChannelKind::status;
        const bool pd = !status && rec.photodiode.channel == static_cast<long>(c);
        out.text(tsv_cell(channel.name)).tab().text(type_of(rec, c));
        out.tab().text(channel.unit.empty() || status ? "n/a" : tsv_cell(channel.unit)).tab();
        out.text(status ? "BioSemi's Status: trigger lines (bits 0-15) and the amplifier's flags"
                 : pd   ? PHOTODIODE_DESCRIPTION
                        : "n/a");
        out.end_row();
    }
}

// The recording's sidecar: the required keys, its channels counted by type, its length.
std::string eeg_sidecar(const EegRecording &rec, double line_frequency_hz) {
    // EEGReference comes from the first EEG channel's reference, and a later EEG channel with a
    // different one makes it n/a: Cz, Cz, Cz gives "Cz", while Cz, Cz, FCz gives n/a.
    const eeg::Recording &r = rec.recording;
    std::map<std::string, int> counts;
    std::string reference;
    bool one_reference = true;
    for (size_t c = 0; c < r.channels.size(); ++c) {
        const std::string type = type_of(rec, c);
        ++counts[type];
        if (type == "EEG") {
            if (reference.empty() && one_reference)
                reference = r.channels[c].reference;
            one_reference = one_reference && r.channels[c].reference == reference;
        }
    }
    nlohmann::ordered_json json;
    json["TaskName"] = TASK;
    json["TaskDescription"] = TASK_DESCRIPTION;
    json["EEGReference"] = one_reference && !reference.empty() ? reference : "n/a";
    json["SamplingFrequency"] = r.sampling_frequency;
    // A line frequency that is not finite, such as NaN, is written as "n/a" rather than as a
    // number.
    if (std::isfinite(line_frequency_hz))
        json["PowerLineFrequency"] = line_frequency_hz;
    else
        json["PowerLineFrequency"] = "n/a";
    json["SoftwareFilters"] = "n/a";
    // Every count key is written, even with a count of zero, because counts[type] inserts 0 for a
    // type no channel has.
    for (const auto &[type, key] : {std::pair{"EEG", "EEGChannelCount"},
                                    {"EOG", "EOGChannelCount"},
                                    {"ECG", "ECGChannelCount"},
                                    {"EMG", "EMGChannelCount"},
                                    {"MISC", "MiscChannelCount"},
                                    {"TRIG", "TriggerChannelCount"}})
        json[key] = counts[type];
    // Samples divided by the rate: 1536000 samples at 512 Hz give 3000 s.
    json["RecordingDuration"] = static_cast<double>(r.samples) / r.sampling_frequency;
    // A recording made of more than one segment is declared discontinuous.
    json["RecordingType"] = r.segments.size() > 1 ? "discontinuous" : "continuous";
    return json.dump(2) + "\n";
}

// The recording's events: every row of the subject's events file inside the recording,
// its onset and duration on the recording's clock, torvex's own columns as written.
void write_events(OutputSet &outputs, const std::string &stem, const AnalysedSubject &s,
                  const EegRecording &rec) {
    const std::vector<ColumnDoc> columns = eeg_events_columns();
    OutputFile &out = outputs.add(stem + "_events.tsv");
    out.text(tsv_header(columns));
    // rows and times run in parallel; rows that fall outside the recording are left out of the
    // table.
    for (size_t i = 0; i < rec.rows.size(); ++i) {
        const RowTime &time = rec.times[i];
        if (!time.inside)
            continue;
        const std::vector<std::string> cells = split_tabs(rec.rows[i].text);
        // Onset and duration are on the recording's clock, written to six decimals (microseconds).
        // sample is the row's sample number in the recording.
        out.text(fixed_text(time.seconds, 6)).tab().text(fixed_text(time.duration_s, 6)).tab();
        out.number(static_cast<long>(time.sample)).tab().text(cells[C_EVENT]).tab();
        out.text(cells[C_VALUE]);
        for (size_t c = C_TRIAL; c <= C_RESPONSE_TIME; ++c)
            out.tab().text(cells[c]);
        out.tab().text(cells[C_TRIGGER_ONSET]).tab().text(cells[C_TRIGGER]).tab();
        // torvex's own onset goes into torvex_onset, after the trigger columns, as
        // eeg_events_columns orders them.
        out.text(cells[C_ONSET]).tab().text(row_marker_name(time.marker)).tab();
        out.text(time.latency_ms ? fixed_text(*time.latency_ms, 3) : "n/a").end_row();
    }
    nlohmann::ordered_json sidecar = sidecar_object(columns);
    // value's levels are given only where the events sidecar names trigger codes.
    if (!s.events.triggers.codes.empty())
        sidecar["value"]["Levels"] = trigger_code_levels(s.events);
    sidecar["StimulusPresentation"] = stimulus_presentation(s.events);
    outputs.add_text(stem + "_events.json", sidecar.dump(2) + "\n");
}

} // namespace

// Matching ignores case and the first word of NAMED_TYPES found anywhere in the name wins: "heog"
// gives EOG, "EKG1" gives ECG, and "Fz" matches nothing and gives EEG.
const char *channel_type(const std::string &name) {
    std::string upper = name;
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto &[word, type] : NAMED_TYPES)
        if (upper.find(word) != std::string::npos)
            return type;
    return "EEG";
}

// Reads `source` in 64 KiB blocks and writes it to `out` line by line, changing only the values of
// the given keys in [Common Infos]. Returns "" on success, otherwise the reason. Each
// values[v].key is compared with a lower-cased key from the file, so it must itself be lower case.
std::string copy_renamed(const std::string &source, const std::vector<RenamedKey> &values,
                         OutputFile &out) {
    FILE *in = fopen(source.c_str(), "rb");
    if (in == nullptr)
        return "cannot read " + source;
    std::vector<bool> replaced(values.size(), false);
    bool common = false;
    std::string line;
    char block[1 << 16];
    // One line with its line end (or the last without one): the key's value replaced
    // where it is one of `values` in [Common Infos].
    auto take = [&](const std::string &text) {
        // body is the line without its CR/LF. The original line end is appended again after a
        // replaced value, so CRLF and LF files keep their own endings: "DataFile=old.eeg\r\n"
        // becomes "DataFile=" plus the new name plus "\r\n".
        const size_t end = text.find_last_not_of("\r\n");
        const std::string body = end == std::string::npos ? "" : text.substr(0, end + 1);
        const size_t first = body.find_first_not_of(" \t");
        // Every section header resets `common`: "[ Common Infos ]" lower-cased and trimmed gives
        // "common infos" and turns it on, and any other section turns it off.
        if (first != std::string::npos && body[first] == '[') {
            std::string name = body.substr(first + 1, body.find(']') - first - 1);
            for (char &c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            name.erase(0, name.find_first_not_of(" \t"));
            name.erase(name.find_last_not_of(" \t") + 1);
            common = name == "common infos";
        }
        const size_t equals = body.find('=');
        // Lines beginning with ';' are comments and stay as they are. The key is trimmed on the
        // right and lower-cased, so "DataFile =x" matches "datafile"; the text up to and including
        // '=' is kept.
        if (common && first != std::string::npos && equals != std::string::npos &&
            body[first] != ';') {
            std::string key = body.substr(first, equals - first);
            key.erase(key.find_last_not_of(" \t") + 1);
            for (char &c : key)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (size_t v = 0; v < values.size(); ++v)
                if (key == values[v].key && !replaced[v]) {
                    replaced[v] = true;
                    out.text(body.substr(0, equals + 1)).text(values[v].value);
                    out.text(std::string_view(text).substr(body.size()));
                    return;
                }
        }
        out.text(text);
    };
    // Lines are built byte by byte, so a line split across two blocks is still handled whole.
    for (size_t got; (got = fread(block, 1, sizeof block, in)) > 0;) {
        for (size_t i = 0; i < got; ++i) {
            line += block[i];
            if (block[i] == '\n') {
                take(line);
                line.clear();
            }
        }
    }
    // The read error is taken before the file is closed. The last line, if it has no line end, is
    // still passed to take before the failure is reported.
    const bool failed = ferror(in) != 0;
    fclose(in);
    if (!line.empty())
        take(line);
    if (failed)
        return "cannot read " + source;
    // A required key never replaced is reported by its shown name, e.g. "no DataFile line in
    // [Common Infos]".
    for (size_t v = 0; v < values.size(); ++v)
        if (!replaced[v] && values[v].required)
            return source + ": changed since it was read (no " + values[v].shown +
                   " line in [Common Infos])";
    return "";
}

bool write_bids_eeg(OutputSet &outputs, const std::string &bids_dir,
                    const std::vector<AnalysedSubject> &subjects, const EegStudy &study,
                    double line_frequency_hz, std::string &error) {
    // Keyed by subject index. The ordered map writes one scans table per subject that has a
    // matched recording, with its files in the order they were matched.
    std::map<size_t, std::vector<std::pair<std::string, std::string>>> scans; // per subject
    for (const EegRecording &rec : study.matched) {
        const AnalysedSubject &s = subjects[rec.subject];
        const std::string folder = bids_dir + "/sub-" + s.bids_label + "/eeg";
        if (!make_directories(folder, error))
            return false;
        const std::string name = file_stem(s.bids_label, rec);
        const std::string header = copy_recording(outputs, folder, name, rec.recording, error);
        if (header.empty())
            return false;
        // name ends in "_eeg"; dropping its four characters gives the stem that the _channels and
        // _events files take, while the sidecar keeps the full name.
        const std::string stem = folder + "/" + name.substr(0, name.size() - 4); // no _eeg
        outputs.add_text(folder + "/" + name + ".json", eeg_sidecar(rec, line_frequency_hz));
        write_channels(outputs, stem, rec);
        write_events(outputs, stem, s, rec);
        // Each file's path is relative to the subject's folder, with the recording's start time,
        // or n/a when the recording gives none.
        scans[rec.subject].push_back(
            {"eeg/" + header, rec.recording.start.empty() ? "n/a" : rec.recording.start});
    }
    for (const auto &[subject, files] : scans) {
        const std::string sub = "sub-" + subjects[subject].bids_label;
        OutputFile &out = outputs.add(bids_dir + "/" + sub + "/" + sub + "_scans.tsv");
        out.text(tsv_header(BIDS_SCANS_COLUMNS));
        for (const auto &[file, time] : files)
            out.text(file).tab().text(time).end_row();
    }
    return true;
}
