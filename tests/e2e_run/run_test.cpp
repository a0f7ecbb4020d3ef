// Whole runs of the real program under Xvfb: the subject dialog's refusals and closes,
// a run through every phase with its screens, data file, events file and summary, and
// the three other ways a run ends (F6 in a response window, the trial limit, a kill);
// the trial limit's run is the comparison build's, which copies frames without Present.
// Every trial takes about 7 s, so each scenario runs as few trials as it can.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "driver.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// Response windows long enough to answer in under load (DUR is 1 for both), and a
// criterion met by one correct trial.
constexpr const char *RUN_CONFIG = "TrialDuration1 1000\n"
                                   "TrialDuration2 1500\n"
                                   "MaxTrials 40\n"
                                   "NumReversals 1\n"
                                   "Criteria 1 1\n";
// A criterion no phase can meet (K above N): only F6, the limit or a kill ends the run.
constexpr const char *ENDLESS_CONFIG = "TrialDuration1 1000\n"
                                       "TrialDuration2 1500\n"
                                       "MaxTrials 40\n"
                                       "NumReversals 1\n"
                                       "Criteria 2 1\n";
constexpr const char *LIMIT_CONFIG = "TrialDuration1 1000\n"
                                     "TrialDuration2 1500\n"
                                     "MaxTrials 2\n"
                                     "NumReversals 1\n"
                                     "Criteria 2 1\n";
constexpr int SHORTEST_WINDOW = 1000, LONGEST_WINDOW = 1500;
constexpr int EXTINCTION_PHASE = 4; // NumReversals 1: phases 0..4

constexpr const char *HEADER = "SUBJECT\tTRL\tPHASE\tLABEL\tSTIM\tDUR\tRESP\tEVAL\tTOTAL\tRT";
constexpr const char *LIMIT_MESSAGE = "Maximum number of trials exceeded";

// One completed trial, as the test drove and saw it.
struct Recorded {
    int phase;  // phase index
    int number; // trial number within the phase, from 1
    TrialSeen seen;
};

const char *label_of(int phase) {
    if (phase == 0)
        return "PRAC";
    if (phase == EXTINCTION_PHASE)
        return "EXT";
    if (phase == EXTINCTION_PHASE - 1)
        return "tEXT";
    return "REV";
}

// The data file must hold the header and one whole line per recorded trial, each
// saying what the subject saw (picture, response, feedback, total); the response time
// must fit the response.
void expect_trial_file(const std::string &text, const std::string &id,
                       const std::vector<Recorded> &trials) {
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "last line cut short";
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), trials.size() + 1) << text;
    EXPECT_EQ(lines[0], HEADER);
    for (size_t i = 0; i < trials.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i + 1) + ": " + lines[i + 1]);
        const Recorded &r = trials[i];
        const std::vector<std::string> cells = split_tabs(lines[i + 1]);
        ASSERT_EQ(cells.size(), 10u);
        const std::vector<std::string> expected = {id,
                                                   std::to_string(r.number),
                                                   std::to_string(r.phase - 1),
                                                   label_of(r.phase),
                                                   std::to_string(r.seen.stimulus),
                                                   "1",
                                                   r.seen.pressed ? "1" : "0",
                                                   r.seen.correct ? "COR" : "INC",
                                                   "$" + std::to_string(r.seen.score)};
        EXPECT_EQ(std::vector<std::string>(cells.begin(), cells.begin() + 9), expected);
        const int rt = std::stoi(cells[9]);
        if (r.seen.pressed) {
            EXPECT_GE(rt, 0);
            EXPECT_LE(rt, LONGEST_WINDOW);
        } else {
            EXPECT_GT(rt, SHORTEST_WINDOW);
            EXPECT_LE(rt, LONGEST_WINDOW + 100);
        }
    }
}

constexpr const char *EVENTS_HEADER = "onset\tduration\tevent\ttrial\tphase\ttrl\tstim\tmsc\t"
                                      "onset_source\tmissed\tresponse_time";

