// Building the report's EEG section from the recordings matched: the summary table, the
// recordings left out, and each recording's page with its figure of residuals and its
// codes lost or delivered late and markers extra with their likely causes.
#include "analyse/report/eeg_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "analyse/output/text_utf8.h"
#include "analyse/report/report_model.h"

using report::Block;
using report::BlockKind;
using report::Document;
using report::Table;

namespace {

// Codes lost one after the other from this many on are a burst.
constexpr size_t BURST_FROM = 3;
// The pulse torvex's events sidecar states, where it does not.
constexpr int DEFAULT_PULSE_MS = 10;

// Only tables and residual figures index a list, so other blocks carry 0 there.
void add(Document &d, BlockKind kind, const std::string &text = "", int level = 1) {
    d.blocks.push_back({kind, text, 0, level, false});
}

void add_table(Document &d, Table table) {
    // The index is the table count before the push, so the block refers to the table appended on
    // the next line.
    d.blocks.push_back({BlockKind::table, "", d.tables.size(), 1, false});
    d.tables.push_back(std::move(table));
}

std::string number(double value, const char *format) {
    // A fit that could not be made leaves NaN or infinity, and these print as "n/a" instead of
    // "nan".
    if (!std::isfinite(value))
        return "n/a";
    char text[48];
    snprintf(text, sizeof text, format, value);
    return text;
}

std::string count(size_t n) {
    return count_text(static_cast<long>(n));
}

// "12:03.4": minutes and seconds of the session.
std::string session_time(double seconds) {
    if (!std::isfinite(seconds))
        return "n/a";
    char text[32];
    // floor keeps the seconds part in [0, 60). 723.4 s gives 12 and 3.4, which %04.1f pads to
    // "12:03.4". A negative -5 s gives "-1:55.0".
    const long minutes = static_cast<long>(std::floor(seconds / 60));
    snprintf(text, sizeof text, "%ld:%04.1f", minutes, seconds - 60.0 * minutes);
    return text;
}

std::string file_name(const std::string &path) {
    // Only the last path component is shown, converted by utf8_or_latin1.
    return utf8_or_latin1(std::filesystem::path(path).filename().string());
}

std::string recording_title(const EegRecording &rec, const AnalysedSubject &s) {
    // The run is named only when positive; single-run subjects carry 0.
    return "Subject " + latin1_to_utf8(s.subject.id) +
           (rec.run > 0 ? ", run " + std::to_string(rec.run) : std::string()) + ": " +
           file_name(rec.recording.header_path);
}

// The torvex time of sample `sample` of segment `segment`, through its line.
double session_seconds(const EegRecording &rec, int64_t sample, int segment) {
    // The line puts a sample at offset + t·(1 + drift). This inverts it: at 500 Hz, sample 50000
    // is 100 s; with an offset of 2 s and a drift of 50 ppm that gives 98 / 1.00005 ≈ 97.995 s. An
    // unfitted segment gives NaN, which callers test or print as "n/a".
    const eeg::SegmentClock &clock = rec.sync.segments[static_cast<size_t>(segment)];
    if (!clock.fitted)
        return std::nan("");
    return (static_cast<double>(sample) / rec.recording.sampling_frequency - clock.offset_s) /
           (1 + rec.sync.drift_ppm * 1e-6);
}

// "trial 12's picture", "the run_end": a code's row in words.
std::string row_words(const EegRecording &rec, size_t k) {
    const EventRow &row = rec.rows[rec.sent[k].row];
    // Rows with a positive trial name the trial; the others name the event alone.
    return row.trial > 0 ? "trial " + std::to_string(row.trial) + "'s " + row.event
                         : "the " + row.event;
}

// The likely cause of marker `m` being extra; `lost_code` is the lost code that names it
// as its stray, or -1.
std::string extra_cause(const EegRecording &rec, size_t m, long lost_code) {
    // The statuses the matcher has already judged come first. Otherwise, a lost code whose stray
    // is this marker explains it. A positive stray_ms means the marker lies after the code's
    // predicted time.
    switch (rec.sync.markers[m].status) {
    case eeg::MarkerStatus::extra_bounce:
        return "a bounce: one or two samples beside a matched marker (lines that settled a "
               "sample apart)";
    case eeg::MarkerStatus::extra_held_line:
        return "only the lines held high: the idle pattern between codes";
    default:
        break;
    }
    if (lost_code >= 0) {
        const eeg::CodeOutcome &code = rec.sync.codes[static_cast<size_t>(lost_code)];
        return "the code of " + row_words(rec, static_cast<size_t>(lost_code)) + ", lost, " +
               number(std::fabs(code.stray_ms), "%.1f") +
               (code.stray_ms > 0 ? " ms after" : " ms before") + " where the line puts it: " +
               (code.stray_ms > 0 ? "its delivery held back that long, or another device's"
                                  : "another device's, or a doubled marker");
    }
    return "no code torvex sent then: another device, a test before the run, a floating line";
}

std::string late_cause(const EegRecording &rec, size_t k) {
    return "matched, " + number(rec.sync.codes[k].residual_ms, "%.2f") +
           " ms after the line's time (codes on time lie within " +
           number(rec.sync.tolerance_ms, "%.2f") +
           " ms): the trigger box or the computer held it back (a USB frame, a busy host)";
}

void summary_table(Document &d, const EegStudy &study,
                   const std::vector<AnalysedSubject> &subjects) {
    // The Table holds the headers, relative widths, two per-column flags and then the rows. Each
    // row below must give all eleven cells in this order.
    Table table{{"Subject", "Recording", "Codes sent", "Matched", "Lost", "Extra", "Offset (s)",
                 "Drift (ppm)", "RMS (ms)", "Largest (ms)", "Photodiode (ms)"},
                {1.3, 2.6, 1, 1.1, 0.8, 0.8, 1.3, 1.1, 0.9, 1.1, 1.3},
                {false, false, true, true, true, true, true, true, true, true, true},
                {false, true, false, false, false, false, false, false, false, false, false},
                {}};
    for (const EegRecording &rec : study.matched) {
        const eeg::SyncResult &sync = rec.sync;
        const eeg::LatencySummary &pd = rec.photodiode.result.all;
        table.rows.push_back(
            {latin1_to_utf8(subjects[rec.subject].subject.id) +
                 (rec.run > 0 ? " (run " + std::to_string(rec.run) + ")" : ""),
             file_name(rec.recording.header_path), count(rec.codes_inside),
             count(sync.codes_matched), count(rec.codes_lost),
             count(sync.extra_bounce + sync.extra_held_line + sync.extra_unknown),
             number(sync.offset_s, "%.4f"), number(sync.drift_ppm, "%.2f"),
             number(sync.residual_rms_ms, "%.3f"), number(sync.residual_max_ms, "%.3f"),
             rec.photodiode.measured && pd.found > 0 ? number(pd.median_ms, "%.2f") : "n/a"});
    }
    add_table(d, std::move(table));
}

// The figure of `rec`'s residuals over the session.
ResidualSeries residual_series(const EegRecording &rec, const std::string &title) {
    ResidualSeries series;
    series.title = title;
    series.tolerance_ms = rec.sync.tolerance_ms;
    // This is one sample's length, e.g. 1000 / 500 Hz = 2 ms.
    series.sample_ms = 1e3 / rec.recording.sampling_frequency;
    for (size_t k = 0; k < rec.sent.size(); ++k) {
        const eeg::CodeOutcome &code = rec.sync.codes[k];
        const double minute = rec.sent[k].time_s / 60;
        // Matched codes are plotted by session minute and residual, keeping their segment. Lost
        // codes are marked only if sent while the recording ran, so codes outside it leave no
        // mark.
        if (code.status == eeg::CodeStatus::matched)
            series.points.push_back({minute, code.residual_ms, code.segment});
        else if (code.in_recording)
            series.lost_minutes.push_back(minute);
    }
    for (size_t m = 0; m < rec.sync.markers.size(); ++m) {
        const eeg::MarkerOutcome &marker = rec.sync.markers[m];
        const double t = session_seconds(rec, rec.track.markers[m].sample, marker.segment);
        // Markers in an unfitted segment have no session time, so they are left off the figure.
        if (marker.status != eeg::MarkerStatus::matched && std::isfinite(t))
            series.extra_minutes.push_back(t / 60);
    }
    return series;
}

// The codes lost or delivered late and the markers extra, in the recording's order, the
// first LISTED_MARKERS_UP_TO of them.
void faults_table(Document &d, const EegRecording &rec, int pulse_ms) {
    // code without marker is a lost code, code with marker a late one, and marker without code an
    // extra one. sample orders them all in one list.
    struct Fault {
        int64_t sample;
        long code, marker;
    };
    std::vector<Fault> faults;
    // If two lost codes name the same marker, the later one in sending order is kept.
    std::vector<long> stray_of(rec.sync.markers.size(), -1); // the lost code naming it
    for (size_t k = 0; k < rec.sent.size(); ++k) {
        const eeg::CodeOutcome &code = rec.sync.codes[k];
        // A lost code has no marker, so its sample is where the line predicts it. A late code
        // takes its matched marker's sample.
        if (code.status == eeg::CodeStatus::lost && code.in_recording)
            faults.push_back({eeg::recording_time(rec.sync, rec.sent[k].time_s).sample,
                              static_cast<long>(k), -1});
        else if (code.late)
            faults.push_back({rec.track.markers[static_cast<size_t>(code.marker)].sample,
                              static_cast<long>(k), code.marker});
        if (code.status == eeg::CodeStatus::lost && code.stray >= 0)
            stray_of[static_cast<size_t>(code.stray)] = static_cast<long>(k);
    }
    for (size_t m = 0; m < rec.sync.markers.size(); ++m)
        if (rec.sync.markers[m].status != eeg::MarkerStatus::matched)
            faults.push_back({rec.track.markers[m].sample, -1, static_cast<long>(m)});
    if (faults.empty()) {
        add(d, BlockKind::paragraph,
            "Every code sent while it ran is in the recording, and "
            "every marker is one of them.");
        return;
    }
    // The stable sort keeps ties in insertion order, so at one sample a code comes before a
    // marker.
    std::stable_sort(faults.begin(), faults.end(),
                     [](const Fault &a, const Fault &b) { return a.sample < b.sample; });
    Table table{{"Session time", "Sample", "Code", "Event (trial)", "What", "Likely cause"},
                {1.3, 1.2, 0.8, 1.7, 1.5, 5},
                {true, true, true, false, false, false},
                {false, false, false, true, false, true},
                {}};
    for (size_t i = 0; i < faults.size() && i < LISTED_MARKERS_UP_TO; ++i) {
        const Fault &f = faults[i];
        if (f.code >= 0) {
            const eeg::SentCode &sent = rec.sent[static_cast<size_t>(f.code)];
            const EventRow &row = rec.rows[sent.row];
            const bool late = f.marker >= 0;
            table.rows.push_back(
                {session_time(sent.time_s), count_text(static_cast<long>(f.sample)),
                 std::to_string(sent.code),
                 row.event + (row.trial > 0 ? " (" + std::to_string(row.trial) + ")" : ""),
                 late ? "late" : "lost",
                 late ? late_cause(rec, static_cast<size_t>(f.code))
                      : lost_cause(rec, static_cast<size_t>(f.code), pulse_ms)});
        } else {
            const size_t m = static_cast<size_t>(f.marker);
            const eeg::MarkerOutcome &marker = rec.sync.markers[m];
            table.rows.push_back(
                {session_time(session_seconds(rec, f.sample, marker.segment)),
                 count_text(static_cast<long>(f.sample)), std::to_string(rec.track.markers[m].code),
                 "", eeg::status_name(marker.status), extra_cause(rec, m, stray_of[m])});
        }
    }
    // This paragraph is added before the table so that it reads as the table's caption; it names
    // the full count when the list is cut.
    add(d, BlockKind::paragraph,
        faults.size() <= LISTED_MARKERS_UP_TO
            ? "The codes lost or delivered late and the markers extra:"
            : "The first " + count(LISTED_MARKERS_UP_TO) + " of " + count(faults.size()) +
                  " codes lost or delivered late and markers extra (eeg_markers.tsv lists them "
                  "all):");
    add_table(d, std::move(table));
}

void photodiode_table(Document &d, const EegRecording &rec, const std::string &channel) {
    const PhotodiodeMeasure &pd = rec.photodiode;
    if (!pd.measured) {
        add(d, BlockKind::paragraph,
            "Photodiode: not measured (" +
                (pd.channel < 0 ? "no channel " + utf8_or_latin1(channel)
                                : std::string("its channel shows no two levels")) +
                "; the warnings above say why).");
        return;
    }
    add(d, BlockKind::paragraph,
        "Photodiode (" +
            utf8_or_latin1(rec.recording.channels[static_cast<size_t>(pd.channel)].name) +
            "): the patch's onset minus each coded frame's marker, by the kind of frame. "
            "White reads " +
            (pd.result.white_high ? "high" : "low") + "; the refresh interval " +
            number(pd.frame_s * 1e3, "%.3f") + " ms.");
    Table table{{"Frame", "Coded frames", "Onsets found", "Median (ms)", "Largest (ms)"},
                {2, 1.3, 1.3, 1.3, 1.3},
                {false, true, true, true, true},
                std::vector<bool>(5, false),
                {}};
    // The copy adds the overall summary as the last row. A kind with an empty name is labelled as
    // every coded frame, and its median and largest show as "n/a" when no onset was found.
    std::vector<eeg::LatencySummary> rows = pd.result.kinds;
    rows.push_back(pd.result.all);
    for (const eeg::LatencySummary &kind : rows)
        table.rows.push_back({kind.kind.empty() ? "every coded frame" : kind.kind,
                              count(kind.frames), count(kind.found),
                              kind.found ? number(kind.median_ms, "%.2f") : "n/a",
                              kind.found ? number(kind.max_ms, "%.2f") : "n/a"});
    add_table(d, std::move(table));
}

void recording_page(Document &d, const EegRecording &rec, const AnalysedSubject &s,
                    const std::string &photodiode) {
    const eeg::Recording &r = rec.recording;
    const eeg::SyncResult &sync = rec.sync;
    // Each recording gets its own page in this order: heading, format, counts, clock line,
    // residual figure, faults and then the photodiode, which appears only when a channel was
    // named.
    add(d, BlockKind::page_break);
    const std::string title = recording_title(rec, s);
    add(d, BlockKind::heading, title, 2);
    add(d, BlockKind::paragraph,
        std::string(eeg::format_name(r.format)) + ", " + number(r.sampling_frequency, "%g") +
            " Hz, " + count(r.channels.size()) + " channels, " +
            number(static_cast<double>(r.samples) / r.sampling_frequency / 60, "%.1f") +
            " minutes in " + count(r.segments.size()) +
            (r.segments.size() == 1 ? " segment" : " segments") +
            (r.start.empty() ? "" : ", started " + r.start.substr(0, 19)) + ". " +
            utf8_or_latin1(r.header_path));
    const size_t extra = sync.extra_bounce + sync.extra_held_line + sync.extra_unknown;
    std::string counts =
        count(rec.codes_inside) + " codes sent while it ran: " + count(sync.codes_matched) +
        " matched" +
        (sync.codes_late > 0 ? " (" + count(sync.codes_late) + " delivered late)" : std::string()) +
        ", " + count(rec.codes_lost) + " lost. " + count(extra) + " extra markers (" +
        count(sync.extra_bounce) + " bounces, " + count(sync.extra_held_line) + " held lines, " +
        count(sync.extra_unknown) + " unknown).";
    // Codes sent but not counted inside fell outside the recording's time.
    if (rec.sent.size() > rec.codes_inside)
        counts += " " + count(rec.sent.size() - rec.codes_inside) +
                  " codes fell outside it (before it started, after it stopped or while it "
                  "paused).";
    add(d, BlockKind::paragraph, counts);
    std::string line =
        "The line from torvex's clock to the recording's: offset " + number(sync.offset_s, "%.6f") +
        " s (the recording's time at the run's first frame), drift " +
        number(sync.drift_ppm, "%.3f") + " ppm; the markers matched on time lie " +
        number(sync.residual_rms_ms, "%.3f") + " ms from it (RMS), every marker at most " +
        number(sync.residual_max_ms, "%.3f") + " ms.";
    const eeg::ClockBend &bend = sync.bend;
    if (bend.measured)
        line += std::string(" The drift ") +
                (bend.notable ? "changed over the session: " : "stayed steady: ") +
                number(bend.first_half_drift_ppm, "%.2f") + " ppm in the first half, " +
                number(bend.second_half_drift_ppm, "%.2f") + " in the second (change " +
                number(bend.change_ppm, "%.2f") + " \u00b1 " + number(bend.change_se_ppm, "%.2f") +
                " ppm), the residuals bending by " + number(bend.curve_ms, "%.2f") + " ms" +
                (bend.notable ? ": events between markers are placed less exactly." : ".");
    // Lines the recording found held high and lines the sync masked are joined. Only a nonzero
    // result is printed, as four hex digits, e.g. 0x0100.
    if (const unsigned held = r.held_high | static_cast<unsigned>(sync.held_high_mask)) {
        char bits[16];
        snprintf(bits, sizeof bits, "0x%04X", held);
        line += std::string(" Lines held high, masked out of every code: ") + bits + ".";
    }
    add(d, BlockKind::paragraph, line);
    // Like add_table: the index is the figure count before the push.
    d.blocks.push_back({BlockKind::residuals, "", d.residuals.size(), 1, false});
    d.residuals.push_back(residual_series(
        rec, "Residuals of " + file_name(r.header_path) + " (subject " +
                 latin1_to_utf8(s.subject.id) +
                 (rec.run > 0 ? ", run " + std::to_string(rec.run) : std::string()) + ")"));
    // Without a pulse length in the events sidecar, DEFAULT_PULSE_MS is assumed.
    const int pulse = s.events.triggers.pulse_ms.value_or(DEFAULT_PULSE_MS);
    faults_table(d, rec, pulse);
    if (!photodiode.empty())
        photodiode_table(d, rec, photodiode);
}

} // namespace

