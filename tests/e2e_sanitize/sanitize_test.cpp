// The sanitized program through one whole session: the dialog with a refusal, trials
// with and without a response, F6 in a response window, the summary. The program runs
// with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer; any report, or
// an exit status other than 0, fails the test. Three configurations that the reader
// accepts only through later lines storing 0 or less run here too, to their end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver.h"

namespace {

using namespace e2e;

// Windows long enough to answer in, a criterion never met, no limit reached.
constexpr const char *CONFIG = "TrialDuration1 1000\n"
                               "TrialDuration2 1500\n"
                               "MaxTrials 400\n"
                               "NumReversals 3\n"
                               "Criteria 8 4\n";

// Sanitizer settings for the program: every report ends it with a non-zero status;
// leaks are checked at exit, less the library's own (lsan.supp).
void set_sanitizer_options() {
    setenv("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0:exitcode=23", 1);
    setenv("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1:exitcode=24", 1);
    setenv("LSAN_OPTIONS", "suppressions=" LSAN_SUPPRESSIONS ":print_suppressions=0:exitcode=25",
           1);
}

// Fails the test on any sanitizer report or a status other than 0.
void expect_clean_end(RunDriver &run, const std::vector<std::string> &messages) {
    const xdrive::RunResult result = run.await_end(std::chrono::seconds(60));
    const std::string report = run.session().stderr_text();
    EXPECT_TRUE(result.exited) << report;
    EXPECT_EQ(result.exit_status, 0) << report;
    EXPECT_EQ(report.find("Sanitizer"), std::string::npos) << report;
    EXPECT_EQ(report.find("runtime error"), std::string::npos) << report;
    EXPECT_EQ(run.session().messages(), messages);
}

TEST(Sanitized, WholeSessionRunsWithoutAReport) {
    set_sanitizer_options();
    RunDriver run(CONFIG);
    std::filesystem::create_directory(run.path("data"));
    run.session().write_file("data/S01data.txt", "an earlier subject\n");
    run.start();

    run.await_dialog();
    run.type_id("S01");
    run.click_ok();
    run.answer_alert("Subject ID 'S01' already used!");
    run.await_dialog();
    run.type_id("S02");
    run.click_ok();

    run.answer_instruction_screen(ENGLISH);
    const TrialSeen first = run.run_trial(true, ENGLISH, 0);
    ASSERT_EQ(run.await_next(ENGLISH), Next::Cross);
    run.run_trial(false, ENGLISH, first.score);
    ASSERT_EQ(run.await_next(ENGLISH), Next::Cross);
    run.abort_trial();
    expect_clean_end(run, {});

    const std::vector<std::string> lines = lines_of(run.session().read_file("data/S02data.txt"));
    EXPECT_EQ(lines.size(), 3u); // the header and the two completed trials
    const std::string summary = run.session().read_file("data/S02_sumdata.txt");
    EXPECT_NE(summary.find("1(PRC)\t2\t"), std::string::npos) << summary;
}

// A configuration accepted with a later line storing 0 or less, and how its run ends.
struct AcceptedCase {
    const char *name;
    const char *later_lines;
    int trials;                        // trials run, none answered
    std::vector<std::string> messages; // message boxes shown
    const char *rows;                  // the summary's table rows
};

// A negative phase count (the run that once aborted with std::length_error) runs no
// phase; a limit of 0 runs no trial; a single extinction phase with Criteria 0 0 ends
// after its first trial. Each writes its data file and summary and exits with 0.
TEST(Sanitized, ConfigurationsAcceptedThroughLaterLinesEndInOrder) {
    set_sanitizer_options();
    const AcceptedCase cases[] = {
        {"no phases", "NumReversals -5\n", 0, {}, ""},
        {"no trials",
         "MaxTrials 0\n",
         0,
         {"Maximum number of trials exceeded"},
         "1(PRC)\t0\t0\t0\n2(REV)\t0\t0\t0\n3(REV)\t0\t0\t0\n4(REV)\t0\t0\t0\n"
         "5(REV)\t0\t0\t0\n6(TEX)\t0\t0\t0\n7(EXT)\t0\t0\t0\n"},
        {"extinction alone", "NumReversals -3\nCriteria 0 0\n", 1, {}, "1(EXT)\t-1\t0\t0\n"},
    };
    for (const AcceptedCase &c : cases) {
        SCOPED_TRACE(c.name);
        RunDriver run(std::string(CONFIG) + c.later_lines);
        run.start();
        run.await_dialog();
        run.type_id("S31");
        run.click_ok();
        run.answer_instruction_screen(ENGLISH);
        for (int trial = 0; trial < c.trials; ++trial)
            run.run_trial(false, ENGLISH, 0);
        expect_clean_end(run, c.messages);

        const std::vector<std::string> lines =
            lines_of(run.session().read_file("data/S31data.txt"));
        ASSERT_EQ(lines.size(), static_cast<size_t>(1 + c.trials));
        for (int trial = 0; trial < c.trials; ++trial)
            EXPECT_EQ(split_tabs(lines[1 + trial])[3], "EXT");
        const std::string summary = run.session().read_file("data/S31_sumdata.txt");
        EXPECT_NE(summary.find(std::string("PHASE\tTTC\tCOM\tOM\n") + c.rows + "\n\nTotal Trials"),
                  std::string::npos)
            << summary;
    }
}

} // namespace
