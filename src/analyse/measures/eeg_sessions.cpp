// Joining the EEG recordings to the subjects: the recordings gathered, each read and
// matched on a thread of its own (the subjects' codes shared, read only), its subject's
// events rows placed through the line, the photodiode streamed twice; then the
// recordings of each subject put in order as runs, two that hold the same codes refused.
#include "analyse/measures/eeg_sessions.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "common/index_loop.h"

namespace fs = std::filesystem;

namespace {

// The refresh interval taken where a subject's events sidecar gives none (60 Hz).
constexpr double DEFAULT_FRAME_S = 1.0 / 60;
// Recordings matched at once.
constexpr int MAX_THREADS = 8;

// The codes of `rows` that went onto the lines (sent or shortened): the ones a recording
// can hold; `row` is the row's index.
std::vector<eeg::SentCode> sent_codes(const std::vector<EventRow> &rows) {
    std::vector<eeg::SentCode> sent;
    for (size_t i = 0; i < rows.size(); ++i) {
        const EventRow &row = rows[i];
        if (row.value && row.trigger_onset_s &&
            (row.trigger == "sent" || row.trigger == "shortened"))
            sent.push_back({*row.trigger_onset_s, *row.value, i});
    }
    return sent;
}

bool same_codes(const std::vector<eeg::SentCode> &a, const std::vector<eeg::SentCode> &b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto &x, const auto &y) {
               return x.time_s == y.time_s && x.code == y.code && x.row == y.row;
           });
}