std::string lost_cause(const EegRecording &rec, size_t k, int pulse_ms) {
    const auto lost = [&](size_t i) {
        return rec.sync.codes[i].status == eeg::CodeStatus::lost && rec.sync.codes[i].in_recording;
    };
    // The checks run in order: merged, then a stray near it, then a burst, then the plain cause.
    // With a 10 ms pulse, code 5 sent 4 ms after another code 5 reads as merged: the lines never
    // fell between them.
    if (k > 0 && rec.sent[k - 1].code == rec.sent[k].code &&
        rec.sent[k].time_s - rec.sent[k - 1].time_s < pulse_ms / 1e3)
        return "merged: the same code again while the one before was still on the lines";
    const eeg::CodeOutcome &code = rec.sync.codes[k];
    if (code.stray >= 0) {
        const bool after = code.stray_ms > 0;
        return "a marker of its code near: it lies " + number(std::fabs(code.stray_ms), "%.1f") +
               (after ? " ms after" : " ms before") +
               " where the line puts it, not taken as its (" +
               (after ? "later than the " + number(eeg::LATE_MAX_S * 1e3, "%g") +
                            " ms a late delivery is allowed, or as near another marker or code "
                            "of its value): the box or the computer held it back that long, or "
                            "it is another device's"
                      : "a byte never arrives before it is written): another device's, or a "
                        "doubled marker");
    }
    // The run of lost codes sent while the recording ran is widened both ways from k. If codes 7,
    // 8 and 9 are lost and 6 and 10 are matched, the run is 3, which reaches BURST_FROM.
    size_t first = k, last = k;
    while (first > 0 && lost(first - 1))
        --first;
    while (last + 1 < rec.sent.size() && lost(last + 1))
        ++last;
    if (last - first + 1 >= BURST_FROM)
        return "one of " + std::to_string(last - first + 1) +
               " codes lost in a row: the box or the recorder took none for a while";
    return "not recorded: a pulse shorter than the recorder's debounce, or a line not connected";
}

