// A recording's trigger markers matched to the codes torvex sent: the clock line from
// torvex's time to the recording's (offset and drift, per segment), every code matched or
// lost, every marker matched or extra with its likely cause; which subject a recording
// belongs to; any torvex time in the recording's samples. Pure computation on plain
// inputs: nothing here reads a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace eeg {

// One code torvex wrote to the trigger port: a row of the events file whose `trigger` is
// `sent` or `shortened` (`logged` and `failed` codes never reached the lines: leave them
// out).
struct SentCode {
    double time_s; // its trigger_onset: seconds since the run's first frame
    int code;      // 1..255
    size_t row;    // its row in the events file (the caller's numbering, handed back)
};

// One trigger marker of a recording.
struct RecordedMarker {
    int64_t sample; // 0-based, from the data's first sample
    int code;       // as the recording gives it (it may carry bits of a line held high)
};

// What the matching takes of a recording.
struct MarkerTrack {
    double sampling_frequency = 0; // Hz, positive
    int64_t samples = 0;           // the data's length in samples; 0: not known
    // The first sample of each segment (the recorder restarted: `New Segment`), ascending;
    // the first segment always starts at 0 (added when missing). Empty: one segment.
    std::vector<int64_t> segment_starts;
    std::vector<RecordedMarker> markers; // any order
};

enum class CodeStatus { matched, lost };
enum class MarkerStatus { matched, extra_bounce, extra_held_line, extra_unknown };

// "matched", "lost"; "matched", "extra_bounce", "extra_held_line", "extra_unknown".
const char *status_name(CodeStatus status);
const char *status_name(MarkerStatus status);

// What became of one sent code.
struct CodeOutcome {
    CodeStatus status = CodeStatus::lost;
    long marker = -1;          // index into MarkerTrack::markers when matched
    double residual_ms = 0;    // matched: the marker's time minus the line's, ms
    bool late = false;         // matched beyond the tolerance, after the line: a delivery
                               // held back (see match_markers)
    long stray = -1;           // lost: the nearest unmatched marker of its code within
                               // STRAY_S of the line's time, not taken as its (too far for
                               // a late delivery, or as near another code of its value);
                               // an index into MarkerTrack::markers, or -1
    double stray_ms = 0;       // that marker's time minus the line's, ms
    bool in_recording = false; // the line puts it inside a matched segment's data (a code
                               // lost there was expected; one outside fell before the
                               // recording, after it or in a gap between segments)
    int segment = -1;          // the segment the line puts it in, or -1
};

// What became of one marker.
struct MarkerOutcome {
    MarkerStatus status = MarkerStatus::extra_unknown;
    long code = -1;         // index into the sent codes when matched
    double residual_ms = 0; // matched: its time minus the line's, ms
    bool late = false;      // matched as a late delivery (CodeOutcome::late)
    int segment = 0;        // the segment it lies in
};

// One segment's line: recording seconds = offset_s + (1 + drift_ppm / 1e6) * torvex
// seconds, the drift shared by every segment of the recording (one amplifier, one clock).
struct SegmentClock {
    int64_t first_sample = 0;
    int64_t end_sample = -1; // one past its last sample; -1: the data's length not known
    bool fitted = false;     // its markers matched torvex's codes: it has a line
    double offset_s = 0;     // recording time (s from the first sample) at torvex time 0
    double first_time_s = 0; // torvex times of its first and last matched code
    double last_time_s = 0;
    size_t matched = 0;
};

// How far the residuals bend away from the straight line (the drift not constant).
struct ClockBend {
    bool measured = false; // at least 20 matched markers over at least a minute
    double curve_ms = 0;   // the largest departure of the residuals' best quadratic from
                           // zero over the matched span, ms (signed: + the recording late)
    double first_half_drift_ppm = 0;  // the drift fitted to the first half of the
    double second_half_drift_ppm = 0; // matched codes and to the second
    double change_ppm = 0;            // second minus first
    double change_se_ppm = 0;         // its standard error
    bool notable = false; // the change exceeds five standard errors and the curve half a
                          // sample period: the line alone misplaces events by curve_ms
};

