// The measures on small hand-made cases, each one a rule that the two fixture subjects
// leave open: the median of an even count, extinction's first two trials, errors
// before the first correct answer, the 31st late record, a d' just above zero, each
// trial's response window from the configuration.
#include <gtest/gtest.h>

#include "analyse/measures/measures.h"
#include "analyse/measures/response_windows.h"

namespace {

// A trial as the data file gives it: TRL, PHASE, STIM, RESP, EVAL COR, RT.
Trial trial(int trl, int phase, int stimulus, int responded, bool correct, int rt = 400) {
    return Trial{trl, phase, stimulus, 2, responded, 0, rt, correct};
}

// `count` trials of PHASE `phase` (TRL 1..count), correct presses.
std::vector<Trial> phase_of(int phase, int count) {
    std::vector<Trial> trials;
    for (int t = 1; t <= count; ++t)
        trials.push_back(trial(t, phase, 2, 1, true));
    return trials;
}

Subject subject_of(std::vector<Trial> trials, int num_reversals = 3) {
    Subject s;
    s.id = "M";
    s.trials = std::move(trials);
    s.num_reversals = num_reversals;
    return s;
}

} // namespace

TEST(MeasureCases, MedianOfAnEvenCountIsTheMeanOfTheMiddleTwo) {
    const struct {
        std::vector<int> times;
        const char *median;
    } cases[] = {
        {{600, 300, 501, 400}, "450.5"},
        {{300, 400, 500, 600}, "450"},
        {{700, 300, 500}, "500"},
        {{}, "n/a"},
    };
    for (const auto &c : cases) {
        Tally tally;
        tally.correct_go_times_ms = c.times;
        EXPECT_EQ(median_time_text(tally), c.median);
    }
}

// Extinction (PHASE 5 with NumReversals 3): wrong presses on trials 1 to 3 count one
// commission error, and trials to criterion is TRL minus two.
TEST(MeasureCases, ExtinctionsFirstTwoTrialsAreNeverErrors) {
    SubjectMeasures m = measure_subject(
        subject_of({trial(1, 5, 4, 1, false), trial(2, 5, 4, 1, false), trial(3, 5, 4, 1, false)}));
    ASSERT_EQ(m.phases.size(), 1u);
    EXPECT_STREQ(m.phases[0].label, "EXT");
    EXPECT_EQ(m.phases[0].tally.commission_errors, 1);
    EXPECT_EQ(m.phases[0].tally.trials_to_criterion, 1);
    // each trial's own error type still marks all three
    for (const TrialMeaning &t : m.trials)
        EXPECT_EQ(t.error_type, ErrorType::commission);
}

// A reversal phase (PHASE 1): two wrong answers to picture 2 before its first correct
// one are both perseverative; the wrong answer after it is regressive. Picture 3's
// error is its own first: perseverative.
TEST(MeasureCases, ErrorsBeforeAPicturesFirstCorrectAnswerAreAllPerseverative) {
    SubjectMeasures m = measure_subject(
        subject_of({trial(1, 1, 2, 1, false), trial(2, 1, 2, 1, false), trial(3, 1, 2, 0, true),
                    trial(4, 1, 3, 0, false), trial(5, 1, 2, 1, false)}));
    const ReversalError expected[] = {ReversalError::perseverative, ReversalError::perseverative,
                                      ReversalError::none, ReversalError::perseverative,
                                      ReversalError::regressive};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(m.trials[i].reversal_error, expected[i]) << "trial " << i + 1;
    EXPECT_EQ(m.phases[0].tally.perseverative_errors, 3);
    EXPECT_EQ(m.phases[0].tally.regressive_errors, 1);
}

// Late records are those of PHASE 1 or more; a phase change on the 31st of them counts,
// one on the 32nd does not.
TEST(MeasureCases, PhaseChangeOnThe31stLateRecordIsTheLastThatCounts) {
    const struct {
        int first_phase_trials;
        long reversals;
    } cases[] = {{29, 1}, {30, 1}, {31, 0}};
    for (const auto &c : cases) {
        std::vector<Trial> trials = phase_of(0, 10);
        for (const Trial &t : phase_of(1, c.first_phase_trials))
            trials.push_back(t);
        for (const Trial &t : phase_of(2, 5))
            trials.push_back(t);
        EXPECT_EQ(measure_subject(subject_of(trials)).reversals_within_30, c.reversals)
            << c.first_phase_trials << " records of PHASE 1";
    }
}

TEST(MeasureCases, DPrimeJustAboveZeroKeepsItsDigits) {
    Tally tally;
    tally.go_trials = 43;
    tally.hits = 23;
    tally.no_go_trials = 58;
    tally.false_alarms = 31; // d' = 0.000485
    EXPECT_EQ(d_prime_text(tally), "0.0005");
    tally.go_trials = tally.no_go_trials = 10;
    tally.hits = tally.false_alarms = 4; // exactly 0
    EXPECT_EQ(d_prime_text(tally), "0.0000");
    EXPECT_EQ(criterion_c_text(tally), "0.2299");
}

// A trial's response window in ms from the configuration in force: the configured window
// whose whole seconds are its DUR (exactly 1000 is 1000, not "1,000 to 1,999"); where both
// windows have them, what the RT allows (a press after the shorter window, or no press
// read within the longer one); nothing where it cannot be told. Without a configuration
// only DUR is known.
TEST(MeasureCases, ResponseWindowFromTheConfigurationWhereItIsKnown) {
    const struct {
        const char *what;
        int window_1, window_2; // TrialDuration1, TrialDuration2
        int dur, responded, rt;
        std::optional<int> ms;
    } cases[] = {
        {"800 ms: DUR 0", 800, 1200, 0, 1, 400, 800},
        {"1200 ms: DUR 1", 800, 1200, 1, 0, 1201, 1200},
        {"exactly 1000 ms", 1000, 2000, 1, 1, 999, 1000},
        {"one window twice", 1500, 1500, 1, 1, 400, 1500},
        {"both in DUR 1, a press after the shorter", 1200, 1000, 1, 1, 1100, 1200},
        {"both in DUR 1, a press at the shorter's end", 1200, 1000, 1, 1, 1000, std::nullopt},
        {"both in DUR 1, no press read at the shorter's end", 1200, 1000, 1, 0, 1001, 1000},
        {"both in DUR 1, no press read after the longer", 1200, 1000, 1, 0, 1201, std::nullopt},
        {"neither window has the DUR", 800, 1200, 2, 1, 400, std::nullopt},
    };
    for (const auto &c : cases) {
        AnalysedSubject s;
        s.subject.trials = {Trial{1, -1, 0, c.dur, c.responded, 1, c.rt, true}};
        s.events.configuration = EventsConfiguration{c.window_1, c.window_2, 400, 3, 8, 10};
        const TrialWindows windows = trial_windows(s);
        EXPECT_EQ(windows.source, WindowSource::configuration) << c.what;
        ASSERT_EQ(windows.ms.size(), 1u) << c.what;
        EXPECT_EQ(windows.ms[0], c.ms) << c.what;
    }
    AnalysedSubject without;
    without.subject.trials = {Trial{1, -1, 0, 0, 1, 1, 400, true}};
    EXPECT_EQ(trial_windows(without).source, WindowSource::dur);
    EXPECT_TRUE(trial_windows(without).ms.empty());
}
