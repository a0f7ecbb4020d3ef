// The events file beside a data file (tests/analyse/fixtures/events: one hand-made
// subject whose run had a phase cut short by F6 and ended by F6 in a response window):
// its picture onsets and precise response times in trials.tsv, its copy with a sidecar
// in the BIDS export, what the report takes from it, and every kind of malformed events
// file, which leaves the subject analysed without it and says why as file:line: reason.
// The same run with EEG trigger codes: their outcomes and delays, the flag for failed
// ones, the report's table and the BIDS sidecar's levels of value.
#include <nlohmann/json.hpp>

#include "analyse/measures/analysed_subject.h"
#include "analyse/measures/data_quality.h"
#include "analyse_rig.h"

static const std::string EVENTS_FIXTURE = std::string(ANALYSE_FIXTURES) + "/events";

// Each test starts from a data directory holding copies of the fixture subject E01's data file,
// summary file, events file and sidecar. The events file's text is kept in tsv_ so that cases can
// build their variants from it and compare exported copies against it.
class EventsTest : public AnalyseTest {
  protected:
    // The base SetUp runs first because it provides dir_. The copies assume the data directory is
    // new: std::filesystem::copy with default options throws when the target already exists.
    void SetUp() override {
        AnalyseTest::SetUp();
        // Copying a file does not create missing parent directories, so the data directory must
        // exist before the loop.
        std::filesystem::create_directories(dir_ + "/data");
        for (const char *name :
             {"E01data.txt", "E01_sumdata.txt", "E01_events.tsv", "E01_events.json"})
            std::filesystem::copy(EVENTS_FIXTURE + "/" + name, dir_ + "/data/" + name);
        // Read after the copy, so tsv_ is byte for byte the fixture. The BIDS checks compare the
        // exported events file against it.
        tsv_ = file_text(dir_ + "/data/E01_events.tsv");
    }
    // The trials.tsv rows' last two columns, one line each.
    std::string event_columns() {
        // The loop starts at the first newline, so the header row is never taken. It stops once a
        // newline is the table's last character, so every row is assumed to end in one.
        std::string table = file_text(dir_ + "/out/trials.tsv"), columns;
        for (size_t at = table.find('\n'); at + 1 < table.size(); at = table.find('\n', at + 1)) {
            // The length runs from just after this newline to the next one, which gives the row
            // without its line end.
            std::string row = table.substr(at + 1, table.find('\n', at + 1) - at - 1);
            // The inner rfind finds the last tab; searching back from the character before it
            // finds the tab before the second-to-last column. For "a\tb\tc\td" the last tab is at
            // 5 and second_last is 3, so the result is "c\td". Rows need at least two tabs.
            size_t second_last = row.rfind('\t', row.rfind('\t') - 1);
            columns += row.substr(second_last + 1) + "\n";
        }
        return columns;
    }
    // The events file with line `number` (1 the header) replaced by `line`, or with
    // `line` added at the end when `number` is 0.
    std::string with_line(int number, const std::string &line) {
        // The fixture ends in a newline, so appended text becomes a line of its own. A caller
        // adding a line brings its own trailing newline, as the last malformed case does.
        if (number == 0)
            return tsv_ + line;
        size_t start = 0;
        // Each pass moves start past one more line end. For number 3, two finds put start at the
        // beginning of the third line.
        for (int n = 1; n < number; ++n)
            start = tsv_.find('\n', start) + 1;
        // The search for the old line's end keeps its newline, so `line` must not carry one. It
        // may hold embedded newlines, though, to put several lines in place of one, as the F6 test
        // does.
        return tsv_.substr(0, start) + line + tsv_.substr(tsv_.find('\n', start));
    }
    // The subject E01 loaded as the analysis loads it, events file and all.
    AnalysedSubject loaded() {
        AnalysedSubject s;
        s.subject.id = "E01";
        s.subject.data_path = dir_ + "/data/E01data.txt";
        // The loader's return is empty even when the events file is rejected. That problem is kept
        // in events_problem, which the tests check separately.
        EXPECT_EQ(load_analysed_subject(s), "");
        return s;
    }
    // The events file's original text. TriggerEventsTest sets it again to the trigger fixture's
    // text, so with_line and the comparisons work on whichever file the test copied in.
    std::string tsv_;
};

TEST_F(EventsTest, PictureOnsetsAndPreciseResponseTimesJoinTheTrialsTable) {
    // Streaming err_ into the failure message shows the program's complaints when the exit status
    // is not 0.
    EXPECT_EQ(run({"--out", dir_ + "/out", "--bids", dir_ + "/bids", dir_ + "/data"}), 0) << err_;
    EXPECT_EQ(err_, "");
    EXPECT_EQ(event_columns(), "4.800064\t433.200\n9.250832\tn/a\n21.485166\t511.800\n");
    // The tab and newline around the word make the search match only a whole last cell of a row.
    EXPECT_NE(file_text(dir_ + "/out/subjects.tsv").find("\tagrees\n"), std::string::npos);
    nlohmann::json sidecar = nlohmann::json::parse(file_text(dir_ + "/out/trials.json"));
    EXPECT_EQ(sidecar["rt_precise_ms"]["Units"], "ms");
    EXPECT_EQ(sidecar["stimulus_onset_s"]["Units"], "s");
}