// The events file must hold a row for every frame, each with its onset from `source`
// (present: with the refresh count; xsync: without), in order of onset; one picture row
// for every recorded trial, in the same phase, trial and stimulus as its record, whose
// response time rounds to the record's RT where the subject pressed and is n/a where not,
// with the press's row in the trial; and an F6-ended trial (`aborted_trial`, counted over
// the run; 0 for none) with its picture row and an F6 press but no response time.
void expect_events_file(RunDriver &run, const std::string &id, const std::vector<Recorded> &trials,
                        const std::string &source, int aborted_trial = 0) {
    const std::string text = run.session().read_file("data/" + id + "_events.tsv");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "last row cut short";
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_GT(lines.size(), 1u);
    EXPECT_EQ(lines[0], EVENTS_HEADER);
    const std::string data = run.session().read_file("data/" + id + "data.txt");
    const std::vector<std::string> records = lines_of(data);
    ASSERT_EQ(records.size(), trials.size() + 1);

    std::vector<std::vector<std::string>> pictures;
    std::set<std::string> pressed_in;
    bool f6_in_aborted = false;
    double last_onset = -1;
    for (size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE("events row " + std::to_string(i) + ": " + lines[i]);
        const std::vector<std::string> row = split_tabs(lines[i]);
        ASSERT_EQ(row.size(), 11u);
        const double onset = std::stod(row[0]);
        EXPECT_GE(onset, last_onset);
        last_onset = onset;
        const std::string &event = row[2];
        if (event == "press_space")
            pressed_in.insert(row[3]);
        else if (event == "press_f6")
            f6_in_aborted |= row[3] == std::to_string(aborted_trial);
        else {
            EXPECT_EQ(row[8], source);
            EXPECT_EQ(row[7] != "n/a", source == "present");
        }
        if (event == "picture")
            pictures.push_back(row);
    }
    EXPECT_EQ(split_tabs(lines[1])[0], "0.000000");
    ASSERT_EQ(pictures.size(), trials.size() + (aborted_trial > 0 ? 1 : 0));
    for (size_t k = 0; k < trials.size(); ++k) {
        SCOPED_TRACE("trial " + std::to_string(k + 1));
        const std::vector<std::string> &picture = pictures[k];
        const std::vector<std::string> record = split_tabs(records[k + 1]);
        EXPECT_EQ(picture[3], std::to_string(k + 1));
        EXPECT_EQ(std::vector<std::string>({picture[4], picture[5], picture[6]}),
                  std::vector<std::string>({record[2], record[1], record[4]}));
        if (trials[k].seen.pressed) {
            ASSERT_NE(picture[10], "n/a");
            EXPECT_LE(std::fabs(std::stod(picture[10]) * 1000 - std::stoi(record[9])), 0.5)
                << "RT " << record[9];
            EXPECT_EQ(pressed_in.count(picture[3]), 1u);
        } else {
            EXPECT_EQ(picture[10], "n/a");
        }
    }
    if (aborted_trial > 0) {
        EXPECT_EQ(pictures.back()[3], std::to_string(aborted_trial));
        EXPECT_EQ(pictures.back()[10], "n/a");
        EXPECT_TRUE(f6_in_aborted);
    }
    const std::string sidecar = run.session().read_file("data/" + id + "_events.json");
    EXPECT_NE(
        sidecar.find(std::string("\"PresentUsed\": ") + (source == "present" ? "true" : "false")),
        std::string::npos)
        << sidecar;
}

