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
    int64_t onset = 0;         // estimated moment the picture reached the screen
    int64_t onset_bracket = 0; // the onset lies within this span (ns)
    Stamp press{};             // when the press request left and was handled
    bool offset_seen = false;
    int64_t offset = 0; // the picture gone (row uniform again)
    std::optional<int32_t> onset_ticks, keyseen_ticks;
    int64_t keyseen = 0; // the program's key[KEY_SPACE] found down
    double true_rt_ms() const { return (press.middle() - onset) / 1e6; }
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
Observed probe_trial(XProbe &x, const ProgramMemory &mem, int row, Planned plan) {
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
    // Held long enough for Allegro's own 10 ms input thread to see it too.
    timing::wait_until_ns(o.press.sent + 80 * MS);
    x.space(false);
    return o;
}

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
    bool present = false; // onset_source present (else xsync)
    int64_t msc = -1;     // the refresh it came on (Present only)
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
        rows.push_back(row);
    }
    return rows;
}

void print_stats(const char *label, const std::vector<double> &v, const char *unit = "ms") {
    timing::print_stats(label, v, 46, unit);
}

double load_average() {
    double one = -1;
    FILE *f = fopen("/proc/loadavg", "r");
    if (f) {
        if (fscanf(f, "%lf", &one) != 1)
            one = -1;
        fclose(f);
    }
    return one;
}

// The probe's own timestamps of a trial are precise to +-0.5 ms when the onset lies in a
// span of at most 1 ms and the press request was handled within 0.5 ms of leaving.
bool probe_precise(const Observed &o) {
    return o.onset_bracket <= 1 * MS && o.press.acked - o.press.sent <= MS / 2;
}

struct Tally {
    std::vector<double> diff, diff_precise, key_lag, onset_lag, onset_bracket, press_ack, shown;
    int counted = 0, lost = 0, late_counted = 0, late_ok = 0, edge = 0, edge_rule_ok = 0;
    int outside_1_5 = 0, early = 0, late = 0, unmatched = 0;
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
        if (std::fabs(diff) > 1.5) {
            ++t->outside_1_5;
            (diff < 0 ? t->early : t->late)++;
        }
        if (o.keyseen)
            t->key_lag.push_back((o.keyseen - o.press.middle()) / 1e6);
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
    std::vector<double> diff, diff_precise, after_refresh, after_named, grid_after, grid_phase;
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
    print_stats("recorded onset - observed onset", diff);
    print_stats("same, trials the probe timed to +-0.5 ms", diff_precise);
    printf("  largest |recorded - observed| on those: %.3f ms\n", worst_precise);
    if (refreshes.empty())
        printf("  (no refresh log: the X server has no Present)\n");
    print_stats("observed onset after the latest refresh", after_refresh);
    printf("  observed onsets within 1 ms after the latest refresh: %d of %zu\n", within_1ms_after,
           after_refresh.size());
    print_stats("observed onset after the refresh it came on", after_named);
    printf("  observed onsets within 1 ms of the probe's report of the refresh the program\n"
           "  named for them: %d of %zu\n",
           within_1ms_named, after_named.size());
    if (grid.ok) {
        printf("  the refresh fitted to the probe's reports: %.4f ms, reports %.3f ms (SD) off the "
               "line\n",
               grid.interval_ns / 1e6, grid.residual_sd_ms);
        print_stats("observed onset after its refresh, fitted", grid_after);
        print_stats("observed onset's place in the refresh, fitted", grid_phase);
        printf("  observed onsets within 1 ms of their refresh, fitted: %d of %zu\n",
               within_1ms_grid, grid_after.size());
    }
    printf("frames in the events file: %zu (%d through Present), missed their refresh: %d "
           "(pictures: %d of %d)\n",
           frames.size(), present, missed, missed_pictures, pictures);
}