void add_eeg_section(Document &d, const EegStudy &study,
                     const std::vector<AnalysedSubject> &subjects) {
    add(d, BlockKind::page_break);
    add(d, BlockKind::heading, "EEG recordings");
    add(d, BlockKind::paragraph,
        "Each recording given, matched by its markers to the subject whose trigger codes it "
        "holds. Codes sent: those torvex put on the trigger lines while it ran; matched: "
        "those a marker shows; lost: those none shows; extra: markers that show no code sent. "
        "Offset: the recording's time at the run's first frame; drift: how much faster the "
        "amplifier's clock ran than the computer's (50 ppm is 180 ms an hour); RMS and "
        "largest: the matched markers' distance from the line. Photodiode: the median "
        "latency of the coded frames' onsets after their markers. " +
            count(study.matched.size()) + " of " + count(study.found) + " recordings matched.");
    if (!study.matched.empty())
        summary_table(d, study, subjects);
    if (!study.left_out.empty()) {
        add(d, BlockKind::heading, "Recordings left out", 2);
        for (const std::string &reason : study.left_out)
            add(d, BlockKind::item, utf8_or_latin1(reason));
    }
    // Study-wide warnings come first, then each matched recording's in study order.
    std::vector<std::string> warnings = study.warnings;
    for (const EegRecording &rec : study.matched)
        warnings.insert(warnings.end(), rec.warnings.begin(), rec.warnings.end());
    if (!warnings.empty()) {
        add(d, BlockKind::heading, "Warnings (the recordings are used)", 2);
        for (const std::string &warning : warnings)
            add(d, BlockKind::item, utf8_or_latin1(warning));
    }
    // rec.subject indexes subjects, so every matched recording must name a subject in the list.
    for (const EegRecording &rec : study.matched)
        recording_page(d, rec, subjects[rec.subject], study.photodiode);
}