std::string lower(std::string text) {
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether `name` (lower case) holds `word` (lower case) as a word of its own: neither a
// letter nor a digit on either side.
bool holds_word(const std::string &name, const std::string &word) {
    if (word.empty())
        return false;
    const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (size_t at = name.find(word); at != std::string::npos; at = name.find(word, at + 1))
        if ((at == 0 || !alnum(name[at - 1])) &&
            (at + word.size() == name.size() || !alnum(name[at + word.size()])))
            return true;
    return false;
}

// Whether the recording at `path` is named like subject `s`: its identifier or BIDS label
// in the file's name or its folder's.
bool named_like(const std::string &path, const AnalysedSubject &s) {
    const fs::path p(path);
    for (const std::string &name :
         {lower(p.stem().string()), lower(p.parent_path().filename().string())})
        if (holds_word(name, lower(s.subject.id)) ||
            holds_word(name, lower(s.bids_label.empty() ? "" : "sub-" + s.bids_label)))
            return true;
    return false;
}

// The channel called `name`: that exact name, else the first that equals it but for
// case. Returns its index, or -1.
long find_channel(const eeg::Recording &recording, const std::string &name) {
    long folded = -1;
    for (size_t c = 0; c < recording.channels.size(); ++c) {
        if (recording.channels[c].name == name)
            return static_cast<long>(c);
        if (folded < 0 && lower(recording.channels[c].name) == lower(name))
            folded = static_cast<long>(c);
    }
    return folded;
}

// The rows of `rec` placed in the recording: each onset through the line, inside where its
// sample lies within its segment's data; each coded row's marker from its code's outcome.
void place_rows(EegRecording &rec) {
    const eeg::SyncResult &sync = rec.sync;
    const double rate = 1 + sync.drift_ppm * 1e-6;
    rec.times.assign(rec.rows.size(), RowTime{});
    for (size_t i = 0; i < rec.rows.size(); ++i) {
        const EventRow &row = rec.rows[i];
        RowTime &time = rec.times[i];
        const eeg::RecordingTime at = eeg::recording_time(sync, row.onset_s);
        time.segment = at.segment;
        time.seconds = at.seconds;
        time.sample = at.sample;
        time.duration_s = row.duration_s ? *row.duration_s * rate : std::nan("");
        if (at.mapped && at.inside) {
            const eeg::SegmentClock &segment = sync.segments[static_cast<size_t>(at.segment)];
            const int64_t end = segment.end_sample < 0 ? rec.recording.samples : segment.end_sample;
            time.inside = at.sample >= segment.first_sample && at.sample < end;
        }
        rec.rows_inside += time.inside ? 1 : 0;
    }
    for (size_t k = 0; k < rec.sent.size(); ++k) {
        const eeg::CodeOutcome &code = sync.codes[k];
        RowTime &time = rec.times[rec.sent[k].row];
        time.code = static_cast<long>(k);
        if (code.status == eeg::CodeStatus::matched) {
            time.marker = code.late ? RowMarker::late : RowMarker::matched;
        } else if (code.in_recording) {
            time.marker = RowMarker::lost;
            ++rec.codes_lost;
        }
        rec.codes_inside += code.status == eeg::CodeStatus::matched || code.in_recording ? 1 : 0;
    }
}

// Streams channel `channel` of `recording` into `take`. Returns "" or the reader's reason.
template <typename Take>
std::string stream(const eeg::Recording &recording, size_t channel, Take &take) {
    return eeg::read_channel(recording, channel, [&](int64_t, const double *values, size_t count) {
        take.add(values, count);
    });
}

// The photodiode channel `name` of `rec` streamed twice (its levels, then its onsets) and
// its onsets paired with the coded frames inside the recording: a frame's code matched
// gives its marker's sample, a code lost the line's sample for it. A channel missing or
// without two levels is a warning.
void measure_photodiode(EegRecording &rec, const std::string &name, const SubjectEvents &events) {
    const std::string &path = rec.recording.header_path;
    const long channel = find_channel(rec.recording, name);
    if (channel < 0) {
        rec.warnings.push_back(path + ": no channel named " + name + ": no photodiode latencies");
        return;
    }
    PhotodiodeMeasure &pd = rec.photodiode;
    pd.channel = channel;
    const size_t index = static_cast<size_t>(channel);
    pd.frame_s = events.display.refresh_interval_ms ? *events.display.refresh_interval_ms / 1e3
                                                    : DEFAULT_FRAME_S;
    if (!events.display.refresh_interval_ms)
        rec.warnings.push_back(path + ": the events file gives no refresh interval: the "
                                      "photodiode's pulses are judged against 60 Hz frames");
    eeg::PhotodiodeLevelScan levels;
    std::string problem = stream(rec.recording, index, levels);
    const eeg::PhotodiodeLevels found = levels.levels();
    if (problem.empty() && !found.found)
        problem = "the photodiode channel " + rec.recording.channels[index].name +
                  " shows no two levels (" + found.problem + "): no photodiode latencies";
    eeg::PhotodiodeEdgeScan edges(found, rec.recording.sampling_frequency, pd.frame_s);
    if (problem.empty())
        problem = stream(rec.recording, index, edges);
    if (!problem.empty()) {
        rec.warnings.push_back(problem.rfind(path, 0) == 0 ? problem : path + ": " + problem);
        return;
    }
    std::vector<eeg::CodedFrame> frames;
    std::vector<size_t> frame_row;
    const double fs = rec.recording.sampling_frequency;
    for (size_t k = 0; k < rec.sent.size(); ++k) {
        const size_t r = rec.sent[k].row;
        const EventRow &row = rec.rows[r];
        if (!rec.times[r].inside || row.event == "press_space" || row.event == "press_f6")
            continue;
        const eeg::CodeOutcome &code = rec.sync.codes[k];
        const double sample =
            code.status == eeg::CodeStatus::matched
                ? static_cast<double>(rec.track.markers[static_cast<size_t>(code.marker)].sample)
                : eeg::recording_time(rec.sync, rec.sent[k].time_s).seconds * fs;
        frames.push_back({sample, row.event});
        frame_row.push_back(r);
    }
    pd.frames = frames.size();
    pd.result = eeg::pair_photodiode(edges.finish(), frames, fs, pd.frame_s);
    pd.measured = true;
    for (size_t f = 0; f < frames.size(); ++f)
        if (pd.result.frames[f].found)
            rec.times[frame_row[f]].latency_ms = pd.result.frames[f].latency_ms;
}

// What the matching made of one recording.
struct Outcome {
    bool matched = false;
    EegRecording rec;
    std::string left_out; // why, when not matched
};

// The subjects that can own a recording: those whose events files hold codes sent.
struct Candidates {
    std::vector<size_t> subject;                  // index into the subjects
    std::vector<std::vector<eeg::SentCode>> sent; // their codes
};

// "A and B" of the subjects' identifiers at `scores` 0 and 1.
std::string two_names(const std::vector<AnalysedSubject> &subjects, const Candidates &c,
                      const eeg::SubjectChoice &choice) {
    return subjects[c.subject[choice.scores[0].subject]].subject.id + " and " +
           subjects[c.subject[choice.scores[1].subject]].subject.id;
}

// Reads the recording at `path` and matches it against the candidates.
Outcome match_one(const std::string &path, const std::vector<AnalysedSubject> &subjects,
                  const Candidates &candidates, const std::string &photodiode) {
    Outcome out;
    EegRecording &rec = out.rec;
    const std::string problem = eeg::read_recording(path, rec.recording);
    if (!problem.empty()) {
        out.left_out = problem;
        return out;
    }
    rec.track.sampling_frequency = rec.recording.sampling_frequency;
    rec.track.samples = rec.recording.samples;
    for (const eeg::Segment &segment : rec.recording.segments)
        rec.track.segment_starts.push_back(segment.first_sample);
    for (size_t m = 0; m < rec.recording.markers.size(); ++m)
        if (rec.recording.markers[m].code != 0) {
            rec.track.markers.push_back(
                {rec.recording.markers[m].sample, rec.recording.markers[m].code});
            rec.track_marker.push_back(m);
        }
    if (rec.track.markers.empty()) {
        out.left_out = path + ": holds no trigger markers (no marker carries a code)";
        return out;
    }
    if (candidates.subject.empty()) {
        out.left_out = path + ": no subject's events file holds trigger codes sent to match its " +
                       std::to_string(rec.track.markers.size()) + " markers";
        return out;
    }
    eeg::SubjectChoice choice = eeg::choose_subject(candidates.sent, rec.track);
    if (choice.verdict == eeg::SubjectVerdict::none) {
        const eeg::SubjectScore &closest = choice.scores.front();
        char score[32];
        snprintf(score, sizeof score, "%.2f", closest.score);
        out.left_out = path + ": its " + std::to_string(rec.track.markers.size()) +
                       " trigger markers match no subject's codes (the closest, " +
                       subjects[candidates.subject[closest.subject]].subject.id + ", matched " +
                       std::to_string(closest.matched) + " at a score of " + score + ")";
        return out;
    }
    if (choice.verdict == eeg::SubjectVerdict::ambiguous) {
        char scores[64];
        snprintf(scores, sizeof scores, "%.2f and %.2f", choice.scores[0].score,
                 choice.scores[1].score);
        out.left_out = path + ": its markers match the codes of subjects " +
                       two_names(subjects, candidates, choice) + " alike (scores " + scores +
                       "): which one it belongs to cannot be told";
        return out;
    }
    const size_t best = static_cast<size_t>(choice.best);
    rec.subject = candidates.subject[best];
    const AnalysedSubject &subject = subjects[rec.subject];
    std::string rows_problem = load_event_rows(subject.events, rec.rows);
    rec.sent = sent_codes(rec.rows);
    if (rows_problem.empty() && !same_codes(rec.sent, candidates.sent[best]))
        rows_problem = subject.events.tsv_path + ":0: changed since it was read";
    if (!rows_problem.empty()) {
        out.left_out = rows_problem + " (the events file of " + subject.subject.id +
                       ", whose codes " + path + " holds)";
        return out;
    }
    rec.sync = std::move(choice.sync);
    if (!named_like(path, subject))
        for (const AnalysedSubject &other : subjects)
            if (named_like(path, other)) {
                rec.warnings.push_back(path + ": named like subject " + other.subject.id +
                                       ", but it holds the codes of subject " + subject.subject.id +
                                       ": matched to " + subject.subject.id);
                break;
            }
    for (const std::string &warning : rec.recording.warnings)
        rec.warnings.push_back(path + ": " + warning);
    place_rows(rec);
    if (!photodiode.empty())
        measure_photodiode(rec, photodiode, subject.events);
    out.matched = true;
    return out;
}

// The torvex times of the first and last code `rec` matched.
std::pair<double, double> matched_span(const EegRecording &rec) {
    double first = INFINITY, last = -INFINITY;
    for (const eeg::SegmentClock &segment : rec.sync.segments)
        if (segment.fitted) {
            first = std::min(first, segment.first_time_s);
            last = std::max(last, segment.last_time_s);
        }
    return {first, last};
}

// Puts each subject's recordings in time order as its runs; two whose matched spans
// overlap hold the same codes (one session recorded twice, or a copy): both go to
// `refused`, each with the reason.
void order_runs(std::vector<Outcome> &outcomes, const std::vector<AnalysedSubject> &subjects) {
    std::map<size_t, std::vector<size_t>> by_subject;
    for (size_t i = 0; i < outcomes.size(); ++i)
        if (outcomes[i].matched)
            by_subject[outcomes[i].rec.subject].push_back(i);
    for (auto &[subject, list] : by_subject) {
        std::sort(list.begin(), list.end(), [&](size_t a, size_t b) {
            return matched_span(outcomes[a].rec).first < matched_span(outcomes[b].rec).first;
        });
        std::map<size_t, std::vector<size_t>> clash; // each recording and those it overlaps
        for (size_t a = 0; a < list.size(); ++a)
            for (size_t b = a + 1; b < list.size(); ++b)
                if (matched_span(outcomes[list[b]].rec).first <=
                    matched_span(outcomes[list[a]].rec).second) {
                    clash[list[a]].push_back(list[b]);
                    clash[list[b]].push_back(list[a]);
                }
        for (auto &[i, partners] : clash) {
            std::sort(partners.begin(), partners.end());
            std::string others;
            for (size_t j : partners)
                others += (others.empty() ? "" : ", ") + outcomes[j].rec.recording.header_path;
            outcomes[i].matched = false;
            outcomes[i].left_out = outcomes[i].rec.recording.header_path +
                                   ": holds the same codes of subject " +
                                   subjects[subject].subject.id + " as " + others +
                                   " (one session recorded twice, or a copy)";
        }
        int run = 0;
        for (size_t i : list)
            if (outcomes[i].matched)
                outcomes[i].rec.run = ++run;
        if (run == 1)
            for (size_t i : list)
                outcomes[i].rec.run = 0;
    }
}

} // namespace