void report(const std::vector<Observed> &obs, const std::vector<Record> &records, bool verbose) {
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
                   o.keyseen ? (o.keyseen - o.press.middle()) / 1e6 : NAN,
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
    print_stats("recorded - true", t.diff);
    printf("  within +-1.5 ms: %zu of %zu (more than 1.5 ms early: %d, late: %d)\n",
           t.diff.size() - static_cast<size_t>(t.outside_1_5), t.diff.size(), t.early, t.late);
    print_stats("same, trials the probe timed to +-0.5 ms", t.diff_precise);
    printf("presses: %d counted; lost (pressed more than 1.5 ms inside the window, not "
           "counted): %d;\n  pressed more than 1.5 ms after the window's end: %d not counted, "
           "%d counted\n",
           t.counted, t.lost, t.late_ok, t.late_counted);
    printf("presses within 2 ms of the window's end: %d, scored as the window rule says: %d\n",
           t.edge, t.edge_rule_ok);
    for (const std::string &line : t.edge_lines)
        printf("%s\n", line.c_str());
    printf("break-down (the program's key[] and ms_ticks read from its memory):\n");
    print_stats("key seen by the program after the press", t.key_lag);
    print_stats("onset lag: picture seen - window start", t.onset_lag, "ticks");
    print_stats("picture shown - (window + 1), no response", t.shown);
    printf("the probe's own precision:\n");
    print_stats("onset bracket (span holding the onset)", t.onset_bracket);
    print_stats("press request sent to handled", t.press_ack);
    if (t.unmatched)
        printf("  trials whose onset the probe missed: %d\n", t.unmatched);
    printf("goal (|mean| <= 0.5, sd <= 0.5, all within +-1.5 ms, none lost): %s\n",
           (std::fabs(d.mean) <= 0.5 && d.sd <= 0.5 && t.outside_1_5 == 0 && t.lost == 0 &&
            t.late_counted == 0 && d.n >= 1)
               ? "met"
               : "NOT met");
}

// ---------------------------------------------------------------------------------------

struct Options {
    std::string program, assets;
    int trials = DEFAULT_TRIALS;
    bool keep = false, verbose = false, realtime = false, raise_instrument = false;
    bool program_normal_priority = false;
};

[[noreturn]] void usage() {
    fprintf(stderr,
            "usage: torvex-probe [--program PATH] [--assets DIR] [--trials N] [--realtime]\n"
            "                    [--raise-instrument] [--program-normal-priority] [--keep]\n"
            "                    [--verbose]\n"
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
            "       normal priority; with --raise-instrument the probe still times it precisely\n",
            DEFAULT_TRIALS);
    exit(2);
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
        else
            usage();
    }
    if (o.trials < 4 || o.trials % 4 != 0)
        usage();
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
    const double load_before = load_average();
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
    program.add_assets();
    program.write_config(configuration_text(opt.trials));
    xdrive::VirtualDisplay server(1024, 768);
    XProbe x(server.connection());
    const RefreshLog refresh_log(server.name());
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
        observed.push_back(probe_trial(x, mem, row.y, plan[static_cast<size_t>(i)]));
        if (!observed.back().onset_seen) {
            fprintf(stderr, "rt_probe: trial %d: no picture onset seen\n", i + 1);
            if (!program.running())
                break;
        }
    }
    if (program.wait(std::chrono::seconds(60)).timed_out)
        printf("  note: the program did not end by itself; killed\n");
    const std::string data_file = program.dir() + "/data/" + SUBJECT + "data.txt";
    const std::vector<Record> records = read_records(data_file);
    std::string messages;
    for (const std::string &text : program.messages())
        messages += text + "\n";
    printf("  load average (1 min) before %.2f, after %.2f; messages: %s", load_before,
           load_average(), messages.empty() ? "none\n" : messages.c_str());
    report(observed, records, opt.verbose);
    const std::string data = program.dir() + "/data/" + SUBJECT;
    report_onsets(observed, read_frame_rows(data + "_events.tsv", data + "_events.json"),
                  refresh_log.refreshes());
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
