// Writing eeg_sync.tsv and eeg_markers.tsv row by row, and their sidecars.
#include "analyse/tables/eeg_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "analyse/tables/column_docs.h"

// Non-finite values (NaN, infinity) become "n/a", and anything else is printed with `digits`
// decimals; for example, fixed_text(0.12345, 3) gives "0.123".
std::string fixed_text(double value, int digits) {
    if (!std::isfinite(value))
        return "n/a";
    char text[48];
    snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// A zero mask means no lines and is written as "none". Any other mask is hex with at least four
// digits, so mask 5 gives "0x0005".
std::string lines_text(unsigned mask) {
    if (mask == 0)
        return "none";
    char text[16];
    snprintf(text, sizeof text, "0x%04X", mask);
    return text;
}

// Tabs, carriage returns and newlines become spaces, so a value can never split a cell or start a
// new row. The string is taken by value, so the caller's copy is unchanged.
std::string tsv_cell(std::string text) {
    for (char &c : text)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return text;
}

namespace {

const char NA[] = "n/a";

// `value` as text, or n/a where `known` is false.
std::string count_or_na(bool known, size_t value) {
    return known ? std::to_string(value) : NA;
}

// A bend that was not measured is reported first, before any check of whether it is notable or
// small.
const char *bend_text(const eeg::ClockBend &bend) {
    return !bend.measured ? "not_measured" : bend.notable ? "notable" : "small";
}

// Writes one eeg_sync.tsv row per recording. The order of the cells must follow EEG_SYNC_COLUMNS,
// because the header and sidecar are built from that list.
void write_sync_row(OutputFile &out, const AnalysedSubject &s, const EegRecording &rec) {
    const eeg::Recording &r = rec.recording;
    const eeg::SyncResult &sync = rec.sync;
    // Sums the three kinds of extra marker; for example, 2 bounces, 1 held line and 0 unknown give
    // 3.
    const size_t extra = sync.extra_bounce + sync.extra_held_line + sync.extra_unknown;
    const bool pd = rec.photodiode.measured;
    const eeg::LatencySummary &latency = rec.photodiode.result.all;
    // Median and maximum latency need the photodiode to have been measured and at least one
    // latency found. The frame and found counts only need the measurement.
    const bool latencies = pd && latency.found > 0;
    out.text(tsv_cell(s.subject.id)).tab().text(tsv_cell(r.header_path)).tab();
    out.text(rec.run > 0 ? std::to_string(rec.run) : NA).tab().text(eeg::format_name(r.format));
    char rate[32];
    // %.10g drops trailing zeros, so 500 is written as "500" and 512.5 as "512.5".
    snprintf(rate, sizeof rate, "%.10g", r.sampling_frequency);
    out.tab().text(rate).tab().number(static_cast<long>(r.channels.size())).tab();
    // Duration in seconds is samples divided by rate; for example, 250000 samples at 500 Hz gives
    // "500.000".
    out.text(fixed_text(static_cast<double>(r.samples) / r.sampling_frequency, 3)).tab();
    out.number(static_cast<long>(r.segments.size())).tab();
    out.number(static_cast<long>(rec.codes_inside)).tab();
    out.number(static_cast<long>(rec.track.markers.size())).tab();
    out.number(static_cast<long>(sync.codes_matched)).tab();
    out.number(static_cast<long>(sync.codes_late)).tab();
    out.number(static_cast<long>(rec.codes_lost)).tab().number(static_cast<long>(extra)).tab();
    out.number(static_cast<long>(sync.extra_bounce)).tab();
    out.number(static_cast<long>(sync.extra_held_line)).tab();
    out.number(static_cast<long>(sync.extra_unknown)).tab();
    // Codes sent outside the recording are all sent codes minus those inside; for example, 120
    // sent and 118 inside gives 2.
    out.number(static_cast<long>(rec.sent.size() - rec.codes_inside)).tab();
    out.text(fixed_text(sync.offset_s, 6)).tab().text(fixed_text(sync.drift_ppm, 3)).tab();
    out.text(fixed_text(sync.residual_rms_ms, 3)).tab();
    out.text(fixed_text(sync.residual_max_ms, 3)).tab();
    const eeg::ClockBend &bend = sync.bend;
    out.text(bend.measured ? fixed_text(bend.change_ppm, 3) : NA).tab();
    out.text(bend.measured ? fixed_text(bend.curve_ms, 3) : NA).tab().text(bend_text(bend)).tab();
    // The held-high lines join the recording's own mask and the sync's mask by bitwise OR.
    out.text(lines_text(r.held_high | static_cast<unsigned>(sync.held_high_mask))).tab();
    out.text(lines_text(static_cast<unsigned>(sync.held_low_mask))).tab();
    out.text(count_or_na(pd, rec.photodiode.frames)).tab();
    out.text(count_or_na(pd, latency.found)).tab();
    out.text(latencies ? fixed_text(latency.median_ms, 3) : NA).tab();
    out.text(latencies ? fixed_text(latency.max_ms, 3) : NA).end_row();
}

// One eeg_markers.tsv row before it is written: a code sent (`code` >= 0) or a marker
// left over (`marker` >= 0).
struct MarkerRow {
    int64_t sample;
    long code = -1;
    long marker = -1;
};

// Collects three kinds of row: each sent code that matched, placed at its marker's sample; each
// unmatched code inside the recording, placed at its predicted sample; and each marker left
// unmatched. It sorts them by sample and writes them. Codes that lie outside the recording and
// were not matched get no row.
void write_marker_rows(OutputFile &out, const AnalysedSubject &s, const EegRecording &rec) {
    const eeg::SyncResult &sync = rec.sync;
    std::vector<MarkerRow> rows;
    for (size_t k = 0; k < rec.sent.size(); ++k) {
        const eeg::CodeOutcome &code = sync.codes[k];
        if (code.status == eeg::CodeStatus::matched)
            rows.push_back({rec.track.markers[static_cast<size_t>(code.marker)].sample,
                            static_cast<long>(k), code.marker});
        else if (code.in_recording)
            rows.push_back(
                {eeg::recording_time(sync, rec.sent[k].time_s).sample, static_cast<long>(k), -1});
    }
    for (size_t m = 0; m < sync.markers.size(); ++m)
        if (sync.markers[m].status != eeg::MarkerStatus::matched)
            rows.push_back({rec.track.markers[m].sample, -1, static_cast<long>(m)});
    // When two rows share a sample, the marker index breaks the tie, so an unmatched code (marker
    // -1) comes before any marker there. The stable sort keeps equal keys in insertion order.
    std::stable_sort(rows.begin(), rows.end(), [](const MarkerRow &a, const MarkerRow &b) {
        return std::tie(a.sample, a.marker) < std::tie(b.sample, b.marker);
    });
    const double fs = rec.recording.sampling_frequency;
    // Turns drift in ppm into a clock-rate factor; for example, 20 ppm gives 1.00002.
    const double rate = 1 + sync.drift_ppm * 1e-6;
    const std::string id = tsv_cell(s.subject.id), path = tsv_cell(rec.recording.header_path);
    for (const MarkerRow &row : rows) {
        out.text(id).tab().text(path).tab().number(static_cast<long>(row.sample)).tab();
        const eeg::RecordedMarker *marker =
            row.marker >= 0 ? &rec.track.markers[static_cast<size_t>(row.marker)] : nullptr;
        if (row.code >= 0) {
            const eeg::SentCode &sent = rec.sent[static_cast<size_t>(row.code)];
            const eeg::CodeOutcome &code = sync.codes[static_cast<size_t>(row.code)];
            const EventRow &event = rec.rows[sent.row];
            const RowTime &time = rec.times[sent.row];
            // The sent code sits beside the recorded one, which is n/a when no marker matched.
            out.number(sent.code).tab().text(marker ? std::to_string(marker->code) : NA).tab();
            out.text(event.event).tab().text(event.trial > 0 ? std::to_string(event.trial) : NA);
            out.tab().text(eeg::status_name(code.status)).tab();
            out.text(marker ? fixed_text(code.residual_ms, 3) : NA).tab();
            out.text(marker ? (code.late ? "1" : "0") : NA).tab();
            out.text(time.latency_ms ? fixed_text(*time.latency_ms, 3) : NA).tab();
            out.text(fixed_text(sent.time_s, 6)).tab();
            // The segment comes from the matched marker's outcome when there is one, otherwise
            // from the code's own; it is written 1-based.
            const int segment =
                marker ? sync.markers[static_cast<size_t>(row.marker)].segment : code.segment;
            out.number(segment + 1).tab().number(event.line).end_row();
        } else {
            const eeg::MarkerOutcome &outcome = sync.markers[static_cast<size_t>(row.marker)];
            // A leftover marker has no sent code, so its recorded code fills both code columns.
            // The literal n/a cells stand for the event, trial, residual, late and latency
            // columns.
            out.number(marker->code).tab().number(marker->code).tab().text("n/a\tn/a\t");
            out.text(eeg::status_name(outcome.status)).tab().text("n/a\tn/a\tn/a\t");
            const eeg::SegmentClock &segment = sync.segments[static_cast<size_t>(outcome.segment)];
            // Maps the marker back to task time using its segment's fit; for example, sample 50000
            // at 500 Hz is 100 s, and with offset 2 s and rate 1.00002 this gives "97.998040". It
            // is n/a when the segment was not fitted.
            out.text(
                segment.fitted
                    ? fixed_text(
                          (static_cast<double>(marker->sample) / fs - segment.offset_s) / rate, 6)
                    : NA);
            out.tab().number(outcome.segment + 1).tab().text(NA).end_row();
        }
    }
}

} // namespace

// Writes both headers first, then one sync row and that recording's marker rows for each entry of
// study.matched, in its order. rec.subject indexes `subjects`. The sidecars come from the same
// column lists as the headers.
void write_eeg_tables(OutputSet &outputs, const std::string &out_dir,
                      const std::vector<AnalysedSubject> &subjects, const EegStudy &study) {
    OutputFile &sync = outputs.add(out_dir + "/eeg_sync.tsv");
    OutputFile &markers = outputs.add(out_dir + "/eeg_markers.tsv");
    sync.text(tsv_header(EEG_SYNC_COLUMNS));
    markers.text(tsv_header(EEG_MARKERS_COLUMNS));
    for (const EegRecording &rec : study.matched) {
        write_sync_row(sync, subjects[rec.subject], rec);
        write_marker_rows(markers, subjects[rec.subject], rec);
    }
    outputs.add_text(out_dir + "/eeg_sync.json", sidecar_json(EEG_SYNC_COLUMNS));
    outputs.add_text(out_dir + "/eeg_markers.json", sidecar_json(EEG_MARKERS_COLUMNS));
}