// The whole outcome for one recording against one subject's sent codes.
struct SyncResult {
    bool matched = false; // at least one segment's markers matched the codes
    double sampling_frequency = 0;
    std::vector<CodeOutcome> codes;     // one per sent code, in the order given
    std::vector<MarkerOutcome> markers; // one per marker, in the order given
    std::vector<SegmentClock> segments;
    size_t codes_matched = 0, codes_lost = 0;
    size_t codes_late = 0; // of the matched, those delivered late (CodeOutcome::late)
    size_t extra_bounce = 0, extra_held_line = 0, extra_unknown = 0;
    int held_high_mask = 0; // bits high on (nearly) every value the markers take that
                            // clearly fewer of torvex's codes hold: masked before codes are
                            // compared
    int held_low_mask = 0;  // bits torvex's codes hold that no marker value shows (a dead
                            // line): masked too
    double offset_s = 0;    // the recording's time at torvex's first frame (torvex time 0)
                            // through the first fitted segment's line. In the markers' own
                            // convention, as every time here: a marker sits at the first
                            // sample that shows its code, so the line lies the trigger box's
                            // delivery delay and half a sample period (on average) after
                            // the moment torvex wrote the code
    double drift_ppm = 0;   // (recording seconds per torvex second - 1) * 1e6: + the
                            // amplifier's clock runs fast against the computer's
    // The RMS over the markers matched on time (the box's jitter); the |largest| over
    // every matched marker, the late ones too.
    double residual_rms_ms = 0, residual_max_ms = 0;
    double tolerance_ms = 0; // how far from the line a marker may lie and still match
                             // as delivered on time
    ClockBend bend;
    // Matched markers over the markers that carry a code (neither a held line's pattern
    // alone nor a bounce beside a matched one; unmatched ones at one sample counted once)
    // within the run's time as the line puts it (torvex's first code to its last, a second
    // either side): how well the recording fits these codes (another task's markers before
    // or after the run do not count).
    double score = 0;
};

// Matches `track` against `sent` (any order). A coarse offset from votes of code-equal
// pairs in stretches of the recording (up to four candidate offsets tried, each one that
// beats every other offset of its stretch), an alignment of the two sequences (the
// heaviest chain of code-equal pairs in order within a tolerance of the predicted time,
// widened in steps from the seed with a line refitted each time), the robust line, then
// every marker matched again against it within 5 robust scales of the residuals (1 to
// 30 ms) plus 1.5 sample periods. A segment is matched where at least 8 of its markers
// and half of those within the run's time are (3, once another segment gave the drift);
// the others' markers are extra and their codes lost.
//
// Then the late deliveries: a code still lost whose value a marker shows after the line's
// time, beyond the tolerance but within its late window (LATE_MAX_S, and at most
// LATE_GAP_SHARE of the time to the nearest other code of its value), is matched and
// flagged late where that marker is unambiguously its own: the nearest of its value to
// the line's time on either side, no other code of that value predicted as near it, and
// in order with the codes matched before and after it. A byte reaches the lines after
// torvex wrote it, never before, so only a late marker is looked for. Late markers carry
// no weight in the line (it is fitted before them) and are no bounces. Never fails: with
// no sampling frequency, no codes or no markers, or markers that fit none of the codes,
// `matched` is false, every code lost and every marker extra.
// The late window: a missed USB frame costs 1 ms, a busy host or a pseudo-terminal's
// worker a few; 20 ms covers them and stays far below a trial's length, the usual time
// between two codes of one value. A quarter of the time to the nearest other code of the
// value keeps that code at least three times as far from the marker as its own.
constexpr double LATE_MAX_S = 20e-3;
constexpr double LATE_GAP_SHARE = 0.25;
constexpr double STRAY_S = 1; // how far a lost code's stray marker is looked for
SyncResult match_markers(const std::vector<SentCode> &sent, const MarkerTrack &track);

// Where torvex time `t` lies in the recording, through the line of the segment whose data
// it falls in (or, outside every segment's data, the nearest segment's line): an event
// lands where the recorder would have put a marker written at that moment.
struct RecordingTime {
    bool mapped = false; // a fitted line exists
    bool inside = false; // it lies within that segment's data
    int segment = -1;
    double seconds = 0; // from the data's first sample, unrounded
    int64_t sample = 0; // the nearest sample, 0-based
};
RecordingTime recording_time(const SyncResult &sync, double t);

// The choice of a recording's subject among many by content.
struct SubjectScore {
    size_t subject; // index into the subjects given
    double score;   // SyncResult::score
    size_t matched; // markers matched
};
enum class SubjectVerdict { clear, ambiguous, none };
struct SubjectChoice {
    SubjectVerdict verdict = SubjectVerdict::none;
    long best = -1;                   // the best subject's index, or -1 when none qualifies
    std::vector<SubjectScore> scores; // every subject, best first
    SyncResult sync;                  // the best subject's matching (empty when none)
};

// A subject qualifies with at least MIN_SUBJECT_MATCHES markers matched and a score of at
// least MIN_SUBJECT_SCORE (another subject's codes match none: its score is 0). The best
// qualifying subject is `clear` when no other qualifies or its score leads the next
// qualifying one's by SUBJECT_MARGIN, `ambiguous` otherwise (two subjects with the same
// codes); `none` when no subject qualifies. Scores list the qualifying subjects first.
constexpr size_t MIN_SUBJECT_MATCHES = 8;
constexpr double MIN_SUBJECT_SCORE = 0.5;
constexpr double SUBJECT_MARGIN = 0.2;
SubjectChoice choose_subject(const std::vector<std::vector<SentCode>> &subjects,
                             const MarkerTrack &track);

} // namespace eeg