TEST_F(EventsTest, BidsExportCopiesTheEventsWithASidecarOfColumnsAndAnchors) {
    EXPECT_EQ(run({"--out", dir_ + "/out", "--bids", dir_ + "/bids", dir_ + "/data"}), 0) << err_;
    const std::string stem = dir_ + "/bids/sub-E01/beh/sub-E01_task-reversal_events";
    // The exported events file must match the data directory's copy exactly.
    EXPECT_EQ(file_text(stem + ".tsv"), tsv_);
    nlohmann::json sidecar = nlohmann::json::parse(file_text(stem + ".json"));
    // All eleven columns of the events file need a Description in the exported sidecar.
    for (const char *column : {"onset", "duration", "event", "trial", "phase", "trl", "stim", "msc",
                               "onset_source", "missed", "response_time"})
        EXPECT_TRUE(sidecar[column].contains("Description")) << column;
    EXPECT_EQ(sidecar["event"]["Levels"].size(), 10u);
    const nlohmann::json &presentation = sidecar["StimulusPresentation"];
    // These anchors are carried over from the events file's own sidecar into StimulusPresentation.
    EXPECT_EQ(presentation["SoftwareName"], "torvex");
    EXPECT_EQ(presentation["FirstFrameTime"], "2026-12-15T17:43:56.123456Z");
    EXPECT_EQ(presentation["Configuration"]["MaxTrials"], 400);
    EXPECT_EQ(presentation["RefreshIntervalMs"], 16.667);
    // The behavioural file is still exported beside the events file.
    EXPECT_TRUE(exists(dir_ + "/bids/sub-E01/beh/sub-E01_task-reversal_beh.tsv"));
}

// The demonstration's 800 ms window: the BIDS export gives it in seconds from the events
// file's configuration (not DUR's 0), its sidecar says where it comes from, and the
// report's study page says "a window of 800 ms". A subject without an events file keeps
// DUR's whole seconds, and its sidecar says so.
TEST_F(EventsTest, ResponseWindowsInMillisecondsFromTheSidecarsConfiguration) {
    std::string data = file_text(dir_ + "/data/E01data.txt");
    // Both prefixes end in "DUR\t", with one digit before the closing tab.
    for (const char *line : {"E01\t1\t-1\tPRAC\t3\t1\t", "E01\t2\t-1\tPRAC\t1\t1\t"}) {
        std::string shorter = line;
        // Index size-2 is the DUR digit just before the final tab, so "...\t3\t1\t" becomes
        // "...\t3\t0\t".
        shorter[shorter.size() - 2] = '0'; // DUR 0
        // The two strings have the same length, so the replace swaps the text in place without
        // moving anything after it.
        data.replace(data.find(line), shorter.size(), shorter);
    }
    // Nine characters are replaced: a tab, "$2", a tab, four digits and the newline. The
    // replacement is one digit shorter.
    data.replace(data.find("\t$2\t1001\n"), 9, "\t$2\t801\n");
    write(dir_ + "/data/E01data.txt", data);
    const std::string json = file_text(dir_ + "/data/E01_events.json");
    // 22 is the length of "\"TrialDuration1\": 1000": 16 characters for the quoted key, a colon, a
    // space and four digits. Only that value changes to 800, and the rest of the sidecar stays as
    // it was.
    write(dir_ + "/data/E01_events.json",
          json.substr(0, json.find("\"TrialDuration1\": 1000")) + "\"TrialDuration1\": 800" +
              json.substr(json.find("\"TrialDuration1\": 1000") + 22));
    // B-02 is a second subject with no events file. Its BIDS label drops the hyphen, as the
    // lookups below under "B02" show.
    write(dir_ + "/data/B-02data.txt",
          file_text(std::string(ANALYSE_FIXTURES) + "/data/B-02data.txt"));
    // ASSERT rather than EXPECT, because everything after this reads the run's outputs.
    ASSERT_EQ(run({"--out", dir_ + "/out", "--bids", dir_ + "/bids", "--report", dir_ + "/r.pdf",
                   dir_ + "/data"}),
              0)
        << err_;
    // Takes the fifth column of each data row of a subject's beh.tsv, skipping the header row, and
    // joins the cells with trailing spaces.
    auto windows = [&](const std::string &label) {
        std::string column;
        const auto rows = tsv_cells(file_text(dir_ + "/bids/sub-" + label + "/beh/sub-" + label +
                                              "_task-reversal_beh.tsv"));
        for (size_t r = 1; r < rows.size(); ++r)
            column += rows[r].at(4) + " ";
        return column;
    };
    auto description = [&](const std::string &label) {
        return nlohmann::json::parse(
                   file_text(dir_ + "/bids/sub-" + label + "/beh/sub-" + label +
                             "_task-reversal_beh.json"))["response_window"]["Description"]
            .get<std::string>();
    };
    // The two practice trials take TrialDuration1, 800 ms written as 0.800 s. The third trial
    // takes TrialDuration2, 2000 ms as 2.000 s.
    EXPECT_EQ(windows("E01"), "0.800 0.800 2.000 ");
    EXPECT_NE(
        description("E01").find("from the configuration in force in the session (its events "
                                "file's sidecar: TrialDuration1 800 ms, TrialDuration2 2000 ms)"),
        std::string::npos)
        << description("E01");
    // B02 has no events file, so its windows are DUR's whole seconds. Only the first four are
    // compared.
    EXPECT_EQ(windows("B02").substr(0, 8), "1 2 1 2 ");
    EXPECT_NE(description("B02").find("whole seconds, the fraction dropped"), std::string::npos);

    // One run with --report produces exactly one recorded report.
    ASSERT_EQ(report_calls.size(), 1u);
    std::vector<std::string> items;
    bool in_windows = false;
    // in_windows turns on at the "Response windows" heading and off at any other heading, so only
    // that section's items are collected.
    for (const report::Block &b : report_calls[0].blocks) {
        if (b.kind == report::BlockKind::heading)
            in_windows = b.text == "Response windows";
        else if (in_windows && b.kind == report::BlockKind::item)
            items.push_back(b.text);
    }
    ASSERT_GE(items.size(), 3u);
    // Two trials at 800 ms and one at 2,000 ms, all from E01. The thousands separator is part of
    // the text.
    EXPECT_EQ(items[0],
              "a window of 800 ms (the configuration in the events file): 2 trials of 1 subject");
    EXPECT_EQ(items[1],
              "a window of 2,000 ms (the configuration in the events file): 1 trial of 1 subject");
    // Only the first 78 characters are compared, which cover B02's DUR 1 item up to its
    // explanation.
    EXPECT_EQ(items[2].substr(0, 78),
              "DUR 1, a window of 1,000 to 1,999 ms (whole seconds only: no events file gives");
}

