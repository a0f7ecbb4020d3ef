// What the report computes, on small hand-made subjects: each data-quality flag (one
// subject per flag, and a clean subject that must not be listed), the reversal-aligned
// accuracy worked out by hand, and which pages a study of more than 200 subjects gets.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "analyse/measures/data_quality.h"
#include "analyse/measures/figure_data.h"
#include "analyse/report/report_model.h"
#include "analyse_rig.h"

namespace {

// One phase's trials from a pattern, a letter a trial: 'h' a correct press (a hit), 'c'
// a correct withholding, 'f' a wrong press (a false alarm), 'm' a wrong withholding.
void add_phase(Subject &s, int phase, const std::string &pattern, int rt = 400) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        const bool pressed = c == 'h' || c == 'f';
        const bool go = c == 'h' || c == 'm';
        s.trials.push_back({static_cast<int>(i) + 1, phase, go ? 2 : 3, 2, pressed ? 1 : 0, 0,
                            pressed ? rt : 2001, c == 'h' || c == 'c'});
    }
}

// A subject with NumReversals 0 that went through every phase and met Criteria 2 2 in
// each: practice 3 of 4 correct, a learning phase, practice extinction, extinction: 14
// trials.
AnalysedSubject clean_subject() {
    AnalysedSubject s;
    s.subject.id = "K";
    s.subject.data_path = "data/Kdata.txt";
    s.subject.num_reversals = 0;
    s.subject.summary_check = SummaryCheck::agrees;
    const char *const patterns[] = {"hfch", "mhc", "hc", "ffccc"};
    for (int p = 0; p < 4; ++p)
        add_phase(s.subject, p - 1, patterns[p]);
    return s;
}

// The clean subject with its four phases' trials from `patterns` instead.
AnalysedSubject phases_of(const std::vector<std::string> &patterns) {
    AnalysedSubject s = clean_subject();
    s.subject.trials.clear();
    for (size_t p = 0; p < patterns.size(); ++p)
        add_phase(s.subject, static_cast<int>(p) - 1, patterns[p]);
    return s;
}

// The clean subject with an events file whose sidecar gives Criteria 2 2 and MaxTrials 400.
AnalysedSubject with_events(AnalysedSubject s, int max_trials = 400) {
    s.events.present = true;
    s.events.configuration = EventsConfiguration{1000, 2000, max_trials, 0, 2, 2};
    for (const Trial &t : s.subject.trials)
        s.events.trials.push_back({t.phase, "1.000000", std::nullopt});
    return s;
}

// `s` with an events file that recorded trigger codes: so many sent, shortened, failed.
AnalysedSubject with_triggers(AnalysedSubject s, long sent, long shortened, long failed) {
    s.events.triggers = EventsTriggers{};
    s.events.triggers.recorded = true;
    s.events.triggers.sent = sent;
    s.events.triggers.shortened = shortened;
    s.events.triggers.failed = failed;
    return s;
}

// `s` whose trigger codes went out `delays_ms` after their onsets.
AnalysedSubject with_delays(AnalysedSubject s, std::vector<double> delays_ms) {
    s = with_triggers(s, static_cast<long>(delays_ms.size()), 0, 0);
    s.events.triggers.delays_ms = std::move(delays_ms);
    return s;
}

// `s` whose run had the scheduling priority `priority` (as the program says it); its
// display otherwise as a good session's.
AnalysedSubject with_priority(AnalysedSubject s, const std::string &priority) {
    EventsDisplay &d = s.events.display;
    d.frames = 200;
    d.present_used = true;
    d.composited = false;
    d.refresh_regular = true;
    d.scheduling_priority = priority;
    return s;
}

AnalysedSubject measured(AnalysedSubject s) {
    s.measures = measure_subject(s.subject);
    return s;
}

std::vector<FlagKind> kinds_of(const AnalysedSubject &s) {
    std::vector<FlagKind> kinds;
    for (const QualityFlag &flag : quality_flags(measured(s)))
        kinds.push_back(flag.kind);
    return kinds;
}

// A subject and the flags it must have, in order.
struct FlagCase {
    const char *what;
    AnalysedSubject subject;
    std::vector<FlagKind> flags;
};

} // namespace