const char *row_marker_name(RowMarker marker) {
    switch (marker) {
    case RowMarker::matched:
        return "matched";
    case RowMarker::late:
        return "late";
    case RowMarker::lost:
        return "lost";
    case RowMarker::none:
        break;
    }
    return "none";
}

std::string gather_recordings(const std::vector<std::string> &paths, const std::string &skip,
                              std::vector<std::string> &found) {
    std::error_code code;
    const fs::path skipped = skip.empty() ? fs::path() : fs::weakly_canonical(skip, code);
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const std::string &path : paths) {
        std::vector<std::string> here;
        std::string problem = eeg::find_recordings(path, here);
        if (!problem.empty())
            return problem;
        for (const std::string &file : here) {
            const fs::path canonical = fs::weakly_canonical(file, code);
            const auto [mismatch, rest] =
                std::mismatch(skipped.begin(), skipped.end(), canonical.begin(), canonical.end());
            if (!skipped.empty() && mismatch == skipped.end())
                continue; // a copy the BIDS dataset holds
            struct stat info;
            if (stat(file.c_str(), &info) != 0 || seen.insert({info.st_dev, info.st_ino}).second)
                found.push_back(file);
        }
    }
    return "";
}

EegStudy match_recordings(const std::vector<std::string> &paths,
                          const std::vector<AnalysedSubject> &subjects,
                          const std::string &photodiode) {
    EegStudy study;
    study.found = paths.size();
    study.photodiode = photodiode;
    Candidates candidates;
    for (size_t s = 0; s < subjects.size(); ++s) {
        const SubjectEvents &events = subjects[s].events;
        if (!events.present || !events.triggers.recorded ||
            events.triggers.sent + events.triggers.shortened == 0)
            continue;
        std::vector<EventRow> rows;
        const std::string problem = load_event_rows(events, rows);
        if (!problem.empty()) {
            study.warnings.push_back(problem + ": no recording is matched to subject " +
                                     subjects[s].subject.id);
            continue;
        }
        candidates.subject.push_back(s);
        candidates.sent.push_back(sent_codes(rows));
    }
    for (const std::string &warning : study.warnings)
        fprintf(stderr, "torvex-analyse: %s\n", warning.c_str());

    std::vector<Outcome> outcomes(paths.size());
    for_each_index(paths.size(), MAX_THREADS, [&](size_t i) {
        outcomes[i] = match_one(paths[i], subjects, candidates, photodiode);
    });
    order_runs(outcomes, subjects);

    for (Outcome &outcome : outcomes) {
        for (const std::string &warning : outcome.rec.warnings)
            fprintf(stderr, "torvex-analyse: %s\n", warning.c_str());
        if (!outcome.matched) {
            study.left_out.push_back(outcome.left_out);
            fprintf(stderr, "torvex-analyse: %s; the recording is left out\n",
                    outcome.left_out.c_str());
            continue;
        }
        study.matched.push_back(std::move(outcome.rec));
    }
    std::stable_sort(study.matched.begin(), study.matched.end(),
                     [](const EegRecording &a, const EegRecording &b) {
                         return a.subject != b.subject ? a.subject < b.subject : a.run < b.run;
                     });
    return study;
}