// The summary report the recorded trials call for: one row per configured phase
// (NumReversals 1 gives five), numbered from 1 and named by the phase's kind.
std::string expected_summary(const std::string &id, const std::vector<Recorded> &trials) {
    constexpr int PHASES = EXTINCTION_PHASE + 1;
    int ttc[PHASES] = {}, com[PHASES] = {}, om[PHASES] = {};
    int late = 0, last_phase_column = 0, reversals_within_30 = 0;
    for (const Recorded &r : trials) {
        const int p = r.phase, q = r.phase - 1, t = r.number;
        ttc[p] = p == EXTINCTION_PHASE ? t - 2 : t;
        if (q >= 1) {
            ++late;
            if (late == 1) {
                last_phase_column = q;
            } else if (q != last_phase_column) {
                last_phase_column = q;
                if (late <= 31)
                    ++reversals_within_30;
            }
        }
        if (!r.seen.correct && (p != EXTINCTION_PHASE || t >= 3))
            ++(r.seen.pressed ? com : om)[p];
    }
    std::string s = "SUMMARY DATA FOR SUBJECT " + id + " - REVERSAL LEARNING\n" +
                    "TTC = Trials to criterion\nCOM = Commission Errors\nOM = Omission Errors\n"
                    "PRC = Practice\nREV = Reversal\nTEX = Practice Extinction\nEXT = Extinction\n"
                    "PHASE\tTTC\tCOM\tOM\n";
    const char *labels[PHASES] = {"1(PRC)", "2(REV)", "3(REV)", "4(TEX)", "5(EXT)"};
    int total_ttc = 0, total_com = 0, total_om = 0;
    for (int row = 0; row < PHASES; ++row) {
        s += std::string(labels[row]) + "\t" + std::to_string(ttc[row]) + "\t" +
             std::to_string(com[row]) + "\t" + std::to_string(om[row]) + "\n";
        total_ttc += ttc[row];
        total_com += com[row];
        total_om += om[row];
    }
    s += "\n\nTotal Trials\t" + std::to_string(total_ttc) + "\n" + "Total Commission Errors\t" +
         std::to_string(total_com) + "\n" + "Total Omission Errors\t" + std::to_string(total_om) +
         "\n" + "Number of Reversals Within 30 trials after Phase 2\t" +
         std::to_string(reversals_within_30) + "\n";
    return s;
}

// Every file below `dir`, relative to it.
std::set<std::string> files_below(const std::string &dir) {
    std::set<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        if (!entry.is_directory())
            names.insert(fs::relative(entry.path(), dir).string());
    return names;
}

// What the harness lays out before a run.
std::set<std::string> laid_out() {
    return {"torvex", "torvex.cfg", "S1.pcx", "S2.pcx",     "S3.pcx",
            "S4.pcx", "S5.pcx",     "S6.pcx", "reward.wav", "punish.wav"};
}

std::set<std::string> with(std::set<std::string> names, const std::vector<std::string> &more) {
    names.insert(more.begin(), more.end());
    return names;
}