TEST(QualityFlags, EachFlagHasItsSubjectAndACleanSubjectHasNone) {
    auto change = [](auto edit, AnalysedSubject s = clean_subject()) {
        edit(s);
        return s;
    };
    const FlagCase cases[] = {
        {"clean, without an events file", clean_subject(), {}},
        {"clean, with an events file", with_events(clean_subject()), {}},
        {"summary differs",
         change([](AnalysedSubject &s) { s.subject.summary_check = SummaryCheck::differs; }),
         {FlagKind::summary_differs}},
        {"summary missing",
         change([](AnalysedSubject &s) { s.subject.summary_check = SummaryCheck::missing; }),
         {FlagKind::summary_missing}},
        {"no trial",
         change([](AnalysedSubject &s) { s.subject.trials.clear(); }),
         {FlagKind::no_trials}},
        {"never pressed", phases_of({"ccmc", "mcc", "cc", "ccccc"}), {FlagKind::never_pressed}},
        {"always pressed", phases_of({"hhfh", "hhh", "hh", "fffff"}), {FlagKind::always_pressed}},
        {"anticipation: median 149 ms",
         change([](AnalysedSubject &s) {
             for (Trial &t : s.subject.trials)
                 t.response_time_ms = t.responded ? 149 : t.response_time_ms;
         }),
         {FlagKind::anticipation}},
        {"practice at chance: 2 of 4",
         change([](AnalysedSubject &s) { s.subject.trials[0].correct = false; }),
         {FlagKind::practice_at_chance}},
        {"data file cut short",
         change([](AnalysedSubject &s) { s.subject.last_line_cut = true; }),
         {FlagKind::data_cut_short}},
        {"events file left out",
         change([](AnalysedSubject &s) { s.events_problem = "K_events.tsv:3: has 2 columns"; }),
         {FlagKind::events_left_out}},
        {"run ended before extinction, no events file",
         change([](AnalysedSubject &s) { s.subject.trials.resize(9); }),
         {FlagKind::run_ended_early}},
        {"phase cut by F6",
         change([](AnalysedSubject &s) { s.events.phases_cut_by_f6 = {0}; },
                with_events(clean_subject())),
         {FlagKind::phase_ended_by_f6}},
        {"extinction cut by F6 ends the run as it should",
         change(
             [](AnalysedSubject &s) {
                 s.subject.trials.resize(12);
                 s.events.phases_cut_by_f6 = {2};
             },
             with_events(clean_subject())),
         {FlagKind::phase_ended_by_f6}},
        {"run ended by F6 in a response window",
         change(
             [](AnalysedSubject &s) {
                 s.subject.trials.resize(9);
                 s.events.trials.resize(10);
                 s.events.trial_ended_by_f6 = 10;
             },
             with_events(clean_subject())),
         {FlagKind::run_ended_by_f6}},
        {"trial limit in the learning phase",
         change([](AnalysedSubject &s) { s.subject.trials.resize(6); },
                with_events(clean_subject(), 6)),
         {FlagKind::trial_limit}},
        {"trigger codes recorded, none failed",
         with_triggers(with_events(clean_subject()), 120, 3, 0),
         {}},
        {"one trigger code failed",
         with_triggers(with_events(clean_subject()), 120, 3, 1),
         {FlagKind::triggers_failed}},
        {"a trigger code late",
         with_delays(with_events(clean_subject()), {0.2, 1.3}),
         {FlagKind::triggers_late}},
        {"a frame missed its refresh",
         change([](AnalysedSubject &s) { s.events.display.missed = 1; },
                with_events(clean_subject())),
         {FlagKind::frames_missed}},
        {"the normal priority",
         with_priority(with_events(clean_subject()),
                       "normal (no right to raise it); memory not locked"),
         {FlagKind::priority_normal}},
        {"an irregular refresh",
         change([](AnalysedSubject &s) { s.events.display.refresh_regular = false; },
                with_events(clean_subject())),
         {FlagKind::refresh_irregular}},
        {"a compositor",
         change([](AnalysedSubject &s) { s.events.display.composited = true; },
                with_events(clean_subject())),
         {FlagKind::composited}},
        {"no Present",
         change([](AnalysedSubject &s) { s.events.display.present_used = false; },
                with_events(clean_subject())),
         {FlagKind::without_present}},
        {"stopped in extinction before its criterion",
         change([](AnalysedSubject &s) { s.subject.trials.resize(13); },
                with_events(clean_subject())),
         {FlagKind::run_stopped}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kinds_of(c.subject), c.flags) << c.what;
}

TEST(QualityFlags, TextsGiveTheFiguresBehindThem) {
    AnalysedSubject s = clean_subject();
    s.subject.trials[0].correct = false;
    for (Trial &t : s.subject.trials)
        t.response_time_ms = t.responded ? 120 : t.response_time_ms;
    std::string texts;
    for (const QualityFlag &flag : quality_flags(measured(s)))
        texts += flag.text + "\n";
    EXPECT_EQ(texts, "median response time of its presses 120 ms, below 150 ms: anticipation?\n"
                     "no learning in practice: 2 of 4 correct (50 %), at chance or below\n");
    AnalysedSubject limited = with_events(clean_subject(), 6);
    limited.subject.trials.resize(6);
    EXPECT_EQ(quality_flags(measured(limited)).at(0).text,
              "the run ended at the trial limit (MaxTrials 6) in phase REV 1 before it met its "
              "criterion");
    EXPECT_NE(quality_thresholds_text().find("below 150 ms"), std::string::npos);
    EXPECT_NE(quality_thresholds_text().find("50 % or below"), std::string::npos);
}

// Each flag on both sides of its threshold: a median response time of exactly 150 ms is
// no anticipation (the clean subject pressed seven times); practice
// exactly at chance is no learning, whichever kind its errors are; a last phase whose
// criterion (K of the last N) was met on its last trial ended as it should, and K and N
// are not interchangeable.
TEST(QualityFlags, EachThresholdAtItsEdge) {
    auto with_rts = [](AnalysedSubject s, std::vector<int> rts) {
        size_t next = 0;
        for (Trial &t : s.subject.trials)
            if (t.responded)
                t.response_time_ms = rts[next++ % rts.size()];
        return s;
    };
    auto with_criteria = [](AnalysedSubject s, int k, int n) {
        s = with_events(s);
        s.events.configuration->criterion_correct = k;
        s.events.configuration->criterion_window = n;
        return s;
    };
    const FlagCase cases[] = {
        {"median exactly 150 ms", with_rts(clean_subject(), {150}), {}},
        {"median 150 of seven presses",
         with_rts(clean_subject(), {100, 100, 100, 150, 200, 200, 200}),
         {}},
        {"median 149 of seven presses",
         with_rts(clean_subject(), {100, 100, 100, 149, 200, 200, 200}),
         {FlagKind::anticipation}},
        {"practice 3 of 5", phases_of({"hfchc", "mhc", "hc", "ffccc"}), {}},
        {"practice 2 of 4, both errors omissions",
         phases_of({"hmmh", "mhc", "hc", "ffccc"}),
         {FlagKind::practice_at_chance}},
        {"practice 2 of 4, an omission and a commission",
         phases_of({"hmcf", "mhc", "hc", "ffccc"}),
         {FlagKind::practice_at_chance}},
        {"practice 2 of 5",
         phases_of({"hffmc", "mhc", "hc", "ffccc"}),
         {FlagKind::practice_at_chance}},
        {"extinction met 2 of the last 3 on its last trial",
         with_criteria(phases_of({"hfch", "mhc", "hc", "cccccf"}), 2, 3),
         {}},
        {"extinction with 2 of the last 3 not met",
         with_criteria(clean_subject(), 2, 3),
         {FlagKind::run_stopped}},
        {"extinction met 1 of the last 2", with_criteria(clean_subject(), 1, 2), {}},
        {"every code within 1 ms", with_delays(with_events(clean_subject()), {0.1, 1.0}), {}},
        {"a code 1.001 ms after its onset",
         with_delays(with_events(clean_subject()), {0.1, 1.001}),
         {FlagKind::triggers_late}},
        {"the priority raised to nice -10 only",
         with_priority(with_events(clean_subject()),
                       "nice -10 (no right to a real-time policy); memory not locked"),
         {}},
        {"a real-time priority",
         with_priority(with_events(clean_subject()),
                       "SCHED_FIFO 10, the library's threads 11; memory locked"),
         {}},
        {"a sidecar that does not say (refresh not measured, an older program)",
         with_priority(with_events(clean_subject()), ""),
         {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kinds_of(c.subject), c.flags) << c.what;
}

// The trial F6 ended in its response window has a picture row but no record: the flag
// names that trial's own phase (here the first of extinction, after practice
// extinction's last record).
TEST(QualityFlags, RunEndedByF6NamesThePhaseOfTheTrialItEnded) {
    AnalysedSubject s = with_events(clean_subject());
    s.subject.trials.resize(9);
    s.events.trials.resize(10);
    s.events.trial_ended_by_f6 = 10;

    const std::vector<QualityFlag> flags = quality_flags(measured(s));

    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0].text, "the run ended by F6 in the response window of trial 10 (phase EXT; "
                             "that trial has no record)");
}

// A subject whose data are clean but whose session the events file shows went wrong is
// listed on the data-quality page with why; the page never says no subject needs a look.
TEST(QualityFlags, ASessionOnlyItsEventsFileFaultsIsListed) {
    AnalysedSubject clean = measured(with_events(clean_subject()));
    AnalysedSubject late = measured(with_delays(with_events(clean_subject()), {0.2, 14.4}));
    late.subject.id = "L";
    const report::Document d = build_report({clean, late}, StudyRun{});
    bool says_none = false;
    const report::Table *flags = nullptr;
    for (const report::Block &b : d.blocks) {
        says_none = says_none || b.text == "No subject needs a look.";
        if (b.kind == report::BlockKind::table &&
            d.tables[b.index].header == std::vector<std::string>{"Subject", "Why it needs a look"})
            flags = &d.tables[b.index];
    }
    EXPECT_FALSE(says_none);
    ASSERT_NE(flags, nullptr);
    ASSERT_EQ(flags->rows.size(), 1u);
    EXPECT_EQ(flags->rows[0][0], "L");
    EXPECT_EQ(flags->rows[0][1], "1 of 2 EEG trigger codes went out later than 1 ms after their "
                                 "onsets (the largest 14.400 ms after): those markers lag their "
                                 "events in the EEG");
}

// Three subjects: A reached two reversal phases of 3 and 2 trials, B one of 4, C none
// (its run ended in the first learning phase). Practice: A 2 trials, B 3, C 1.
//   practice  A: c w     B: c c w   C: w
//   REV 2     A: w c c   B: w w c c
//   REV 3     A: c w
TEST(AlignedAccuracy, MeansBandsAndCountsAsWorkedOutByHand) {
    auto subject = [](const std::string &id, std::vector<std::string> phases) {
        AnalysedSubject s;
        s.subject.id = id;
        s.subject.num_reversals = 3;
        for (size_t p = 0; p < phases.size(); ++p)
            add_phase(s.subject, static_cast<int>(p) - 1, phases[p]);
        return measured(s);
    };
    // 'h' correct, 'f' wrong; the first learning phase (PHASE 0) is not a reversal
    const std::vector<AnalysedSubject> subjects = {
        subject("A", {"hf", "hh", "fhh", "hf"}),
        subject("B", {"hhf", "hhh", "ffhh"}),
        subject("C", {"f", "hf"}),
    };
    const std::vector<AlignedCurve> curves = aligned_accuracy(subjects);
    ASSERT_EQ(curves.size(), 3u);
    const struct {
        const char *name;
        std::vector<std::pair<long, long>> points; // subjects, correct
    } expected[] = {
        {"PRC", {{3, 2}, {2, 1}, {1, 0}}},
        {"REV 2", {{2, 0}, {2, 1}, {2, 2}, {1, 1}}},
        {"REV 3", {{1, 1}, {1, 0}}},
    };
    for (size_t c = 0; c < curves.size(); ++c) {
        EXPECT_EQ(curves[c].name, expected[c].name);
        ASSERT_EQ(curves[c].points.size(), expected[c].points.size()) << expected[c].name;
        for (size_t t = 0; t < curves[c].points.size(); ++t) {
            const AlignedPoint &p = curves[c].points[t];
            EXPECT_EQ(p.trial, static_cast<int>(t) + 1);
            EXPECT_EQ(p.subjects, expected[c].points[t].first) << expected[c].name << t;
            EXPECT_EQ(p.correct, expected[c].points[t].second) << expected[c].name << t;
            EXPECT_DOUBLE_EQ(p.mean, static_cast<double>(p.correct) / p.subjects);
        }
    }
    // Wilson at 1 of 2: centre (0.5 + z²/4) / (1 + z²/2) = 0.5, half-width
    // z sqrt(0.125 + z²/16) / (1 + z²/2), z = 1.959964: 0.0945 .. 0.9055
    EXPECT_NEAR(curves[1].points[1].low, 0.094531, 1e-6);
    EXPECT_NEAR(curves[1].points[1].high, 0.905469, 1e-6);
    // 2 of 3: 0.2077 .. 0.9385; 0 of 2: 0 .. 0.6576
    EXPECT_NEAR(curves[0].points[0].low, 0.207660, 1e-6);
    EXPECT_NEAR(curves[0].points[0].high, 0.938508, 1e-6);
    EXPECT_DOUBLE_EQ(curves[1].points[0].low, 0);
    EXPECT_NEAR(curves[1].points[0].high, 0.657620, 1e-6);
}

// Above 200 subjects the pages of each subject are left out unless asked for, and the
// study page says so.
TEST_F(AnalyseTest, MoreThan200SubjectsLeaveOutTheSubjectPagesUnlessAskedFor) {
    const std::string header = "SUBJECT\tTRL\tPHASE\tLABEL\tSTIM\tDUR\tRESP\tEVAL\tTOTAL\tRT\n";
    for (int i = 0; i < 201; ++i) {
        std::string id = "S" + std::to_string(i);
        write(dir_ + "/data/" + id + "data.txt",
              header + id + "\t1\t-1\tPRAC\t0\t2\t1\tCOR\t$1\t400\n");
    }
    auto curves = [](const report::Document &d) {
        return std::count_if(d.blocks.begin(), d.blocks.end(), [](const report::Block &b) {
            return b.kind == report::BlockKind::learning_curve;
        });
    };
    auto says_left_out = [](const report::Document &d) {
        return std::any_of(d.blocks.begin(), d.blocks.end(), [](const report::Block &b) {
            return b.text.find("The pages of each subject are left out: the study has 201 "
                               "subjects, more than 200 (--report-all-subjects adds them).") !=
                   std::string::npos;
        });
    };
    EXPECT_EQ(run({"--report", dir_ + "/r.pdf", dir_ + "/data"}), 0) << err_;
    ASSERT_EQ(report_calls.size(), 1u);
    EXPECT_EQ(curves(report_calls[0]), 0);
    EXPECT_TRUE(says_left_out(report_calls[0]));
    EXPECT_EQ(file_text(dir_ + "/r.pdf"), REPORT_STUB_BYTES);
    EXPECT_FALSE(exists(dir_ + "/out"));
    EXPECT_EQ(run({"--report", dir_ + "/r.pdf", "--report-all-subjects", dir_ + "/data"}), 0);
    EXPECT_EQ(curves(report_calls[1]), 201);
    EXPECT_FALSE(says_left_out(report_calls[1]));
}

// With --models, the models page's dot figures mark each fit at a bound (drawn as a mark
// of its own) exactly where the fits are, as many per parameter as its row of the table
// counts; the fixtures' fits sit on a bound for several parameters.
TEST_F(AnalyseTest, ModelsFiguresMarkTheFitsAtABoundAsTheTableCountsThem) {
    const std::string fixtures = ANALYSE_FIXTURES;
    ASSERT_EQ(run({"--models", "--out", dir_ + "/out", "--report", dir_ + "/r.pdf",
                   fixtures + "/data", fixtures + "/events"}),
              0)
        << err_;
    ASSERT_EQ(report_calls.size(), 1u);
    const report::Document &d = report_calls[0];
    std::map<std::string, std::string> counted; // "model\nparameter" -> At a bound
    for (const report::Table &table : d.tables)
        if (table.header.size() == 6 && table.header[5] == "At a bound")
            for (const std::vector<std::string> &row : table.rows)
                counted[row[0] + "\n" + row[1]] = row[5];
    ASSERT_FALSE(counted.empty());
    long marked = 0, columns = 0;
    for (const DotFigure &figure : d.dot_figures) {
        if (figure.columns_axis != "Model and parameter")
            continue;
        for (const DotColumn &column : figure.columns) {
            ++columns;
            ASSERT_EQ(column.at_bound.size(), column.values.size()) << column.name;
            const long here = std::count(column.at_bound.begin(), column.at_bound.end(), true);
            EXPECT_EQ(std::to_string(here), counted.at(column.name)) << column.name;
            marked += here;
        }
    }
    EXPECT_EQ(columns, static_cast<long>(counted.size()));
    EXPECT_GE(marked, 5);
}
