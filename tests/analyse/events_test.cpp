// The events file beside a data file (tests/analyse/fixtures/events: one hand-made
// subject whose run had a phase cut short by F6 and ended by F6 in a response window):
// its picture onsets and precise response times in trials.tsv, its copy with a sidecar
// in the BIDS export, what the report takes from it, and every kind of malformed events
// file, which leaves the subject analysed without it and says why as file:line: reason.
#include <nlohmann/json.hpp>

#include "analyse/measures/analysed_subject.h"
#include "analyse_rig.h"

static const std::string EVENTS_FIXTURE = std::string(ANALYSE_FIXTURES) + "/events";

class EventsTest : public AnalyseTest {
  protected:
    void SetUp() override {
        AnalyseTest::SetUp();
        std::filesystem::create_directories(dir_ + "/data");
        for (const char *name :
             {"E01data.txt", "E01_sumdata.txt", "E01_events.tsv", "E01_events.json"})
            std::filesystem::copy(EVENTS_FIXTURE + "/" + name, dir_ + "/data/" + name);
        tsv_ = file_text(dir_ + "/data/E01_events.tsv");
    }
    // The trials.tsv rows' last two columns, one line each.
    std::string event_columns() {
        std::string table = file_text(dir_ + "/out/trials.tsv"), columns;
        for (size_t at = table.find('\n'); at + 1 < table.size(); at = table.find('\n', at + 1)) {
            std::string row = table.substr(at + 1, table.find('\n', at + 1) - at - 1);
            size_t second_last = row.rfind('\t', row.rfind('\t') - 1);
            columns += row.substr(second_last + 1) + "\n";
        }
        return columns;
    }
    // The events file with line `number` (1 the header) replaced by `line`, or with
    // `line` added at the end when `number` is 0.
    std::string with_line(int number, const std::string &line) {
        if (number == 0)
            return tsv_ + line;
        size_t start = 0;
        for (int n = 1; n < number; ++n)
            start = tsv_.find('\n', start) + 1;
        return tsv_.substr(0, start) + line + tsv_.substr(tsv_.find('\n', start));
    }
    std::string tsv_;
};

TEST_F(EventsTest, PictureOnsetsAndPreciseResponseTimesJoinTheTrialsTable) {
    EXPECT_EQ(run({"--out", dir_ + "/out", "--bids", dir_ + "/bids", dir_ + "/data"}), 0) << err_;
    EXPECT_EQ(err_, "");
    EXPECT_EQ(event_columns(), "4.800064\t433.200\n9.250832\tn/a\n21.485166\t511.800\n");
    EXPECT_NE(file_text(dir_ + "/out/subjects.tsv").find("\tagrees\n"), std::string::npos);
    nlohmann::json sidecar = nlohmann::json::parse(file_text(dir_ + "/out/trials.json"));
    EXPECT_EQ(sidecar["rt_precise_ms"]["Units"], "ms");
    EXPECT_EQ(sidecar["stimulus_onset_s"]["Units"], "s");
}

TEST_F(EventsTest, BidsExportCopiesTheEventsWithASidecarOfColumnsAndAnchors) {
    EXPECT_EQ(run({"--out", dir_ + "/out", "--bids", dir_ + "/bids", dir_ + "/data"}), 0) << err_;
    const std::string stem = dir_ + "/bids/sub-E01/beh/sub-E01_task-reversal_events";
    EXPECT_EQ(file_text(stem + ".tsv"), tsv_);
    nlohmann::json sidecar = nlohmann::json::parse(file_text(stem + ".json"));
    for (const char *column : {"onset", "duration", "event", "trial", "phase", "trl", "stim", "msc",
                               "onset_source", "missed", "response_time"})
        EXPECT_TRUE(sidecar[column].contains("Description")) << column;
    EXPECT_EQ(sidecar["event"]["Levels"].size(), 10u);
    const nlohmann::json &presentation = sidecar["StimulusPresentation"];
    EXPECT_EQ(presentation["SoftwareName"], "torvex");
    EXPECT_EQ(presentation["FirstFrameTime"], "2026-12-15T17:43:56.123456Z");
    EXPECT_EQ(presentation["Configuration"]["MaxTrials"], 400);
    EXPECT_EQ(presentation["RefreshIntervalMs"], 16.667);
    EXPECT_TRUE(exists(dir_ + "/bids/sub-E01/beh/sub-E01_task-reversal_beh.tsv"));
}

TEST_F(EventsTest, PhasesEndedByF6AndTheSessionsAnchorsAreRead) {
    auto load = [&] {
        AnalysedSubject s;
        s.subject.id = "E01";
        s.subject.data_path = dir_ + "/data/E01data.txt";
        EXPECT_EQ(load_analysed_subject(s), "");
        return s;
    };
    AnalysedSubject s = load();
    EXPECT_EQ(s.events_problem, "");
    ASSERT_TRUE(s.events.present);
    EXPECT_EQ(s.events.trials.size(), 4u); // trial 4 has a picture row but no record
    EXPECT_EQ(s.events.trial_ended_by_f6, 4);
    EXPECT_EQ(s.events.phases_cut_by_f6, std::vector<int>{0});
    EXPECT_EQ(s.events.first_frame_time, "2026-12-15T17:43:56.123456Z");
    ASSERT_TRUE(s.events.configuration.has_value());
    EXPECT_EQ(s.events.configuration->max_trials, 400);
    EXPECT_EQ(s.events.configuration->criterion_correct, 2);
    EXPECT_EQ(s.events.configuration->criterion_window, 2);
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
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        write(dir_ + "/data/E01_events.tsv", with_line(c.line, c.text));
        EXPECT_EQ(run({"--out", dir_ + "/out", "--bids", dir_ + "/bids", dir_ + "/data"}), 0);
        std::string expected = dir_ + "/data/E01_events.tsv" + c.message;
        EXPECT_EQ(err_.substr(0, expected.size()), expected) << err_;
        EXPECT_NE(err_.find("; the subject is analysed without its events file\n"),
                  std::string::npos)
            << err_;
        EXPECT_EQ(event_columns(), "n/a\tn/a\nn/a\tn/a\nn/a\tn/a\n");
        EXPECT_FALSE(exists(dir_ + "/bids/sub-E01/beh/sub-E01_task-reversal_events.tsv"));
        EXPECT_TRUE(exists(dir_ + "/bids/sub-E01/beh/sub-E01_task-reversal_beh.tsv"));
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
        EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data"}), 0);
        std::string expected = dir_ + "/data/E01_events.json" + c.message;
        EXPECT_EQ(err_.substr(0, expected.size()), expected) << err_;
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
    EXPECT_EQ(file_text(dir_ + "/bids/sub-E01/beh/sub-E01_task-reversal_events.tsv"), tsv_);

    write(dir_ + "/data/E01_events.tsv", tsv_);
    write(dir_ + "/data/E01_events.json", "");
    EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data"}), 0);
    EXPECT_EQ(err_, "");
    std::filesystem::remove(dir_ + "/data/E01_events.json");
    EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data"}), 0);
    EXPECT_EQ(err_, dir_ + "/data/E01_events.json:0: missing beside the events file; the "
                           "session's date and configuration are unknown\n");
    EXPECT_EQ(event_columns(), "4.800064\t433.200\n9.250832\tn/a\n21.485166\t511.800\n");
}