TEST_F(EventsTest, PhasesEndedByF6AndTheSessionsAnchorsAreRead) {
    auto load = [&] { return loaded(); };
    AnalysedSubject s = load();
    EXPECT_EQ(s.events_problem, "");
    ASSERT_TRUE(s.events.present);
    // The data file has 3 records, and the events file one picture row more for the trial F6
    // ended.
    EXPECT_EQ(s.events.trials.size(), 4u); // trial 4 has a picture row but no record
    EXPECT_EQ(s.events.trial_ended_by_f6, 4);
    EXPECT_EQ(s.events.phases_cut_by_f6, std::vector<int>{0});
    EXPECT_EQ(s.events.first_frame_time, "2026-12-15T17:43:56.123456Z");
    EXPECT_FALSE(s.events.triggers.recorded); // a run without trigger codes
    ASSERT_TRUE(s.events.configuration.has_value());
    EXPECT_EQ(s.events.configuration->max_trials, 400);
    EXPECT_EQ(s.events.configuration->criterion_correct, 1); // K
    EXPECT_EQ(s.events.configuration->criterion_window, 2);  // N
    EXPECT_EQ(s.events.configuration->trial_duration_2, 2000);
    // F6 pressed on the wait screen and let go before the space bar cut nothing.
    write(dir_ + "/data/E01_events.tsv",
          with_line(24, "19.000000\tn/a\tpress_f6\tn/a\t1\tn/a\tn/a\tn/a\tn/a\tn/a\tn/a\n"
                        "19.500000\tn/a\tpress_space\tn/a\t1\tn/a\tn/a\tn/a\tn/a\tn/a\tn/a"));
    s = load();
    EXPECT_EQ(s.events_problem, "");
    EXPECT_EQ(s.events.phases_cut_by_f6, std::vector<int>{0});
    // The last phase cut short too: F6 held before a trial of practice extinction.
    write(dir_ + "/data/E01_events.tsv",
          tsv_.substr(0, tsv_.find("24.997066")) +
              "24.997066\tn/a\tpress_f6\tn/a\t1\tn/a\tn/a\tn/a\tn/a\tn/a\tn/a\n");
    s = load();
    EXPECT_EQ(s.events_problem, "");
    EXPECT_EQ(s.events.phases_cut_by_f6, (std::vector<int>{0, 1}));
    EXPECT_EQ(s.events.trial_ended_by_f6, 0);
}

// Each malformed events file: the fixture with one line changed, and where and why
// standard error says it is left out. The subject stays in every table.
TEST_F(EventsTest, MalformedEventsFileIsNamedAndTheSubjectKeptWithoutIt) {
    const std::string picture1 = "4.800064\t0.433701\tpicture\t1\t-1\t1\t3\t48498\tpresent\t0\t";
    // Each case changes one line of the fixture, so it meets exactly one problem.
    const struct {
        int line; // replaced (0: added at the end)
        std::string text;
        std::string message; // after "E01_events.tsv"
    } cases[] = {
        {1, "onset\tduration\tevent", ":1: not the events file's header"},
        {1,
         "onset\tduration\tevent\ttrial\tphase\ttrl\tstim\tmsc\tonset_source\tmissed\tresponse_"
         "time\r",
         ":1: line ends are CR LF"},
        {8, "4.800064\t0.433701\tpicture\t1\t-1\t1\t3\t48498\tpresent\t0", ":8: has 10 columns"},
        {8, "4,800064\t0.433701\tpicture\t1\t-1\t1\t3\t48498\tpresent\t0\t0.433200",
         ":8: onset is not a number of seconds: 4,800064"},
        {8, picture1 + "0.4332s", ":8: response_time is neither seconds nor n/a: 0.4332s"},
        {6, "4.716731\t0.016666\tflash\t1\t-1\t1\t3\t48493\tpresent\t0\tn/a",
         ":6: event is none of the events the program writes: flash"},
        {6, "4.716731\t0.016666\tblank\t1\t-1\t1\t7\t48493\tpresent\t0\tn/a",
         ":6: stim is not a picture number 0 to 5: 7"},
        {6, "4.716731\t0.016666\tblank\t1\t-1\t1\t6\t48493\tpresent\t0\tn/a",
         ":6: stim is not a picture number 0 to 5: 6"},
        {6, "4.716731\t0.016666\tblank\t1\t-1\t1\t-1\t48493\tpresent\t0\tn/a",
         ":6: stim is not a picture number 0 to 5: -1"},
        {6, "4.716731\t0.016666\tblank\t0\t-1\t1\t3\t48493\tpresent\t0\tn/a",
         ":6: trial is below 1"},
        {6, "4.716731\t0.016666\tblank\t1\t-1\t0\t3\t48493\tpresent\t0\tn/a", ":6: trl is below 1"},
        {6, "4.716731\t0.016666\tblank\t1\t-2\t1\t3\t48493\tpresent\t0\tn/a",
         ":6: phase is below -1: -2"},
        {6, "4.716731\t0.016666\tblank\tone\t-1\t1\t3\t48493\tpresent\t0\tn/a",
         ":6: trial is neither a number nor n/a: one"},
        {6, "4.716731\t0.016666\tblank\t1\t-1\t1\t3\t48493\tvsync\t0\tn/a",
         ":6: onset_source is not one of its levels: vsync"},
        {6, "4.716731\t0.016666\tblank\t1\t-1\t1\t3\t48493\tpresent\t0\t0.1",
         ":6: response_time on a blank row, not a picture row"},
        {6, "3.000000\t0.016666\tblank\t1\t-1\t1\t3\t48493\tpresent\t0\tn/a",
         ":6: onset 3.000000 comes before the row above"},
        {8, "4.800064\t0.433701\tpicture\t2\t-1\t1\t3\t48498\tpresent\t0\t0.433200",
         ":8: the picture of trial 2 where trial 1 comes next"},
        {8, "4.800064\t0.433701\tpicture\tn/a\t-1\t1\t3\t48498\tpresent\t0\t0.433200",
         ":8: a picture row without its trial, phase, trl and stim"},
        {8, "4.800064\t0.433701\tpicture\t1\t-1\t1\t2\t48498\tpresent\t0\t0.433200",
         ":8: the picture of trial 1 is PHASE -1 TRL 1 STIM 2, record 1 of the data file "
         "PHASE -1 TRL 1 STIM 3"},
        {8, picture1 + "n/a",
         ":8: the picture of trial 1 has no response_time, but record 1 has RESP 1"},
        {8, picture1 + "0.436000",
         ":8: the picture of trial 1 has response_time 0.436000 s, record 1 RT 433 ms"},
        {15, "9.250832\t1.001000\tpicture\t2\t-1\t2\t1\t48765\tpresent\t0\t0.300000",
         ":15: the picture of trial 2 has a response_time, but record 2 has RESP 0"},
        {37, "26.300000\tn/a\tpress_space\t4\t1\t2\t5\tn/a\tn/a\tn/a\tn/a",
         ":36: the picture of trial 4 has no record in the data file and no press_f6"},
        {0, "27.0\t0.1\tpicture\t5\t1\t3\t5\t49800\tpresent\t0\tn/a\n",
         ":0: has 5 picture rows for the data file's 3 records"},
    };
    // Each case writes over the previous case's file with a fresh variant of tsv_. The trace shows
    // which text failed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        write(dir_ + "/data/E01_events.tsv", with_line(c.line, c.text));
        // A rejected events file does not make the run fail; its exit status stays 0.
        EXPECT_EQ(run({"--out", dir_ + "/out", "--bids", dir_ + "/bids", dir_ + "/data"}), 0);
        std::string expected = dir_ + "/data/E01_events.tsv" + c.message;
        // Only the start is compared, because the message goes on with the sentence checked just
        // below.
        EXPECT_EQ(err_.substr(0, expected.size()), expected) << err_;
        EXPECT_NE(err_.find("; the subject is analysed without its events file\n"),
                  std::string::npos)
            << err_;
        // E01 keeps all three of its trials, but both event columns are n/a.
        EXPECT_EQ(event_columns(), "n/a\tn/a\nn/a\tn/a\nn/a\tn/a\n");
        // The events file is not exported, while the behavioural file still is.
        EXPECT_FALSE(exists(dir_ + "/bids/sub-E01/beh/sub-E01_task-reversal_events.tsv"));
        EXPECT_TRUE(exists(dir_ + "/bids/sub-E01/beh/sub-E01_task-reversal_beh.tsv"));
    }
}

