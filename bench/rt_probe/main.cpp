// rt_probe: measures the response times the real program records against the true
// ones, from outside. It starts the program on a private Xvfb with a configuration
// made for the purpose, registers a subject, answers the instruction screen, then on
// every trial watches one screen row for the picture's onset (as a photodiode would),
// presses the space bar through XTEST at a planned delay after it, and finally compares
// the RT and RESP columns of the trial data file with what it did, and the picture
// onsets of the program's events file with the onsets it saw and with the display's
// refreshes its own Present client logged. Start at main().
#include <unistd.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "rt_probe/detection_row.h"
#include "rt_probe/frame_copy.h"
#include "rt_probe/goal.h"
#include "rt_probe/key_stamps.h"
#include "rt_probe/refresh_log.h"
#include "rt_probe/session.h"
#include "rt_probe/x_probe.h"
#include "timing_common/timing.h"
#include "xdrive/locate.h"
#include "xdrive/xdrive.h"

namespace rt_probe {
namespace {

using timing::now_ns;

constexpr int64_t MS = 1000000; // nanoseconds per millisecond

// The two response windows of the probe's configuration. They differ in whole seconds,
// so the DUR column of the data file tells which one a trial had.
constexpr int WINDOW_SHORT = 950;  // DUR 0
constexpr int WINDOW_LONG = 1200;  // DUR 1
constexpr int DEFAULT_TRIALS = 76; // 60 presses between 150 and 900 ms, 16 at window ends
const char *const SUBJECT = "probe";
constexpr int CALIBRATION_PRESSES = 300; // after the program has ended

// SCHED_FIFO priorities of --realtime: Allegro's timer thread above everything, the
// probe and the X server above the program's polling loop, which never blocks.
constexpr int POLLING_PRIORITY = 10, PROBE_PRIORITY = 20, HELPER_PRIORITY = 30;

std::string configuration_text(int trials) {
    // Criteria 3 1 can never be met (K above N), so every trial runs in the practice
    // phase until the trial limit: one instruction screen, then nothing but trials.
    std::ostringstream cfg;
    cfg << "# written by rt_probe\n"
        << "TrialDuration1 " << WINDOW_SHORT << "\n"
        << "TrialDuration2 " << WINDOW_LONG << "\n"
        << "MaxTrials " << trials << "\n"
        << "NumReversals 1\n"
        << "Criteria 3 1\n";
    return cfg.str();
}

// ---------------------------------------------------------------------------------------
// The plan: when to press on each trial, in milliseconds after the onset.

struct Planned {
    double delay_ms;
    bool at_window_end; // aimed within 2 ms of one window's end
};

// Regular delays spread over 150 to 900 ms with fractional parts, and presses aimed at
// 0.5 to 2 ms before and after the end of each window, shuffled with a fixed seed.
// Which window a trial has is drawn by the program, so a press aimed at the end of the
// long window may fall on a short one (then it is a late press) and one aimed at the
// end of the short window on a long one (then it is an ordinary press).
std::vector<Planned> plan_presses(int trials) {
    const double offsets[] = {-2, -1.5, -1, -0.5, 0.5, 1, 1.5, 2};
    std::vector<Planned> edge;
    for (int window : {WINDOW_SHORT, WINDOW_LONG})
        for (double off : offsets)
            edge.push_back({window + off, true});
    const int edge_count = std::min<int>(static_cast<int>(edge.size()), trials * 16 / 76);
    // A shorter run takes its edge presses spread over the list, so that both windows'
    // ends are pressed on both sides; the full run takes them all, in order.
    std::vector<Planned> plan;
    for (int i = 0; i < edge_count; ++i)
        plan.push_back(edge[static_cast<size_t>(i * static_cast<int>(edge.size()) / edge_count)]);
    for (int i = 0; static_cast<int>(plan.size()) < trials; ++i)
        plan.push_back({150.0 + std::fmod(i * 137.37, 750.0), false});
    std::mt19937 rng(20240601);
    std::shuffle(plan.begin(), plan.end(), rng);
    return plan;
}

// ---------------------------------------------------------------------------------------
// What the probe saw and did on one trial (times in CLOCK_MONOTONIC ns).

struct Observed {
    Planned plan{};
    bool onset_seen = false;
    int64_t onset = 0;             // estimated moment the picture reached the screen
    int64_t onset_bracket = 0;     // the onset lies within this span (ns)
    Stamp press{};                 // when the press request left and was handled
    int64_t press_ns = 0;          // the press's time (press_time_of, once all trials are run)
    std::optional<KeyStamp> stamp; // the server's stamp of the press, as the probe saw it
    int64_t stamp_ms = -1;         // that stamp in CLOCK_MONOTONIC milliseconds
    std::optional<ProgramPress> program; // the program's own record of the press
    bool offset_seen = false;
    int64_t offset = 0; // the picture gone (row uniform again)
    std::optional<int32_t> onset_ticks, keyseen_ticks;
    int64_t keyseen = 0; // the program's key[KEY_SPACE] found down
    double true_rt_ms() const { return (press_ns - onset) / 1e6; }
    // The same with the press at the middle of its bracket (the probe's earlier way).
    double bracket_rt_ms() const { return (press.middle() - onset) / 1e6; }
};

// The row is read back without pause; the change happened between the server's
// reading for the previous request and its reading for this one, so the onset is put
// at the middle of [previous request sent, this reply] and that span is its bracket.
bool watch_for_change(XProbe &x, int row, bool want_uniform, int64_t give_up, int64_t *when,
                      int64_t *bracket) {
    RowGrab prev = x.row(row);
    while (prev.replied < give_up) {
        const RowGrab g = x.row(row);
        if (g.ok && g.uniform == want_uniform) {
            *when = prev.sent + (g.replied - prev.sent) / 2;
            *bracket = g.replied - prev.sent;
            return true;
        }
        prev = g;
    }
    return false;
}

// Runs one trial from its fixation cross to the release of the key.
Observed probe_trial(XProbe &x, const ProgramMemory &mem, const KeyStampLog &stamps, int row,
                     Planned plan) {
    Observed o;
    o.plan = plan;
    // Fixation cross: 1000 ms, then a blank, the fade and the picture.
    const int64_t cross_deadline = now_ns() + 30000 * MS;
    while (x.screen_kind() != xdrive::FrameKind::cross) {
        if (now_ns() > cross_deadline)
            return o;
        timing::sleep_ns(2 * MS);
    }
    timing::sleep_ns(850 * MS);
    int64_t when, bracket;
    // The row goes uniform once the cross is gone (it may be already) and stays so
    // through the fade; the picture makes it non-uniform.
    if (!watch_for_change(x, row, true, now_ns() + 3000 * MS, &when, &bracket) ||
        !watch_for_change(x, row, false, now_ns() + 3000 * MS, &o.onset, &o.onset_bracket))
        return o;
    o.onset_seen = true;
    o.onset_ticks = mem.ms_ticks();

    // Until shortly before the press, look every 0.5 ms whether the window has already
    // ended (a press planned after the window's end).
    const int64_t target = o.onset + static_cast<int64_t>(plan.delay_ms * MS);
    int64_t prev_sent = now_ns();
    while (!o.offset_seen && now_ns() < target - 3 * MS) {
        const RowGrab g = x.row(row);
        if (g.ok && g.uniform) {
            o.offset_seen = true;
            o.offset = prev_sent + (g.replied - prev_sent) / 2;
        }
        prev_sent = g.sent;
        timing::sleep_ns(500000);
    }
    timing::wait_until_ns(target);
    o.press = x.space(true);

    // The program's own view of the key, for the break-down of the delay. Looked at
    // every 50 us or so rather than without pause: the program's polling loop and the
    // X server need the two cores more than the probe does.
    if (mem.available()) {
        const int64_t stop = now_ns() + 200 * MS;
        while (now_ns() < stop) {
            const std::optional<bool> down = mem.space_down();
            if (down && *down) {
                o.keyseen = now_ns();
                o.keyseen_ticks = mem.ms_ticks();
                break;
            }
            timing::sleep_ns(50000);
        }
    }
    if (!o.offset_seen)
        o.offset_seen = watch_for_change(x, row, true, now_ns() + 3000 * MS, &o.offset, &bracket);
    o.stamp = stamps.first_after(o.press.sent, now_ns() + 20 * MS);
    if (o.stamp)
        o.stamp_ms = widen_stamp_ms(o.stamp->server_ms, o.stamp->arrived_ns);
    // Held long enough for Allegro's own 10 ms input thread to see it too.
    timing::wait_until_ns(o.press.sent + 80 * MS);
    o.program = mem.newest_space_press();
    if (o.program && o.program->seen_ns < o.press.sent)
        o.program.reset(); // an earlier press: this one never reached the key handling
    x.space(false);
    return o;
}

// ---------------------------------------------------------------------------------------
// When a press happened. The server stamps the key with its clock (CLOCK_MONOTONIC,
// truncated to the millisecond) when it handles the XTEST request, somewhere between the
// request leaving and the XSync reply; where, the middle of that bracket does not tell
// (the server handles the request as soon as it reads it, and the reply comes after it
// has passed the event on to its clients). Over presses made at every point of a
// millisecond the truncation averages out to half a millisecond, so the mean of
// (stamp + 0.5 ms) - request is where in the bracket the server takes a key: a second
// way of knowing when the press happened, independent of the round trip.

// The presses whose bracket is at most this long place the press (which ones does not
// depend on where in its millisecond a press fell, so the average stays unbiased; a
// request the server read only after being held up would pull it off).
constexpr int64_t PLACING_BRACKET_NS = 1 * MS;

// (stamp + 0.5 ms) - request sent, ms, over the presses with a stamp and a bracket of at
// most `max_bracket_ns`.
std::vector<double> stamp_offsets_ms(const std::vector<Observed> &obs,
                                     int64_t max_bracket_ns = INT64_MAX) {
    std::vector<double> offsets;
    for (const Observed &o : obs)
        if (o.stamp_ms >= 0 && o.press.acked - o.press.sent <= max_bracket_ns)
            offsets.push_back((o.stamp_ms * MS + MS / 2 - o.press.sent) / 1e6);
    return offsets;
}

// The press's time: the request plus the mean offset of the server's stamp, where that
// lies inside what the bracket and the stamp's millisecond leave open; else (a request
// the server took late or early in a long bracket) the middle of what they leave open.
// The bracket's middle where the server's stamp was not seen.
int64_t press_time_of(const Observed &o, double offset_ms) {
    if (o.stamp_ms < 0 || std::isnan(offset_ms))
        return o.press.middle();
    int64_t lo = std::max(o.press.sent, o.stamp_ms * MS);
    int64_t hi = std::min(o.press.acked, o.stamp_ms * MS + MS);
    if (lo > hi) { // the stamp outside the bracket: the bracket alone
        lo = o.press.sent;
        hi = o.press.acked;
    }
    const int64_t at_offset = o.press.sent + static_cast<int64_t>(offset_ms * 1e6);
    return at_offset >= lo && at_offset <= hi ? at_offset : lo + (hi - lo) / 2;
}

// The candidate rules for the program's press time, from what the program has: the moment
// its input handling took the event and the server's millisecond stamp.
struct CandidateRule {
    const char *name;
    int64_t (*time_ns)(int64_t seen_ns, int64_t stamp_ms);
};

// Taken `lo_us` to `hi_us` after the server stamped it: the press lies in
// [seen - hi, seen - lo] and in the stamp's millisecond; the middle of both. Where they
// do not meet: taken later than that, the middle of the stamp's millisecond; sooner, the
// middle of the stamp's start .. the moment taken.
template <int lo_us, int hi_us> int64_t delivery_band_rule(int64_t seen_ns, int64_t stamp_ms) {
    const int64_t start = stamp_ms * MS, end = start + MS;
    const int64_t lo = std::max(start, seen_ns - hi_us * 1000);
    const int64_t hi = std::min(end, seen_ns - lo_us * 1000);
    if (lo <= hi)
        return lo + (hi - lo) / 2;
    if (seen_ns - hi_us * 1000 >= end)
        return start + MS / 2;
    const int64_t latest = std::clamp(seen_ns, start, end);
    return start + (latest - start) / 2;
}

int64_t middle_of_stamp_and_taken(int64_t seen_ns, int64_t stamp_ms) {
    const int64_t start = stamp_ms * MS;
    if (seen_ns < start)
        return seen_ns;
    return start + (std::min(seen_ns, start + MS) - start) / 2;
}

int64_t middle_of_stamp(int64_t, int64_t stamp_ms) {
    return stamp_ms * MS + MS / 2;
}

int64_t moment_taken(int64_t seen_ns, int64_t) {
    return seen_ns;
}

const CandidateRule CANDIDATE_RULES[] = {
    // name                                          rule
    {"middle of [stamp, min(taken, stamp + 1 ms)]", middle_of_stamp_and_taken},
    {"middle of the stamp's millisecond", middle_of_stamp},
    {"the moment taken", moment_taken},
    {"delivery 0..0.3 ms, within the stamp's ms", delivery_band_rule<0, 300>},
    {"delivery 0.05..0.3 ms, within the stamp's ms", delivery_band_rule<50, 300>},
    {"delivery 0.05..0.5 ms, within the stamp's ms", delivery_band_rule<50, 500>},
    {"delivery 0.1..0.6 ms, within the stamp's ms", delivery_band_rule<100, 600>},
};

// ---------------------------------------------------------------------------------------
// Getting the program to its first trial.

bool register_subject(XProbe &x) {
    // The window is looked for again each time: Allegro first maps its drawing window on
    // its own and only then moves it into the window that will hold it.
    const int64_t give_up = now_ns() + 20000 * MS;
    while (!x.find_window(100) || x.screen_kind() != xdrive::FrameKind::dialog) {
        if (now_ns() > give_up)
            return false;
        timing::sleep_ns(50 * MS);
    }
    timing::sleep_ns(300 * MS);
    constexpr xdrive::DialogLayout dialog = xdrive::dialog_layout(800, 600);
    x.click(dialog.field_x, dialog.field_y); // gives the identifier field the focus
    x.type(SUBJECT);
    x.click(dialog.ok_x, dialog.ok_y);
    return true;
}

bool answer_instruction_screen(XProbe &x) {
    // White lines on black, the dialog gone.
    const int64_t give_up = now_ns() + 20000 * MS;
    while (x.screen_kind() != xdrive::FrameKind::text) {
        if (now_ns() > give_up)
            return false;
        timing::sleep_ns(20 * MS);
    }
    timing::sleep_ns(200 * MS);
    x.space(true);
    timing::sleep_ns(80 * MS);
    x.space(false);
    return true;
}

// ---------------------------------------------------------------------------------------
// The data file and the report.

struct Record {
    int dur = -1, resp = -1, rt = -1;
};

// The lines of a tab-separated file after its header, each split at its TABs.
std::vector<std::vector<std::string>> rows_of(const std::string &path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream fields(line);
        std::string col;
        while (std::getline(fields, col, '\t'))
            cols.push_back(col);
        rows.push_back(cols);
    }
    return rows;
}

std::vector<Record> read_records(const std::string &path) {
    std::vector<Record> records;
    for (const std::vector<std::string> &cols : rows_of(path)) {
        if (cols.size() >= 10)
            records.push_back(
                {atoi(cols[5].c_str()), atoi(cols[6].c_str()), atoi(cols[9].c_str())});
    }
    return records;
}

// One frame row of the program's events file.
struct FrameRow {
    std::string event;
    int trial = -1;    // counted over the run; -1 outside a trial
    int64_t onset = 0; // CLOCK_MONOTONIC ns
    bool missed = false;
    bool present = false;          // onset_source present (else xsync)
    int64_t msc = -1;              // the refresh it came on (Present only)
    double response_time_ms = NAN; // picture rows with a response: the unrounded RT
};

// The frame rows of the events file at `path`, their onsets made absolute with the
// sidecar's FirstFrameMonotonicTime; empty when either file is missing.
std::vector<FrameRow> read_frame_rows(const std::string &path, const std::string &sidecar) {
    std::ifstream json(sidecar);
    const nlohmann::json anchors = nlohmann::json::parse(json, nullptr, false);
    if (!anchors.is_object() || !anchors.contains("FirstFrameMonotonicTime") ||
        !anchors["FirstFrameMonotonicTime"].is_number())
        return {};
    const double first_s = anchors["FirstFrameMonotonicTime"].get<double>();
    std::vector<FrameRow> rows;
    for (const std::vector<std::string> &cols : rows_of(path)) {
        if (cols.size() < 11 || cols[8] == "n/a") // press rows have no onset source
            continue;
        FrameRow row;
        row.event = cols[2];
        row.trial = cols[3] == "n/a" ? -1 : atoi(cols[3].c_str());
        row.onset = std::llround((first_s + strtod(cols[0].c_str(), nullptr)) * 1e9);
        row.missed = cols[9] == "1";
        row.present = cols[8] == "present";
        row.msc = cols[7] == "n/a" ? -1 : atoll(cols[7].c_str());
        if (cols.size() > 10 && cols[10] != "n/a")
            row.response_time_ms = strtod(cols[10].c_str(), nullptr) * 1e3;
        rows.push_back(row);
    }
    return rows;
}

// The load averages over 1, 5 and 15 minutes, as uptime shows them ("?" where unreadable).
std::string load_averages() {
    double one = 0, five = 0, fifteen = 0;
    FILE *f = fopen("/proc/loadavg", "r");
    const bool read = f && fscanf(f, "%lf %lf %lf", &one, &five, &fifteen) == 3;
    if (f)
        fclose(f);
    char text[64];
    snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return read ? text : "?";
}

// The probe's own timestamps of a trial are precise to +-0.5 ms when the onset lies in a
// span of at most 1 ms and the press request was handled within 0.5 ms of leaving.
bool probe_precise(const Observed &o) {
    return o.onset_bracket <= 1 * MS && o.press.acked - o.press.sent <= MS / 2;
}

struct Tally {
    std::vector<double> diff, diff_precise, key_lag, onset_lag, onset_bracket, press_ack, shown;
    int counted = 0, lost = 0, late_counted = 0, late_ok = 0, edge = 0, edge_rule_ok = 0;
    int outside_1_5 = 0, outside_1 = 0, early = 0, late = 0, unmatched = 0;
    std::vector<std::string> edge_lines, notes;
};

// Scores one trial against the window rule: a press the program's clock put at
// `window` ms or less counts; once more than `window` ms have passed the window is
// closed. The true press time decides within the 1 ms resolution of that clock:
// inside by more than 1.5 ms it must count, outside by more it must not.
void score_trial(const Observed &o, const Record &r, Tally *t) {
    const int window = r.dur == 0 ? WINDOW_SHORT : WINDOW_LONG;
    const double true_rt = o.true_rt_ms();
    const double diff = r.rt - true_rt;
    const bool inside = true_rt <= window - 1.5, outside = true_rt > window + 1.5;
    t->onset_bracket.push_back(o.onset_bracket / 1e6);
    t->press_ack.push_back((o.press.acked - o.press.sent) / 1e6);
    if (r.resp == 1) {
        ++t->counted;
        t->diff.push_back(diff);
        if (probe_precise(o))
            t->diff_precise.push_back(diff);
        t->outside_1 += std::fabs(diff) > 1.0 ? 1 : 0;
        if (std::fabs(diff) > 1.5) {
            ++t->outside_1_5;
            (diff < 0 ? t->early : t->late)++;
        }
        if (o.keyseen)
            t->key_lag.push_back((o.keyseen - o.press_ns) / 1e6);
        if (o.onset_ticks && o.keyseen_ticks)
            t->onset_lag.push_back(*o.onset_ticks - (*o.keyseen_ticks - r.rt));
    } else if (o.offset_seen) {
        t->shown.push_back((o.offset - o.onset) / 1e6 - (window + 1));
    }
    if (inside && r.resp != 1)
        ++t->lost;
    if (outside) {
        if (r.resp == 1)
            ++t->late_counted;
        else
            ++t->late_ok;
    }
    if (std::fabs(true_rt - window) <= 2.0) {
        ++t->edge;
        // Counted: the program's clock said `window` or less when it saw the key; the
        // RT is read once more after the loop, so it may be one tick later. Not counted:
        // more than `window` had passed by that clock.
        const bool rule_ok = (r.resp == 1 && r.rt <= window + 1 && !outside) ||
                             (r.resp == 0 && r.rt > window && !inside);
        t->edge_rule_ok += rule_ok ? 1 : 0;
        char line[200];
        snprintf(line, sizeof line, "    window %4d  true press %9.3f ms  RESP %d  RT %4d  %s",
                 window, true_rt, r.resp, r.rt, rule_ok ? "as the rule says" : "AGAINST THE RULE");
        t->edge_lines.push_back(line);
    }
}

// The program's own picture onsets against the probe's, where they fall in the display's
// refresh, and the frames that missed the refresh they were asked for.
void report_onsets(const std::vector<Observed> &obs, const std::vector<FrameRow> &frames,
                   const std::vector<Refresh> &refreshes) {
    std::vector<double> diff, diff_precise, after_refresh, after_named, grid_after, grid_phase,
        in_millisecond;
    int within_1ms_after = 0, within_1ms_named = 0, within_1ms_grid = 0, missed = 0,
        missed_pictures = 0, pictures = 0, present = 0;
    const RefreshGrid grid = fit_refresh_grid(refreshes);
    double worst_precise = 0;
    for (const FrameRow &f : frames) {
        missed += f.missed ? 1 : 0;
        present += f.present ? 1 : 0;
        if (f.event != "picture")
            continue;
        ++pictures;
        missed_pictures += f.missed ? 1 : 0;
        in_millisecond.push_back((f.onset % MS) / 1e6);
        const size_t i = static_cast<size_t>(f.trial - 1);
        if (f.trial < 1 || i >= obs.size() || !obs[i].onset_seen)
            continue;
        const double d = (f.onset - obs[i].onset) / 1e6;
        diff.push_back(d);
        if (obs[i].onset_bracket <= 1 * MS) {
            diff_precise.push_back(d);
            worst_precise = std::max(worst_precise, std::fabs(d));
        }
        if (!refreshes.empty()) {
            const double since = since_refresh_ms(refreshes, obs[i].onset);
            if (since >= 0) {
                after_refresh.push_back(since);
                within_1ms_after += since <= 1.0 ? 1 : 0;
            }
            if (grid.ok) {
                // The refresh the program named, or for a frame without Present the
                // latest one before it, on the fitted line.
                const double phase = grid_phase_ms(grid, obs[i].onset);
                const double after = f.msc >= 0 ? (obs[i].onset - grid.at_ns(f.msc)) / 1e6 : phase;
                grid_after.push_back(after);
                grid_phase.push_back(phase);
                within_1ms_grid += after >= -1.0 && after <= 1.0 ? 1 : 0;
            }
            const double named =
                f.msc >= 0 ? since_refresh_ms(refreshes, f.msc, obs[i].onset) : NAN;
            if (!std::isnan(named)) {
                after_named.push_back(named);
                within_1ms_named += std::fabs(named) <= 1.0 ? 1 : 0;
            }
        }
    }
    printf("picture onsets (the program's events file against the probe):\n");
    if (frames.empty()) {
        printf("  no events file\n");
        return;
    }
    print_figures("recorded onset - observed onset", diff);
    print_figures("same, trials the probe timed to +-0.5 ms", diff_precise);
    printf("  largest |recorded - observed| on those: %.3f ms\n", worst_precise);
    // Xvfb's refresh is a millisecond timer: its onsets may all fall at one point of a
    // millisecond, and then whole-millisecond RTs round alike whenever press times do too.
    print_figures("recorded onset's place in its millisecond", in_millisecond);
    if (refreshes.empty())
        printf("  (no refresh log: the X server has no Present)\n");
    print_figures("observed onset after the latest refresh", after_refresh);
    printf("  observed onsets within 1 ms after the latest refresh: %d of %zu\n", within_1ms_after,
           after_refresh.size());
    print_figures("observed onset after the refresh it came on", after_named);
    printf("  observed onsets within 1 ms of the probe's report of the refresh the program\n"
           "  named for them: %d of %zu\n",
           within_1ms_named, after_named.size());
    if (grid.ok) {
        printf("  the refresh fitted to the probe's reports: %.4f ms, reports %.3f ms (SD) off the "
               "line\n",
               grid.interval_ns / 1e6, grid.residual_sd_ms);
        print_figures("observed onset after its refresh, fitted", grid_after);
        print_figures("observed onset's place in the refresh, fitted", grid_phase);
        printf("  observed onsets within 1 ms of their refresh, fitted: %d of %zu\n",
               within_1ms_grid, grid_after.size());
    }
    printf("frames in the events file: %zu (%d through Present), missed their refresh: %d "
           "(pictures: %d of %d)\n",
           frames.size(), present, missed, missed_pictures, pictures);
}

// The events file's unrounded response times against the true ones; returns their
// figures for the goal.
timing::Stats report_precise_rts(const std::vector<Observed> &obs,
                                 const std::vector<FrameRow> &frames) {
    std::vector<double> diff, diff_precise;
    for (const FrameRow &f : frames) {
        const size_t i = static_cast<size_t>(f.trial - 1);
        if (f.event != "picture" || std::isnan(f.response_time_ms) || f.trial < 1 ||
            i >= obs.size() || !obs[i].onset_seen)
            continue;
        const double d = f.response_time_ms - obs[i].true_rt_ms();
        diff.push_back(d);
        if (probe_precise(obs[i]))
            diff_precise.push_back(d);
    }
    printf("the events file's response times (unrounded) minus true:\n");
    print_figures("precise RT - true", diff);
    print_figures("same, trials the probe timed to +-0.5 ms", diff_precise);
    return timing::stats_of(diff);
}

// The recorded response times against the true press measured from the onset the
// program recorded (the display's refresh time) instead of the picture the probe saw: what
// the press time and the rounding alone contribute. On Xvfb the two onsets differ by the
// server's copy of the frame, made after it has taken the refresh's time.
void report_rts_from_recorded_onsets(const std::vector<Observed> &obs,
                                     const std::vector<Record> &records,
                                     const std::vector<FrameRow> &frames) {
    std::vector<double> diff;
    for (const FrameRow &f : frames) {
        const size_t i = static_cast<size_t>(f.trial - 1);
        if (f.event != "picture" || f.trial < 1 || i >= obs.size() || i >= records.size() ||
            records[i].resp != 1 || !obs[i].onset_seen)
            continue;
        diff.push_back(records[i].rt - (obs[i].press_ns - f.onset) / 1e6);
    }
    printf("recorded RT minus (true press - recorded onset), presses the program counted:\n");
    print_figures("recorded - true, from the recorded onset", diff);
}

// The X server's copy of a frame: median and quartiles (each round is the difference of
// two round trips, so a single one may be held up by anything on the machine).
void report_frame_copy(std::vector<double> costs) {
    if (costs.empty()) {
        printf("  the X server's copy of an 800 x 600 frame: not measured\n");
        return;
    }
    std::sort(costs.begin(), costs.end());
    const auto at = [&](double share) { return timing::quantile_of_sorted(costs, share); };
    printf("  the X server's copy of an 800 x 600 frame, ms: median %.3f q1 %.3f q3 %.3f n %zu\n",
           at(0.5), at(0.25), at(0.75), costs.size());
}

// The presses made after the program had ended: (stamp + 0.5 ms) - request, and the
// bracket's middle minus that (what taking the middle as the press time errs by, on average).
struct Calibration {
    std::vector<double> offsets, middle_minus_stamp;
    std::vector<double> placing_offsets; // the offsets of those with a tight bracket
};

// Where the server stamped each press in the probe's bracket, how long after that the
// program took it, and what each candidate rule for the press time gives against the
// press's time (press_time_of); `calibration` holds the offsets of the presses made after
// the program had ended, with no client but the probe's.
void report_press_stamps(const std::vector<Observed> &obs, const std::vector<Record> &records,
                         const Calibration &calibration, double offset_ms, size_t placing_presses,
                         bool verbose) {
    std::vector<double> offsets = stamp_offsets_ms(obs), bracket, arrived, taken, taken_raw,
                        middle_minus_press, middle_minus_stamp;
    int outside = 0, disagree = 0;
    for (const Observed &o : obs) {
        if (o.stamp_ms < 0)
            continue;
        bracket.push_back((o.press.acked - o.press.sent) / 1e6);
        arrived.push_back((o.stamp->arrived_ns - o.press.sent) / 1e6);
        middle_minus_press.push_back((o.press.middle() - o.press_ns) / 1e6);
        middle_minus_stamp.push_back((o.press.middle() - o.stamp_ms * MS - MS / 2) / 1e6);
        outside += o.stamp_ms * MS + MS <= o.press.sent || o.stamp_ms * MS > o.press.acked;
        if (o.program) {
            taken.push_back((o.program->seen_ns - o.press_ns) / 1e6);
            taken_raw.push_back((o.program->seen_ns - o.stamp_ms * MS) / 1e6);
            disagree += o.program->stamp_ms != o.stamp_ms;
        }
    }
    printf(
        "the server's stamp of each press (XInput2 raw events on the probe's own connection):\n");
    if (offsets.empty()) {
        printf("  none seen\n");
        return;
    }
    print_figures("press bracket (request .. XSync reply)", bracket);
    print_figures("stamp + 0.5 ms - request", offsets);
    print_figures("same, presses after the program ended", calibration.offsets);
    print_figures("their bracket's middle - (stamp + 0.5 ms)", calibration.middle_minus_stamp);
    print_figures("stamp event read by the probe - request", arrived);
    printf("  stamps outside their bracket's milliseconds: %d\n", outside);
    printf("  each press put %.3f ms after its request (the mean over %zu presses with a bracket "
           "of at most 1 ms)\n",
           offset_ms, placing_presses);
    print_figures("bracket's middle - press time", middle_minus_press);
    print_figures("bracket's middle - (stamp + 0.5 ms)", middle_minus_stamp);
    // what follows is read from the program's memory, which a stripped program keeps
    if (taken.empty())
        return;
    printf("the program's record of each press (its memory):\n");
    printf("  its stamp differs from the probe's: %d of %zu\n", disagree, taken.size());
    print_figures("taken by the program - press time", taken);
    print_figures("taken by the program - stamp's start", taken_raw);
    // Presses after a window's end are taken by the library's 10 ms input pass, not the
    // response window's loop: their delivery says nothing of the response times.
    const auto counted = [&](size_t i) { return i < records.size() && records[i].resp == 1; };
    for (const bool counted_only : {false, true}) {
        printf(counted_only ? "the same, presses the program counted as responses:\n"
                            : "candidate press-time rules, minus the press time (ms):\n");
        for (const CandidateRule &rule : CANDIDATE_RULES) {
            std::vector<double> errors;
            for (size_t i = 0; i < obs.size(); ++i)
                if (obs[i].program && obs[i].program->stamp_ms >= 0 &&
                    (!counted_only || counted(i)))
                    errors.push_back(
                        (rule.time_ns(obs[i].program->seen_ns, obs[i].program->stamp_ms) -
                         obs[i].press_ns) /
                        1e6);
            print_figures(rule.name, errors);
        }
        std::vector<double> recorded, taken_counted;
        for (size_t i = 0; i < obs.size(); ++i) {
            if (!obs[i].program || (counted_only && !counted(i)))
                continue;
            recorded.push_back((obs[i].program->time_ns - obs[i].press_ns) / 1e6);
            if (counted_only) // over every press it is "taken by the program" above
                taken_counted.push_back((obs[i].program->seen_ns - obs[i].press_ns) / 1e6);
        }
        print_figures("the program's own press time", recorded);
        if (counted_only)
            print_figures("taken - press time, counted presses", taken_counted);
    }
    std::vector<double> in_millisecond;
    for (const Observed &o : obs)
        if (o.program)
            in_millisecond.push_back((o.program->time_ns % MS) / 1e6);
    print_figures("its place in its millisecond", in_millisecond);
    if (!verbose)
        return;
    printf("  press: trial sent acked stamp_ms arrived taken program_time press_ns (ns)\n");
    for (size_t i = 0; i < obs.size(); ++i) {
        const Observed &o = obs[i];
        if (o.stamp_ms >= 0 && o.program)
            printf("  press: %zu %lld %lld %lld %lld %lld %lld %lld\n", i + 1,
                   static_cast<long long>(o.press.sent), static_cast<long long>(o.press.acked),
                   static_cast<long long>(o.stamp_ms), static_cast<long long>(o.stamp->arrived_ns),
                   static_cast<long long>(o.program->seen_ns),
                   static_cast<long long>(o.program->time_ns), static_cast<long long>(o.press_ns));
    }
}

// Presses of the space bar after the program has ended, at every point of a millisecond
// (pauses of 2 to 4 ms with a fractional part): where the server stamps a press in the
// bracket when it has no other client to pass it to.
Calibration calibrate_stamps(XProbe &x, const KeyStampLog &stamps, int presses) {
    Calibration c;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int64_t> pause(2 * MS, 4 * MS);
    for (int i = 0; i < presses && stamps.available(); ++i) {
        timing::wait_until_ns(now_ns() + pause(rng));
        const Stamp press = x.space(true);
        const std::optional<KeyStamp> stamp = stamps.first_after(press.sent, now_ns() + 20 * MS);
        x.space(false);
        if (!stamp)
            continue;
        const int64_t stamp_middle =
            widen_stamp_ms(stamp->server_ms, stamp->arrived_ns) * MS + MS / 2;
        c.offsets.push_back((stamp_middle - press.sent) / 1e6);
        if (press.acked - press.sent <= PLACING_BRACKET_NS)
            c.placing_offsets.push_back((stamp_middle - press.sent) / 1e6);
        c.middle_minus_stamp.push_back((press.middle() - stamp_middle) / 1e6);
    }
    return c;
}

// Prints the response times' figures; returns the ones the goal is judged on (recorded
// minus true, the presses more than 1 ms off, lost, and counted more than 1.5 ms after a
// window's end).
GoalFigures report(const std::vector<Observed> &obs, const std::vector<Record> &records,
                   bool verbose) {
    Tally t;
    const size_t n = std::min(obs.size(), records.size());
    if (obs.size() != records.size())
        printf("  note: %zu trials probed, %zu records in the data file\n", obs.size(),
               records.size());
    if (verbose)
        printf("  trial window planned_ms true_rt_ms RESP   RT rec-true key_lag_ms onset_lag "
               "onset_span\n");
    for (size_t i = 0; i < n; ++i) {
        const Observed &o = obs[i];
        if (!o.onset_seen) {
            ++t.unmatched;
            continue;
        }
        score_trial(o, records[i], &t);
        if (verbose && records[i].resp == 1)
            printf("  %5zu %6d %10.3f %10.3f %4d %4d %8.3f %10.3f %9d %10.3f\n", i + 1,
                   records[i].dur == 0 ? WINDOW_SHORT : WINDOW_LONG, o.plan.delay_ms,
                   o.true_rt_ms(), records[i].resp, records[i].rt, records[i].rt - o.true_rt_ms(),
                   o.keyseen ? (o.keyseen - o.press_ns) / 1e6 : NAN,
                   o.onset_ticks && o.keyseen_ticks
                       ? *o.onset_ticks - (*o.keyseen_ticks - records[i].rt)
                       : -999,
                   o.onset_bracket / 1e6);
        else if (verbose)
            printf("  %5zu %6d %10.3f %10.3f %4d %4d  (window ran out)\n", i + 1,
                   records[i].dur == 0 ? WINDOW_SHORT : WINDOW_LONG, o.plan.delay_ms,
                   o.true_rt_ms(), records[i].resp, records[i].rt);
    }
    const timing::Stats d = timing::stats_of(t.diff);
    printf("recorded minus true RT, presses the program counted:\n");
    print_figures("recorded - true", t.diff);
    printf("  within +-1.5 ms: %zu of %zu (more than 1.5 ms early: %d, late: %d)\n",
           t.diff.size() - static_cast<size_t>(t.outside_1_5), t.diff.size(), t.early, t.late);
    printf("  within +-1 ms: %zu of %zu\n", t.diff.size() - static_cast<size_t>(t.outside_1),
           t.diff.size());
    print_figures("same, trials the probe timed to +-0.5 ms", t.diff_precise);
    printf("presses: %d counted; lost (pressed more than 1.5 ms inside the window, not "
           "counted): %d;\n  pressed more than 1.5 ms after the window's end: %d not counted, "
           "%d counted\n",
           t.counted, t.lost, t.late_ok, t.late_counted);
    printf("presses within 2 ms of the window's end: %d, scored as the window rule says: %d\n",
           t.edge, t.edge_rule_ok);
    for (const std::string &line : t.edge_lines)
        printf("%s\n", line.c_str());
    if (!t.key_lag.empty() || !t.onset_lag.empty() || !t.shown.empty())
        printf("break-down (the program's key[] and ms_ticks read from its memory):\n");
    print_figures("key seen by the program after the press", t.key_lag);
    print_figures("onset lag: picture seen - window start", t.onset_lag, "ticks");
    print_figures("picture shown - (window + 1), no response", t.shown);
    printf("the probe's own precision:\n");
    print_figures("onset bracket (span holding the onset)", t.onset_bracket);
    print_figures("press request sent to handled", t.press_ack);
    if (t.unmatched)
        printf("  trials whose onset the probe missed: %d\n", t.unmatched);
    GoalFigures figures;
    figures.recorded = d;
    figures.outside_1ms = t.outside_1;
    figures.lost = t.lost;
    figures.late_counted = t.late_counted;
    return figures;
}

// ---------------------------------------------------------------------------------------

struct Options {
    std::string program, assets;
    int trials = DEFAULT_TRIALS;
    bool keep = false, verbose = false, realtime = false, raise_instrument = false;
    bool program_normal_priority = false;
};

// The usage on `out`, then the exit with `status` (0 for --help, 2 for a usage error).
[[noreturn]] void usage(FILE *out, int status) {
    fprintf(out,
            "usage: torvex-probe [--program PATH] [--assets DIR] [--trials N] [--realtime]\n"
            "                    [--raise-instrument] [--program-normal-priority] [--keep]\n"
            "                    [--verbose] [--help]\n"
            "  PATH: the torvex to probe, datafile appended (default: ./torvex if there is\n"
            "        one, else /usr/bin/torvex)\n"
            "  DIR:  S1.pcx .. S6.pcx, reward.wav, punish.wav (default: the current\n"
            "        directory if it holds them all, else /usr/share/torvex)\n"
            "  N:    trials, a multiple of 4 (default %d)\n"
            "  --realtime: SCHED_FIFO for the probe and Xvfb (20), the program's polling\n"
            "       thread (10) and its other threads (30), as if it had the machine to itself\n"
            "  --raise-instrument: SCHED_FIFO (20) for the probe and Xvfb only; the program\n"
            "       starts at the normal policy and raises its own priority or not\n"
            "  --program-normal-priority: the program starts without the right to raise its\n"
            "       priority (CAP_SYS_NICE dropped from what it may hold), so it stays at the\n"
            "       normal priority; with --raise-instrument the probe still times it precisely\n"
            "  --keep: keep the temporary folder (named on standard error): the program's\n"
            "       output, its messages and data files\n"
            "  --verbose: one line per trial\n"
            "  --help: this text\n",
            DEFAULT_TRIALS);
    exit(status);
}

Options parse_options(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--program" && i + 1 < argc)
            o.program = argv[++i];
        else if (a == "--assets" && i + 1 < argc)
            o.assets = argv[++i];
        else if (a == "--trials" && i + 1 < argc)
            o.trials = atoi(argv[++i]);
        else if (a == "--realtime")
            o.realtime = true;
        else if (a == "--raise-instrument")
            o.raise_instrument = true;
        else if (a == "--program-normal-priority")
            o.program_normal_priority = true;
        else if (a == "--keep")
            o.keep = true;
        else if (a == "--verbose")
            o.verbose = true;
        else if (a == "--help" || a == "-h")
            usage(stdout, 0);
        else
            usage(stderr, 2);
    }
    if (o.trials < 4 || o.trials % 4 != 0)
        usage(stderr, 2);
    // Not given: the current directory's own, else the installed ones.
    std::string error;
    const auto program = xdrive::locate_program(o.program, ".", xdrive::INSTALLED_PROGRAM, &error);
    std::optional<std::string> assets;
    if (program)
        assets = xdrive::locate_assets(o.assets, ".", xdrive::INSTALLED_SHARE, &error);
    if (!program || !assets) {
        fprintf(stderr, "rt_probe: %s\n", error.c_str());
        exit(2);
    }
    o.program = *program;
    o.assets = *assets;
    return o;
}