void expect_clean_exit(RunDriver &run, const std::vector<std::string> &messages) {
    const xdrive::RunResult result = run.await_end(20s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(run.session().messages(), messages);
}

// Registers `id` on the first display, English left as preset.
void register_subject(RunDriver &run, const std::string &id) {
    run.await_dialog();
    run.type_id(id);
    run.click_ok();
}

// ---------------------------------------------------------------------------------------

// Cancel on the first display: status 0, no message, "data" made and left empty.
TEST(SubjectDialog, CancelEndsTheProgramSilently) {
    RunDriver run(RUN_CONFIG);
    run.start();
    const Image dialog = run.await_dialog();
    EXPECT_TRUE(RunDriver::version_line_shown(dialog));
    EXPECT_TRUE(RunDriver::field_empty(dialog));
    EXPECT_TRUE(RunDriver::language_marked(dialog, ENGLISH_BUTTON));
    EXPECT_FALSE(RunDriver::language_marked(dialog, ITALIAN_BUTTON));

    run.click_cancel();
    expect_clean_exit(run, {});
    EXPECT_TRUE(fs::is_directory(run.path("data")));
    EXPECT_EQ(files_below(run.session().dir()), laid_out());
}

// OK on the empty field: the alert, then the dialog again; Escape there ends the
// program like Cancel.
TEST(SubjectDialog, EmptyFieldAlertsThenEscapeEndsSilently) {
    RunDriver run(RUN_CONFIG);
    run.start();
    run.await_dialog();
    run.click_ok();
    run.answer_alert("No Subject ID Specified!");
    const Image again = run.await_dialog();
    EXPECT_TRUE(RunDriver::version_line_shown(again));

    run.press_escape();
    expect_clean_exit(run, {});
    EXPECT_TRUE(fs::is_directory(run.path("data")));
    EXPECT_EQ(files_below(run.session().dir()), laid_out());
}

// Italian chosen, then refused three ways (used, unsafe, empty): each refusal empties
// the field and shows English marked again beside Italian; the free identifier then
// runs in Italian. F6 in the second trial's response window ends the run: that trial
// has no record, the summary is written, and nothing lands outside "data".
TEST(SubjectDialog, RefusalsKeepItalianAndF6EndsTheRun) {
    RunDriver run(ENDLESS_CONFIG);
    fs::create_directory(run.path("data"));
    const std::string earlier_subject = "an earlier subject's trials\n";
    run.session().write_file("data/S01data.txt", earlier_subject);
    run.start();

    run.await_dialog();
    run.click_language(ITALIAN_BUTTON);
    EXPECT_FALSE(RunDriver::language_marked(run.grab(), ENGLISH_BUTTON));
    run.type_id("S01");
    run.click_ok();
    run.answer_alert("Subject ID 'S01' already used!");
    Image dialog = run.await_dialog();
    EXPECT_TRUE(RunDriver::field_empty(dialog));
    EXPECT_TRUE(RunDriver::language_marked(dialog, ENGLISH_BUTTON));
    EXPECT_TRUE(RunDriver::language_marked(dialog, ITALIAN_BUTTON));

    run.type_id("../evil");
    run.click_ok();
    run.answer_alert("Subject ID '../evil' cannot name a data file!");
    dialog = run.await_dialog();
    EXPECT_TRUE(RunDriver::field_empty(dialog));

    run.click_ok();
    run.answer_alert("No Subject ID Specified!");
    run.await_dialog();
    run.type_id("S02");
    run.click_ok();

    run.answer_instruction_screen(ITALIAN);
    const TrialSeen first = run.run_trial(false, ITALIAN, 0);
    ASSERT_EQ(run.await_next(ITALIAN), Next::Cross);
    run.abort_trial();
    expect_clean_exit(run, {});

    expect_trial_file(run.session().read_file("data/S02data.txt"), "S02", {{0, 1, first}});
    EXPECT_EQ(run.session().read_file("data/S02_sumdata.txt"),
              expected_summary("S02", {{0, 1, first}}));
    EXPECT_EQ(run.session().read_file("data/S01data.txt"), earlier_subject);
    expect_events_file(run, "S02", {{0, 1, first}}, "present", 2);
    EXPECT_EQ(files_below(run.session().dir()),
              with(laid_out(), {"data/S01data.txt", "data/S02data.txt", "data/S02_sumdata.txt",
                                "data/S02_events.tsv", "data/S02_events.json"}));
    EXPECT_FALSE(fs::exists(fs::path(run.session().dir()).parent_path() / "evildata.txt"));
}

// A whole run through all five phases (NumReversals 1, Criteria 1 1), pressing on each
// phase's first trial only: the instruction screen before phase 0 and again before
// phase 1, the wait screen before practice extinction, and every cross, picture and
// feedback exact. The data file and the summary then tell the trials as they were seen.
TEST(WholeRun, EveryPhaseShowsItsScreensAndIsRecorded) {
    RunDriver run(RUN_CONFIG);
    run.start();
    register_subject(run, "S10");
    run.answer_instruction_screen(ENGLISH);

    std::vector<Recorded> trials;
    std::vector<Next> screens_between_phases;
    int phase = 0, number = 0, score = 0;
    for (;;) {
        ASSERT_LT(trials.size(), 30u) << "the phases do not end";
        const TrialSeen seen = run.run_trial(number == 0, ENGLISH, score);
        score = seen.score;
        trials.push_back({phase, ++number, seen});
        // A correct trial meets Criteria 1 1, except the first three of extinction.
        const bool phase_ends = seen.correct && !(phase == EXTINCTION_PHASE && number <= 3);
        if (phase_ends) {
            ++phase;
            number = 0;
        }
        Next expected = Next::Cross;
        if (phase == EXTINCTION_PHASE + 1)
            expected = Next::Ended;
        else if (phase_ends && phase == 1)
            expected = Next::Instruction;
        else if (phase_ends && phase == EXTINCTION_PHASE - 1)
            expected = Next::WaitScreen;
        const Next next = run.await_next(ENGLISH);
        ASSERT_STREQ(name_of(next), name_of(expected))
            << "after trial " << trials.size() << " (phase " << trials.back().phase << ")";
        if (next == Next::Instruction)
            run.answer_instruction_screen(ENGLISH);
        else if (next == Next::WaitScreen)
            run.answer_wait_screen(ENGLISH);
        else if (next == Next::Ended)
            break;
    }
    expect_clean_exit(run, {});

    // Practice, the reversal pair and the extinction pair are three different pairs.
    std::set<int> practice, reversal, extinction;
    for (const Recorded &r : trials)
        (r.phase == 0                     ? practice
         : r.phase < EXTINCTION_PHASE - 1 ? reversal
                                          : extinction)
            .insert(r.seen.stimulus);
    for (int k : practice)
        EXPECT_EQ(reversal.count(k) + extinction.count(k), 0u) << "stimulus " << k;
    for (int k : reversal)
        EXPECT_EQ(extinction.count(k), 0u) << "stimulus " << k;

    expect_trial_file(run.session().read_file("data/S10data.txt"), "S10", trials);
    EXPECT_EQ(run.session().read_file("data/S10_sumdata.txt"), expected_summary("S10", trials));
    expect_events_file(run, "S10", trials, "present");
    EXPECT_EQ(files_below(run.session().dir()),
              with(laid_out(), {"data/S10data.txt", "data/S10_sumdata.txt", "data/S10_events.tsv",
                                "data/S10_events.json"}));
}

// MaxTrials 2, run by the comparison build: the second trial is recorded, the message
// reaches the experimenter, and the run ends with its summary; every frame's onset is
// the moment the X server took it.
TEST(RunEnd, TrialLimitShowsItsMessageAndWritesTheSummary) {
    xdrive::ProgramFiles xsync_build = xdrive::built_program_files();
    xsync_build.program = TORVEX_XSYNC_PROGRAM;
    RunDriver run(LIMIT_CONFIG, xsync_build);
    run.start();
    register_subject(run, "S20");
    run.answer_instruction_screen(ENGLISH);
    std::vector<Recorded> trials;
    trials.push_back({0, 1, run.run_trial(false, ENGLISH, 0)});
    ASSERT_EQ(run.await_next(ENGLISH), Next::Cross);
    trials.push_back({0, 2, run.run_trial(true, ENGLISH, trials.back().seen.score)});
    ASSERT_EQ(run.await_next(ENGLISH), Next::Ended);
    expect_clean_exit(run, {LIMIT_MESSAGE});

    expect_trial_file(run.session().read_file("data/S20data.txt"), "S20", trials);
    EXPECT_EQ(run.session().read_file("data/S20_sumdata.txt"), expected_summary("S20", trials));
    expect_events_file(run, "S20", trials, "xsync");
}

// Killed outright during the second trial's response window: the header and the first
// trial stay in the file, whole, and the first trial's events rows in the events file;
// no summary.
TEST(RunEnd, KilledMidTrialLeavesEveryCompletedTrialWhole) {
    RunDriver run(ENDLESS_CONFIG);
    run.start();
    register_subject(run, "S30");
    run.answer_instruction_screen(ENGLISH);
    const TrialSeen first = run.run_trial(true, ENGLISH, 0);
    ASSERT_EQ(run.await_next(ENGLISH), Next::Cross);
    run.await_picture();
    run.session().send_signal(SIGKILL);
    const xdrive::RunResult result = run.await_end(10s);
    EXPECT_EQ(result.signal, SIGKILL);

    expect_trial_file(run.session().read_file("data/S30data.txt"), "S30", {{0, 1, first}});
    EXPECT_FALSE(run.session().file_exists("data/S30_sumdata.txt"));
    // The first trial's rows went in with its record, the last of them (its closing
    // blank) waiting for the next frame.
    const std::vector<std::string> rows = lines_of(run.session().read_file("data/S30_events.tsv"));
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(split_tabs(rows.back())[2], "feedback");
    EXPECT_EQ(split_tabs(rows.back())[3], "1");
}

} // namespace