// The events file of a run that stopped may lack the last trial's rows (one picture row
// fewer than records) or hold the picture of a trial F6 ended (one more); a picture row
// fewer still is not the data file's events file.
TEST_F(EventsTest, PictureRowsMayBeOneFewerOrOneMoreThanTheRecordsAndNoMore) {
    const struct {
        // The count includes the header line. 39 lines give 38 rows and 4 picture rows.
        int keep_lines; // the events file cut to its first lines
        size_t trials;
        std::string problem; // after "E01_events.tsv"; empty when it is read
    } cases[] = {
        {39, 4, ""},                                                     // 4 pictures, 3 records
        {35, 3, ""},                                                     // 3 pictures
        {28, 2, ""},                                                     // 2 pictures
        {14, 0, ":0: has 1 picture rows for the data file's 3 records"}, // 1 picture
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keep_lines);
        // After keep_lines finds, end is just past the last kept newline, so the kept text ends in
        // a line end.
        size_t end = 0;
        for (int n = 0; n < c.keep_lines; ++n)
            end = tsv_.find('\n', end) + 1;
        write(dir_ + "/data/E01_events.tsv", tsv_.substr(0, end));
        AnalysedSubject s;
        s.subject.id = "E01";
        s.subject.data_path = dir_ + "/data/E01data.txt";
        // The loader's return stays empty in every case. A rejection shows up only in
        // events_problem, which holds the full path and reason without the run's closing sentence.
        ASSERT_EQ(load_analysed_subject(s), "");
        EXPECT_EQ(s.events.trials.size(), c.trials);
        if (c.problem.empty()) {
            EXPECT_EQ(s.events_problem, "");
        } else {
            // The count of picture rows is two fewer than the records, so nothing is kept and
            // trials is empty.
            EXPECT_EQ(s.events_problem, dir_ + "/data/E01_events.tsv" + c.problem);
        }
    }
}

TEST_F(EventsTest, MalformedSidecarIsNamedWithItsLine) {
    const std::string json = file_text(dir_ + "/data/E01_events.json");
    const struct {
        std::string text;
        std::string message; // after "E01_events.json"
    } cases[] = {
        {"{\n  \"onset\": {},\n  \"FirstFrameTime\": \"2026-12-15\" x\n}\n", ":3: not JSON"},
        {"[1, 2]\n", ":0: not a JSON object"},
        {"{\"FirstFrameTime\": \"15.12.2026 17:43\"}", ":0: FirstFrameTime is not an ISO 8601"},
        {"{\"Configuration\": {\"TrialDuration1\": 1000, \"TrialDuration2\": 2000, "
         "\"MaxTrials\": \"400\", \"NumReversals\": 0, \"Criteria\": [2, 2]}}",
         ":0: Configuration's MaxTrials is not a whole number"},
        {"{\"Configuration\": {\"TrialDuration1\": 1000, \"TrialDuration2\": 2000, "
         "\"MaxTrials\": 400, \"NumReversals\": 0, \"Criteria\": [2]}}",
         ":0: Configuration's Criteria is not two whole numbers"},
        {"{\"Configuration\": {\"TrialDuration1\": 1000, \"TrialDuration2\": 2000, "
         "\"MaxTrials\": 400, \"NumReversals\": 3, \"Criteria\": [2, 2]}}",
         ":0: Configuration's NumReversals 3 does not fit the data file's phases (NumReversals "
         "0)"},
    };
    for (const auto &c : cases) {
        write(dir_ + "/data/E01_events.json", c.text);
        // No --bids here: the sidecar's problems alone are checked.
        EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data"}), 0);
        std::string expected = dir_ + "/data/E01_events.json" + c.message;
        EXPECT_EQ(err_.substr(0, expected.size()), expected) << err_;
        // A rejected sidecar leaves the events out too, so all three trials lose both columns.
        EXPECT_EQ(event_columns(), "n/a\tn/a\nn/a\tn/a\nn/a\tn/a\n");
    }
}