int run(const Options &opt) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const DetectionRow row = choose_detection_row(opt.assets);
    if (row.y < 0) {
        fprintf(stderr, "rt_probe: %s\n", row.error.c_str());
        return 2;
    }
    const std::string load_before = load_averages();
    printf("rt_probe: %s, %d trials, windows %d and %d ms, onset watched on row %d\n",
           opt.program.c_str(), opt.trials, WINDOW_SHORT, WINDOW_LONG, row.y);

    if ((opt.realtime || opt.raise_instrument) && !use_fifo_scheduling(PROBE_PRIORITY)) {
        fprintf(stderr, "rt_probe: --realtime and --raise-instrument need the right to use "
                        "SCHED_FIFO\n");
        return 2;
    }
    if (opt.keep)
        setenv("XDRIVE_KEEP", "1", 1); // the session's directory stays, and is named
    xdrive::Session program(xdrive::ProgramFiles{opt.program, opt.assets, ""});
    // A link rather than a copy: the program runs from its own file, with whatever
    // capabilities the lab granted it there.
    program.link_program();
    // A study folder taken for the assets may hold its own torvex, which the link stands
    // for already: copying it over the link would copy the file onto itself.
    program.add_assets({"torvex"});
    program.write_config(configuration_text(opt.trials));
    xdrive::VirtualDisplay server(1024, 768);
    XProbe x(server.connection());
    const RefreshLog refresh_log(server.name());
    const KeyStampLog stamps(server.name());
    // Xvfb has inherited the probe's policy; the program must not.
    if (opt.raise_instrument && !opt.realtime && !reset_scheduling_on_fork(PROBE_PRIORITY)) {
        fprintf(stderr, "rt_probe: cannot start the program at the normal policy\n");
        return 2;
    }
    if (opt.program_normal_priority && !withhold_priority_right()) {
        fprintf(stderr, "rt_probe: cannot keep the program from raising its priority\n");
        return 2;
    }
    program.start(server.name());
    if (!x.find_window(20000) || !register_subject(x)) {
        fprintf(stderr, "rt_probe: no registration dialog (has the program's dialog landed?)\n");
        return 2;
    }
    if (opt.realtime)
        printf("  real-time scheduling: %d threads of the program set\n",
               set_program_priorities(program.pid(), POLLING_PRIORITY, HELPER_PRIORITY));
    const ProgramMemory mem(program.pid(), program.dir() + "/torvex");
    if (!mem.available())
        printf("  (the program's memory cannot be read: no break-down)\n");
    if (!answer_instruction_screen(x)) {
        const std::string shot = program.dir() + "/../screen.ppm";
        x.save_ppm(shot);
        fprintf(stderr, "rt_probe: no instruction screen after the dialog (%s)\n", shot.c_str());
        return 2;
    }
    const std::vector<Planned> plan = plan_presses(opt.trials);
    std::vector<Observed> observed;
    for (int i = 0; i < opt.trials; ++i) {
        observed.push_back(probe_trial(x, mem, stamps, row.y, plan[static_cast<size_t>(i)]));
        if (!observed.back().onset_seen) {
            fprintf(stderr, "rt_probe: trial %d: no picture onset seen\n", i + 1);
            if (!program.running())
                break;
        }
    }
    if (program.wait(std::chrono::seconds(60)).timed_out)
        printf("  note: the program did not end by itself; killed\n");
    const Calibration calibration = calibrate_stamps(x, stamps, CALIBRATION_PRESSES);
    // Where the server takes a key after the request: the trials' presses and those made
    // after the program ended together, each with a bracket of at most 1 ms.
    std::vector<double> placing = stamp_offsets_ms(observed, PLACING_BRACKET_NS);
    placing.insert(placing.end(), calibration.placing_offsets.begin(),
                   calibration.placing_offsets.end());
    const double offset_ms = placing.empty() ? NAN : timing::stats_of(placing).mean;
    for (Observed &o : observed)
        o.press_ns = press_time_of(o, offset_ms);
    const std::string data_file = program.dir() + "/data/" + SUBJECT + "data.txt";
    const std::vector<Record> records = read_records(data_file);
    std::string messages;
    for (const std::string &text : program.messages())
        messages += text + "\n";
    printf("  load average (1, 5, 15 min) before %s, after %s; messages: %s", load_before.c_str(),
           load_averages().c_str(), messages.empty() ? "none\n" : messages.c_str());
    GoalFigures goal = report(observed, records, opt.verbose);
    const std::string data = program.dir() + "/data/" + SUBJECT;
    const std::vector<FrameRow> frames =
        read_frame_rows(data + "_events.tsv", data + "_events.json");
    report_onsets(observed, frames, refresh_log.refreshes());
    goal.precise = report_precise_rts(observed, frames);
    report_rts_from_recorded_onsets(observed, records, frames);
    report_frame_copy(frame_copy_ms(server.connection(), 800, 600, 300));
    report_press_stamps(observed, records, calibration, offset_ms, placing.size(), opt.verbose);
    goal.load_before = atof(load_before.c_str());
    const std::vector<std::string> misses = goal_misses(goal);
    printf("goal (RT |mean| <= 0.1, sd <= 0.3, all within +-1 ms, none lost; the events file's "
           "precise RT |mean| <= 0.1, sd <= 0.2): %s\n",
           misses.empty() ? "met" : "NOT met");
    for (const std::string &miss : misses)
        printf("  missed: %s\n", miss.c_str());
    if (!misses.empty())
        printf("next step: %s\n", next_step(goal).c_str());
    return 0;
}

} // namespace
} // namespace rt_probe

int main(int argc, char **argv) {
    XInitThreads(); // the refresh log's thread has an X connection of its own
    try {
        return rt_probe::run(rt_probe::parse_options(argc, argv));
    } catch (const std::exception &e) {
        fprintf(stderr, "rt_probe: %s\n", e.what());
        return 2;
    }
}