// What a run that stopped leaves: a last row cut short, or a sidecar never written (no
// file) or left empty. The events are kept; only what is missing is unknown.
TEST_F(EventsTest, CutShortRowOrMissingSidecarKeepsTheEvents) {
    write(dir_ + "/data/E01_events.tsv", tsv_ + "26.34\t0.01\tfa");
    EXPECT_EQ(run({"--out", dir_ + "/out", "--bids", dir_ + "/bids", dir_ + "/data"}), 0);
    EXPECT_EQ(err_, dir_ + "/data/E01_events.tsv:40: the last line is cut short (no line end); "
                           "left out\n");
    EXPECT_EQ(event_columns(), "4.800064\t433.200\n9.250832\tn/a\n21.485166\t511.800\n");
    // The exported copy equals tsv_, which is the written file without its cut row, so the cut row
    // is not carried into BIDS.
    EXPECT_EQ(file_text(dir_ + "/bids/sub-E01/beh/sub-E01_task-reversal_events.tsv"), tsv_);

    write(dir_ + "/data/E01_events.tsv", tsv_);
    // An empty sidecar gives no message at all, while a missing one is named below.
    write(dir_ + "/data/E01_events.json", "");
    EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data"}), 0);
    EXPECT_EQ(err_, "");
    std::filesystem::remove(dir_ + "/data/E01_events.json");
    EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data"}), 0);
    EXPECT_EQ(err_, dir_ + "/data/E01_events.json:0: missing beside the events file; the "
                           "session's date and configuration are unknown\n");
    // Without a sidecar the rows are still read, so both columns keep their values.
    EXPECT_EQ(event_columns(), "4.800064\t433.200\n9.250832\tn/a\n21.485166\t511.800\n");
}

// The same run as a session that sent EEG trigger codes on a serial box: the events file
// and sidecar with the trigger columns and keys (fixtures/events/E01_events_triggers).
class TriggerEventsTest : public EventsTest {
  protected:
    // The base SetUp first copies the plain fixture, so the trigger files must overwrite
    // E01_events.tsv and E01_events.json.
    void SetUp() override {
        EventsTest::SetUp();
        for (const char *ext : {".tsv", ".json"})
            std::filesystem::copy(EVENTS_FIXTURE + "/E01_events_triggers" + ext,
                                  dir_ + "/data/E01_events" + ext,
                                  std::filesystem::copy_options::overwrite_existing);
        // Every helper and case in this class then works on the trigger version of the files.
        tsv_ = file_text(dir_ + "/data/E01_events.tsv");
        json_ = file_text(dir_ + "/data/E01_events.json");
    }
    // `text` with every `from` replaced by `to`.
    static std::string replaced(std::string text, const std::string &from, const std::string &to) {
        // The search goes on after the inserted text, so a `to` that contains `from` is not
        // replaced again. Replacing "\tsent\n" with "\tlogged\n" resumes after "\tlogged\n".
        for (size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    }
    // The texts of the triggers_failed flags of the subject as loaded.
    std::vector<std::string> trigger_flags() {
        // Loads the subject afresh each call, so the flags follow whatever files were last
        // written. Only triggers_failed flags are kept.
        std::vector<std::string> texts;
        for (const QualityFlag &flag : quality_flags(loaded()))
            if (flag.kind == FlagKind::triggers_failed)
                texts.push_back(flag.text);
        return texts;
    }
    std::string json_;
};

TEST_F(TriggerEventsTest, OutcomesDelaysAndCodesAreReadBesideTheTrials) {
    AnalysedSubject s = loaded();
    EXPECT_EQ(s.events_problem, "");
    const EventsTriggers &t = s.events.triggers;
    EXPECT_TRUE(t.recorded);
    // 11 sent, 2 shortened and 1 failed make the 14 codes that the flag and the report count.
    EXPECT_EQ((std::vector<long>{t.sent, t.shortened, t.failed, t.logged}),
              (std::vector<long>{11, 2, 1, 0}));
    EXPECT_EQ(t.first_failed_onset, "11.251832");
    EXPECT_EQ(t.first_failed_event, "feedback");
    EXPECT_EQ(t.port, "serial");
    EXPECT_EQ(t.codes.size(), 8u);
    EXPECT_EQ(t.codes.at(21), "picture_nogo");
    EXPECT_EQ(t.codes.at(60), "run_end");
    const std::optional<TriggerDelays> delays = trigger_delays(t);
    ASSERT_TRUE(delays.has_value());
    // Delays come only from codes with a trigger_onset, so the 14 codes give 13.
    EXPECT_EQ(delays->codes, 13u); // the failed code has no trigger_onset
    EXPECT_NEAR(delays->median_ms, 0.108, 1e-9);
    EXPECT_NEAR(delays->largest_ms, 0.748, 1e-9);
    // Everything else as in the file without the trigger columns.
    EXPECT_EQ(s.events.trials.size(), 4u);
    EXPECT_EQ(s.events.trial_ended_by_f6, 4);
    EXPECT_EQ(s.events.phases_cut_by_f6, std::vector<int>{0});
    EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data"}), 0) << err_;
    EXPECT_EQ(err_, "");
    EXPECT_EQ(event_columns(), "4.800064\t433.200\n9.250832\tn/a\n21.485166\t511.800\n");

    // The dry run: every code logged with its time, none failed.
    std::string dry =
        replaced(replaced(tsv_, "\tsent\n", "\tlogged\n"), "\tshortened\n", "\tlogged\n");
    // The failed row gets an onset and becomes logged too, so all 14 are logged.
    write(dir_ + "/data/E01_events.tsv",
          replaced(dry, "\t40\tn/a\tfailed\n", "\t40\t11.251940\tlogged\n"));
    write(dir_ + "/data/E01_events.json",
          replaced(json_, "\"TriggerPort\": \"serial\"", "\"TriggerPort\": \"log\""));
    // t refers into s, and assigning to s writes into the same object, so t reads the reloaded
    // counts.
    s = loaded();
    EXPECT_EQ(s.events_problem, "");
    EXPECT_EQ((std::vector<long>{t.sent, t.shortened, t.failed, t.logged}),
              (std::vector<long>{0, 0, 0, 14}));
    EXPECT_EQ(t.port, "log");
    // With no failed code, every one of the 14 codes has an onset for the delays.
    EXPECT_EQ(trigger_delays(t)->codes, 14u);
    EXPECT_EQ(trigger_flags(), std::vector<std::string>{});
}

// The lowest and the highest code a trigger port takes, 1 and 255, are read as codes.
TEST_F(TriggerEventsTest, CodesOneAndTwoHundredFiftyFiveAreRead) {
    // The codes change in both files because a row's value must be one of the sidecar's
    // TriggerCodes, as a malformed case shows.
    write(dir_ + "/data/E01_events.tsv",
          replaced(replaced(tsv_, "\tn/a\t50\t", "\tn/a\t255\t"), "\tn/a\t10\t", "\tn/a\t1\t"));
    write(dir_ + "/data/E01_events.json",
          replaced(replaced(json_, "\"phase_start\": 50", "\"phase_start\": 255"),
                   "\"fixation\": 10", "\"fixation\": 1"));
    const AnalysedSubject s = loaded();
    EXPECT_EQ(s.events_problem, "");
    EXPECT_EQ(s.events.triggers.codes.at(255), "phase_start");
    EXPECT_EQ(s.events.triggers.codes.at(1), "fixation");
    // Changing only the code values leaves the outcome counts as in the fixture.
    EXPECT_EQ(s.events.triggers.sent, 11);
}

// The flag comes with the first failed code and counts them; a session whose codes all
// went out has none.
TEST_F(TriggerEventsTest, FailedCodesFlagTheSessionFromTheFirstOne) {
    const std::string failed_feedback = "\t40\tn/a\tfailed\n";
    // The fixation row's trigger columns. Its row onset, 3.700029, begins that line.
    const std::string fixation = "\t50\t3.700141\tsent\n";
    const struct {
        const char *what;
        std::string tsv;
        std::vector<std::string> flags;
    } cases[] = {
        {"none failed", replaced(tsv_, failed_feedback, "\t40\t11.251940\tsent\n"), {}},
        {"one failed",
         tsv_,
         {"1 of 14 EEG trigger codes failed to go out (the first on the feedback row at "
          "11.251832 s): the EEG lacks those markers"}},
        {"two failed",
         replaced(tsv_, fixation, "\t50\tn/a\tfailed\n"),
         {"2 of 14 EEG trigger codes failed to go out (the first on the fixation row at "
          "3.700029 s): the EEG lacks those markers"}},
    };
    for (const auto &c : cases) {
        write(dir_ + "/data/E01_events.tsv", c.tsv);
        // Only the events file changes per case; the sidecar stays the trigger fixture's.
        EXPECT_EQ(trigger_flags(), c.flags) << c.what;
    }
}

TEST_F(TriggerEventsTest, ReportsDataQualityPageFlagsTheSessionAndShowsTheDelays) {
    EXPECT_EQ(run({"--report", dir_ + "/r.pdf", dir_ + "/data"}), 0) << err_;
    ASSERT_EQ(report_calls.size(), 1u);
    const report::Document &document = report_calls[0];
    // Tables are found by their second header cell. A table with fewer than two cells is skipped.
    auto table_headed = [&](const std::string &second) -> const report::Table * {
        for (const report::Table &table : document.tables)
            if (table.header.size() > 1 && table.header[1] == second)
                return &table;
        return nullptr;
    };
    const report::Table *triggers = table_headed("Port");
    ASSERT_NE(triggers, nullptr);
    EXPECT_EQ(triggers->header.at(2), "Device");
    EXPECT_EQ(triggers->header.at(3), "Pulse (ms)");
    // The row holds the port, device, pulse and counts, 14 codes of which 1 failed and 2 were
    // shortened, then the median and largest delays in ms.
    EXPECT_EQ(triggers->rows,
              (std::vector<std::vector<std::string>>{{"E01", "serial", "/dev/ttyUSB0", "500", "14",
                                                      "1", "2", "0", "0.108", "0.748"}}));
    const report::Table *flags = table_headed("Why it needs a look");
    ASSERT_NE(flags, nullptr);
    ASSERT_EQ(flags->rows.size(), 1u);
    EXPECT_NE(flags->rows[0][1].find("1 of 14 EEG trigger codes failed to go out"),
              std::string::npos)
        << flags->rows[0][1];

    // A session without trigger codes has no such table.
    for (const char *ext : {".tsv", ".json"})
        std::filesystem::copy(EVENTS_FIXTURE + "/E01_events" + ext, dir_ + "/data/E01_events" + ext,
                              std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(run({"--report", dir_ + "/r.pdf", dir_ + "/data"}), 0) << err_;
    ASSERT_EQ(report_calls.size(), 2u);
    for (const report::Table &table : report_calls[1].tables)
        EXPECT_NE(table.header.at(1), "Port");
}

// How the frames came on the display, from the rows and the sidecar: the fixture's run
// (one blank missed its refresh, Present on a regular refresh at SCHED_FIFO) has no flag
// of its own for it; the session of a lab's first day (normal priority, an irregular
// refresh, a picture a refresh late, a code 14.4 ms after its frame) has each, with its
// figures.
TEST_F(TriggerEventsTest, DisplayAndLateCodesAreReadAndEachFlagged) {
    // Relies on FlagKind's order: it keeps the kinds from triggers_late on, which leaves out
    // triggers_failed and the kinds before it.
    auto flags_of = [](const AnalysedSubject &s) {
        std::vector<std::string> texts;
        for (const QualityFlag &flag : quality_flags(s))
            if (flag.kind >= FlagKind::triggers_late)
                texts.push_back(flag.text);
        return texts;
    };
    AnalysedSubject s = loaded();
    ASSERT_EQ(s.events_problem, "");
    const EventsDisplay &d = s.events.display;
    // 31 frames with one missed refresh, which was a blank and not a picture.
    EXPECT_EQ((std::vector<long>{d.frames, d.missed, d.missed_pictures, d.xsync_frames}),
              (std::vector<long>{31, 1, 0, 0}));
    EXPECT_EQ(d.present_used, true);
    EXPECT_EQ(d.composited, false);
    EXPECT_EQ(d.refresh_regular, true);
    EXPECT_EQ(d.refresh_sd_ms, 0.004);
    EXPECT_EQ(d.scheduling_priority, "SCHED_FIFO 10, the library's threads 11; memory locked");
    EXPECT_EQ(s.events.triggers.device, "/dev/ttyUSB0");
    EXPECT_EQ(s.events.triggers.pulse_ms, 500);
    EXPECT_EQ(flags_of(s), (std::vector<std::string>{"1 of 31 frames missed their refresh (came on "
                                                     "a later one than asked for), none of them "
                                                     "a picture"}));

    std::string json = replaced(json_, "\"SCHED_FIFO 10, the library's threads 11; memory locked\"",
                                "\"normal (no right to raise it); memory not locked\"");
    json = replaced(json, "\"RefreshIntervalSDMs\": 0.004", "\"RefreshIntervalSDMs\": 2.5");
    json = replaced(json, "\"RefreshRegular\": true", "\"RefreshRegular\": false");
    json = replaced(json, "\"Composited\": false", "\"Composited\": true");
    write(dir_ + "/data/E01_events.json", json);
    // Moves the fixation code's trigger onset from 3.700141 to 3.714429, which is 0.0144 s, or
    // 14.400 ms, after the row onset 3.700029.
    std::string tsv = replaced(tsv_, "\t50\t3.700141\tsent", "\t50\t3.714429\tsent");
    // Marks trial 2's picture as missed, so 2 frames missed, 1 of them a picture.
    tsv = replaced(tsv, "9.250832\t1.001000\tpicture\t2\t-1\t2\t1\t48765\tpresent\t0",
                   "9.250832\t1.001000\tpicture\t2\t-1\t2\t1\t48765\tpresent\t1");
    write(dir_ + "/data/E01_events.tsv", tsv);
    s = loaded();
    ASSERT_EQ(s.events_problem, "");
    // The late count is out of 13 codes because the failed code has no onset.
    EXPECT_EQ(
        flags_of(s),
        (std::vector<std::string>{
            "1 of 13 EEG trigger codes went out later than 1 ms after their onsets (the "
            "largest 14.400 ms after): those markers lag their events in the EEG",
            "2 of 31 frames missed their refresh (came on a later one than asked for), 1 "
            "of them a picture",
            "the run's scheduling priority was not raised (\"normal (no right to raise "
            "it); memory not locked\"): a busy machine can hold up its frames and its reading of "
            "keys",
            "the start-up check found the refresh irregular (16.667 ms, SD 2.500 ms; an SD "
            "above 0.5 ms or an interval more than 25 % off is irregular): variable refresh "
            "or a virtual display?",
            "a compositing manager owned the screen: the onsets are when it took each frame, "
            "not when the monitor showed it"}));

    // Frames without Present: the sidecar says so, and the rows' onsets come from XSync.
    write(dir_ + "/data/E01_events.json",
          replaced(json_, "\"PresentUsed\": true", "\"PresentUsed\": false"));
    // Rows with "\tpresent\t0\t" become xsync with n/a. The blank that missed its refresh has 1
    // there and stays present, which gives 30 of 31 frames.
    write(dir_ + "/data/E01_events.tsv", replaced(tsv_, "\tpresent\t0\t", "\txsync\tn/a\t"));
    s = loaded();
    ASSERT_EQ(s.events_problem, "");
    EXPECT_EQ(s.events.display.xsync_frames, 30);
    EXPECT_EQ(flags_of(s).back(),
              "frames were shown without X Present (30 of 31 frames with onsets from XSync): the "
              "onsets are when the X server took each frame, not the monitor's refresh");
}

TEST_F(TriggerEventsTest, BidsSidecarGivesValueItsLevelsFromTheCodes) {
    EXPECT_EQ(run({"--out", dir_ + "/out", "--bids", dir_ + "/bids", dir_ + "/data"}), 0) << err_;
    const std::string stem = dir_ + "/bids/sub-E01/beh/sub-E01_task-reversal_events";
    EXPECT_EQ(file_text(stem + ".tsv"), tsv_);
    nlohmann::json sidecar = nlohmann::json::parse(file_text(stem + ".json"));
    const nlohmann::json &levels = sidecar["value"]["Levels"];
    // One level for each of the 8 codes in the sidecar's TriggerCodes.
    EXPECT_EQ(levels.size(), 8u) << levels.dump(2);
    EXPECT_EQ(levels["20"], "picture_go: the picture of a go trial (press expected) came on the "
                            "display");
    EXPECT_EQ(levels["30"], "press: the space bar went down in a response window");
    EXPECT_EQ(sidecar["trigger_onset"]["Units"], "s");
    EXPECT_EQ(sidecar["trigger"]["Levels"].size(), 4u);
    const nlohmann::json &presentation = sidecar["StimulusPresentation"];
    EXPECT_EQ(presentation["TriggerPort"], "serial");
    EXPECT_EQ(presentation["TriggerPulseMs"], 500);
    EXPECT_EQ(presentation["TriggerCodes"]["press"], 30);
    EXPECT_FALSE(presentation.contains("value")); // a column, not an anchor

    // An event that sends nothing (code 0) has no level; a sidecar without TriggerCodes
    // leaves value without levels.
    write(dir_ + "/data/E01_events.json",
          replaced(json_, "\"feedback_incorrect\": 41", "\"feedback_incorrect\": 0"));
    EXPECT_EQ(run({"--out", dir_ + "/out", "--bids", dir_ + "/bids", dir_ + "/data"}), 0) << err_;
    sidecar = nlohmann::json::parse(file_text(stem + ".json"));
    EXPECT_EQ(sidecar["value"]["Levels"].size(), 7u);
    EXPECT_FALSE(sidecar["value"]["Levels"].contains("41"));
    // ordered_json keeps the sidecar's keys in the order they had, so only TriggerCodes goes
    // missing from the rewritten file.
    nlohmann::ordered_json without = nlohmann::ordered_json::parse(json_);
    without.erase("TriggerCodes");
    write(dir_ + "/data/E01_events.json", without.dump(2));
    EXPECT_EQ(run({"--out", dir_ + "/out", "--bids", dir_ + "/bids", dir_ + "/data"}), 0) << err_;
    sidecar = nlohmann::json::parse(file_text(stem + ".json"));
    EXPECT_TRUE(sidecar["value"].contains("Description"));
    EXPECT_FALSE(sidecar["value"].contains("Levels"));
}

TEST_F(TriggerEventsTest, BidsValidatorFindsNoError) {
    // Skips rather than fails where the validator is not installed.
    if (!bids_validator_installed())
        GTEST_SKIP() << "bids-validator is not installed at " << BIDS_VALIDATOR;
    ASSERT_EQ(run({"--out", dir_ + "/out", "--bids", dir_ + "/bids", dir_ + "/data"}), 0) << err_;
    int status = 0;
    // status is filled in by the call alongside the errors it returns.
    const nlohmann::json errors = bids_validator_errors(dir_ + "/bids", status);
    EXPECT_EQ(errors.size(), 0u) << errors.dump(2);
    EXPECT_EQ(status, 0);
}

// Each malformed trigger column or key: where and why it is named; the subject is kept
// without its events file.
TEST_F(TriggerEventsTest, MalformedTriggerColumnsAreNamed) {
    // An events row with its 11 columns. Cases append value, trigger_onset and trigger.
    const std::string fixation =
        "3.700029\t1.016702\tfixation\t1\t-1\t1\t3\t48432\tpresent\t0\tn/a";
    const struct {
        int line; // replaced (0: the sidecar replaced by `text`)
        std::string text;
        std::string message; // after the file's name
    } cases[] = {
        {5, fixation + "\t0\t3.700141\tsent",
         "E01_events.tsv:5: value is neither a code 1 to 255 nor n/a: 0"},
        {5, fixation + "\t256\t3.700141\tsent",
         "E01_events.tsv:5: value is neither a code 1 to 255 nor n/a: 256"},
        {5, fixation + "\t50\t3.700141\tok",
         "E01_events.tsv:5: trigger is not one of its levels: ok"},
        {5, fixation + "\t50\t3.700141\tn/a",
         "E01_events.tsv:5: a trigger code without its outcome (trigger n/a)"},
        {5, fixation + "\tn/a\t3.700141\tsent",
         "E01_events.tsv:5: a trigger outcome without its code (value n/a)"},
        {5, fixation + "\t50\tn/a\tsent",
         "E01_events.tsv:5: a sent code without its trigger_onset"},
        {5, fixation + "\t50\t3.700141\tfailed",
         "E01_events.tsv:5: a trigger_onset where no code was written (failed)"},
        {5, fixation + "\tn/a\t3.700141\tn/a",
         "E01_events.tsv:5: a trigger_onset where no code was due"},
        {5, fixation + "\t50\t3,700141\tsent",
         "E01_events.tsv:5: trigger_onset is neither seconds nor n/a: 3,700141"},
        {5, fixation, "E01_events.tsv:5: has 11 columns, not 14"},
        {5, fixation + "\t77\t3.700141\tsent",
         "E01_events.tsv:5: value 77 is none of the codes of the sidecar's TriggerCodes"},
        {1, tsv_.substr(0, tsv_.find('\n')) + "\r", "E01_events.tsv:1: line ends are CR LF"},
        {0, replaced(json_, "\"run_end\": 60", "\"run_end\": 300"),
         "E01_events.json:0: TriggerCodes' run_end is not a code 0 to 255"},
        {0, replaced(json_, "\"run_end\": 60", "\"run_end\": 30"),
         "E01_events.json:0: TriggerCodes gives code 30 to both press and run_end"},
        {0, replaced(json_, "\"TriggerPulseMs\": 500", "\"TriggerPulseMs\": \"500\""),
         "E01_events.json:0: TriggerPulseMs is not a whole number of milliseconds"},
        {0, replaced(json_, "\"TriggerDevice\": \"/dev/ttyUSB0\"", "\"TriggerDevice\": 0"),
         "E01_events.json:0: TriggerDevice is neither a text nor null"},
        {0, replaced(json_, "\"RefreshRegular\": true", "\"RefreshRegular\": \"yes\""),
         "E01_events.json:0: RefreshRegular is neither true, false nor null"},
        {0, replaced(json_, "\"RefreshIntervalSDMs\": 0.004", "\"RefreshIntervalSDMs\": -1"),
         "E01_events.json:0: RefreshIntervalSDMs is neither milliseconds nor null"},
        {0, replaced(json_, "\"SCHED_FIFO 10, the library's threads 11; memory locked\"", "10"),
         "E01_events.json:0: SchedulingPriority is not a text"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Each case rewrites both files, so a file changed by the case before is put back to the
        // fixture.
        write(dir_ + "/data/E01_events.tsv", c.line == 0 ? tsv_ : with_line(c.line, c.text));
        write(dir_ + "/data/E01_events.json", c.line == 0 ? c.text : json_);
        EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data"}), 0);
        // Messages name either file, so the file name is part of each expected message.
        const std::string expected = dir_ + "/data/" + c.message;
        EXPECT_EQ(err_.substr(0, expected.size()), expected) << err_;
        // A rejected trigger column or key leaves the whole events file out, so every trial has
        // n/a.
        EXPECT_EQ(event_columns(), "n/a\tn/a\nn/a\tn/a\nn/a\tn/a\n");
    }
}
