// The events file: its paths and header, the rows of one trial byte for byte (onsets
// since the first frame, durations to the next frame, presses filed under the trial
// they were made in, the picture's response time), creation beside the data file that
// never touches what is already at either path, every disk fault (the one message, the
// rows before left whole), and the sidecar's anchors.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "common/key_presses.h"
#include "common/platform_sync.h"
#include "disk_faults.h"
#include "recording/column_doc.h"
#include "recording/events_columns.h"
#include "recording/events_file.h"
#include "recording/file_calls.h"
#include "recording_fixture.h"
#include "support/common_stub.h"

using disk_faults::Call;
using disk_faults::Fault;
using disk_faults::inject;

// The presses come from the key press queue, filled by the tests themselves.
void process_pending_input() {}

namespace {

constexpr int64_t US = 1000;        // ns
constexpr int64_t MS = 1000000;     // ns
constexpr int64_t T0 = 100000 * MS; // the first frame's onset, CLOCK_MONOTONIC

const char HEADER[] = "onset\tduration\tevent\ttrial\tphase\ttrl\tstim\tmsc\tonset_source\t"
                      "missed\tresponse_time\n";

int undo_calls = 0;
void count_undo() {
    ++undo_calls;
}

template <typename Action> std::string stop_text(Action action) {
    try {
        action();
    } catch (const FatalStop &stop) {
        return stop.what();
    }
    return "";
}

// A frame through Present `at_us` after the first one, on refresh `msc`.
FrameOnset presented(int64_t at_us, int64_t msc, bool missed = false) {
    return FrameOnset{T0 + at_us * 1000, msc, OnsetSource::present, missed};
}

// A press of `scancode` seen `at_us` after the first frame, stamped in its own ms.
void press(int scancode, int64_t at_us) {
    const int64_t seen = T0 + at_us * 1000;
    note_key_press(scancode, seen, static_cast<uint32_t>(seen / MS));
}

class EventsFileTest : public RecordingTest {
  protected:
    void SetUp() override {
        RecordingTest::SetUp();
        disk_faults::install();
        reset_event_rows();
        take_key_presses();
        undo_calls = 0;
    }
    void TearDown() override {
        file_calls = real_file_calls();
        RecordingTest::TearDown();
    }

    // The first frame, then the frames and presses of one trial of practice (TRL 1,
    // STIM 3) up to its record: a press 412.006 ms into the picture.
    static void first_frame_and_one_trial() {
        note_frame(EVENT_BLANK, presented(0, 1000));
        set_event_phase(-1);
        set_event_trial(1, 1, 3);
        note_frame(EVENT_FIXATION, presented(1016667, 1061));
        note_frame(EVENT_BLANK, presented(2033333, 1122));
        note_frames(EVENT_FADE, {presented(2050000, 1123), presented(2066667, 1124)});
        note_frame(EVENT_PICTURE, presented(2083333, 1125));
        // Taken 0.664 ms into its stamp's ms: its time, the middle of what the stamp and a
        // delivery of 0.05 to 0.6 ms leave open, 0.339 ms into it.
        press(KEY_SPACE, 2495664);
        note_response_time(T0 + 2495339 * US);
        note_frame(EVENT_BLANK, presented(2496001, 1149));
        note_frame(EVENT_FEEDBACK, presented(3497000, 1149));
        note_frame(EVENT_CLOSING_BLANK, presented(6500000, 1330, true));
        end_event_trial();
    }
};

const char FIRST_TRIAL_ROWS[] =
    "0.000000\t1.016667\tblank\tn/a\tn/a\tn/a\tn/a\t1000\tpresent\t0\tn/a\n"
    "1.016667\t1.016666\tfixation\t1\t-1\t1\t3\t1061\tpresent\t0\tn/a\n"
    "2.033333\t0.016667\tblank\t1\t-1\t1\t3\t1122\tpresent\t0\tn/a\n"
    "2.050000\t0.016667\tfade\t1\t-1\t1\t3\t1123\tpresent\t0\tn/a\n"
    "2.066667\t0.016666\tfade\t1\t-1\t1\t3\t1124\tpresent\t0\tn/a\n"
    "2.083333\t0.412668\tpicture\t1\t-1\t1\t3\t1125\tpresent\t0\t0.412006\n"
    "2.495339\tn/a\tpress_space\t1\t-1\t1\t3\tn/a\tn/a\tn/a\tn/a\n"
    "2.496001\t1.000999\tblank\t1\t-1\t1\t3\t1149\tpresent\t0\tn/a\n"
    "3.497000\t3.003000\tfeedback\t1\t-1\t1\t3\t1149\tpresent\t0\tn/a\n";

TEST_F(EventsFileTest, PathsAndHeader) {
    EXPECT_EQ(events_path("S07"), "data//S07_events.tsv");
    EXPECT_EQ(events_sidecar_path("S07"), "data//S07_events.json");
    ASSERT_TRUE(create_events_files(nullptr));
    EXPECT_EQ(file_text("data/S07_events.tsv"), HEADER);
    EXPECT_EQ(file_text("data/S07_events.json"), "");
    EXPECT_EQ(tsv_header(EVENTS_COLUMNS), HEADER);
}

TEST_F(EventsFileTest, OneTrialsRowsGoInWithItsRecordAndItsLastFrameWithTheNext) {
    ASSERT_TRUE(create_events_files(nullptr));
    first_frame_and_one_trial();

    append_event_rows();

    EXPECT_EQ(file_text("data/S07_events.tsv"), std::string(HEADER) + FIRST_TRIAL_ROWS);

    press(KEY_F6, 8000000); // F6 held at the next trial's start, outside a trial
    finish_event_rows(T0 + 8600000 * US);

    EXPECT_EQ(file_text("data/S07_events.tsv"),
              std::string(HEADER) + FIRST_TRIAL_ROWS +
                  "6.500000\t2.100000\tclosing_blank\t1\t-1\t1\t3\t1330\tpresent\t1\tn/a\n"
                  "8.000000\tn/a\tpress_f6\tn/a\t-1\tn/a\tn/a\tn/a\tn/a\tn/a\tn/a\n");
}

TEST_F(EventsFileTest, PressesBeforeTheFirstFrameAreNotPartOfTheRun) {
    ASSERT_TRUE(create_events_files(nullptr));
    press(KEY_SPACE, -250000); // typed in the dialog
    note_frame(EVENT_BLANK, presented(0, 1000));
    note_frame(EVENT_INSTRUCTION, presented(266000, 1016));
    press(KEY_SPACE, 900000);

    finish_event_rows(T0 + 1000000 * US);

    EXPECT_EQ(file_text("data/S07_events.tsv"),
              std::string(HEADER) +
                  "0.000000\t0.266000\tblank\tn/a\tn/a\tn/a\tn/a\t1000\tpresent\t0\tn/a\n"
                  "0.266000\t0.734000\tinstruction\tn/a\tn/a\tn/a\tn/a\t1016\tpresent\t0\tn/a\n"
                  "0.900000\tn/a\tpress_space\tn/a\tn/a\tn/a\tn/a\tn/a\tn/a\tn/a\tn/a\n");
}

TEST_F(EventsFileTest, FramesWithoutPresentHaveNoRefreshCountAndNoMiss) {
    ASSERT_TRUE(create_events_files(nullptr));
    note_frame(EVENT_BLANK, FrameOnset{T0, -1, OnsetSource::xsync, false});
    finish_event_rows(T0 + 5 * MS);
    EXPECT_EQ(file_text("data/S07_events.tsv"),
              std::string(HEADER) +
                  "0.000000\t0.005000\tblank\tn/a\tn/a\tn/a\tn/a\tn/a\txsync\tn/a\tn/a\n");
}

TEST_F(EventsFileTest, APressBeforeThePicturesOnsetReadsZero) {
    ASSERT_TRUE(create_events_files(nullptr));
    note_frame(EVENT_PICTURE, presented(0, 1000));
    note_response_time(T0 - 30 * MS);
    finish_event_rows(T0 + MS);
    EXPECT_EQ(file_text("data/S07_events.tsv"),
              std::string(HEADER) +
                  "0.000000\t0.001000\tpicture\tn/a\tn/a\tn/a\tn/a\t1000\tpresent\t0\t0.000000\n");
}

// What may already be at either path: the identifier is used, nothing is touched, and the
// caller's files go again with `undo`.
TEST_F(EventsFileTest, CreationNeverTouchesWhatIsAlreadyAtEitherPath) {
    const char *const paths[] = {"data/S07_events.tsv", "data/S07_events.json"};
    for (const char *taken : paths) {
        for (bool as_link : {false, true}) {
            SCOPED_TRACE(std::string(taken) + (as_link ? " as a dangling link" : " as a file"));
            std::filesystem::remove_all("data");
            mkdir("data", 0755);
            if (as_link)
                std::filesystem::create_symlink("../gone.txt", taken);
            else
                write_file(taken, "earlier\n");
            undo_calls = 0;

            EXPECT_TRUE(events_files_exist("S07"));
            EXPECT_FALSE(create_events_files(count_undo));

            EXPECT_EQ(undo_calls, 1);
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator("data"),
                                    std::filesystem::directory_iterator()),
                      1)
                << "only what was there";
            if (!as_link) {
                EXPECT_EQ(file_text(taken), "earlier\n");
            }
            EXPECT_FALSE(std::filesystem::exists("gone.txt"));
        }
    }
}

// A fault and the rows left after it: -1 for no file at all.
struct FaultCase {
    const char *what;
    Fault fault;
    int trials_left;
};

// Call numbers: creation opens the table (1), the sidecar (2) and the directory (3); it
// writes the header (write 1) and syncs it (fsync 1) and the directory (fsync 2); closes
// table, sidecar and directory (1..3). Each trial's rows are one append: open 3 + k,
// write 1 + k, fsync 2 + k, close 3 + k.
// clang-format off
const FaultCase FAULT_CASES[] = {
    // what                                     fault                             trials left
    {"table cannot be made",                   {Call::open,  1, EROFS},           -1},
    {"sidecar cannot be made",                 {Call::open,  2, EACCES},          -1},
    {"device full at the header",              {Call::write, 1, ENOSPC},          -1},
    {"header's sync fails",                    {Call::fsync, 1, EIO},             -1},
    {"directory's sync fails",                 {Call::fsync, 2, EIO},             -1},
    {"sidecar's close fails",                  {Call::close, 2, EIO},             -1},
    {"trial 2's rows cannot be opened",        {Call::open,  5, ENOENT},           1},
    {"device full at trial 2's rows",          {Call::write, 3, ENOSPC},           1},
    {"device full halfway through them",       {Call::write, 3, ENOSPC, 30},       1},
    {"their sync fails",                       {Call::fsync, 4, EIO},              1},
    {"their close fails after the sync",       {Call::close, 5, EIO},              2},
};
// clang-format on

// Two trials of one row each (a fixation), the second's rows closing the first's.
void run_two_trials() {
    ASSERT_TRUE(create_events_files(count_undo));
    note_frame(EVENT_BLANK, presented(0, 1));
    for (int trial = 1; trial <= 3; ++trial) {
        set_event_trial(trial, trial, 0);
        note_frame(EVENT_FIXATION, presented(trial * 1000000, 60 * trial));
        end_event_trial();
        append_event_rows();
    }
}

TEST_F(EventsFileTest, EveryDiskFaultStopsWithTheMessageAndLeavesTheRowsBefore) {
    const std::string rows[] = {
        "0.000000\t1.000000\tblank\tn/a\tn/a\tn/a\tn/a\t1\tpresent\t0\tn/a\n",
        "1.000000\t1.000000\tfixation\t1\tn/a\t1\t0\t60\tpresent\t0\tn/a\n",
        "2.000000\t1.000000\tfixation\t2\tn/a\t2\t0\t120\tpresent\t0\tn/a\n",
    };
    for (const FaultCase &c : FAULT_CASES) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("data");
        mkdir("data", 0755);
        reset_event_rows();
        undo_calls = 0;
        inject(c.fault);

        const std::string text = stop_text(run_two_trials);

        EXPECT_EQ(text.rfind("Cannot open data file for writing data//S07_events.", 0), 0u) << text;
        if (c.trials_left < 0) {
            EXPECT_EQ(undo_calls, 1);
            EXPECT_FALSE(std::filesystem::exists("data/S07_events.tsv"));
            EXPECT_FALSE(std::filesystem::exists("data/S07_events.json"));
            continue;
        }
        std::string expected = HEADER;
        for (int r = 0; r < c.trials_left; ++r)
            expected += rows[r];
        EXPECT_EQ(file_text("data/S07_events.tsv"), expected);
    }
}

TEST_F(EventsFileTest, SidecarDescribesEveryColumnAndHoldsTheAnchors) {
    EventsSidecar sidecar{};
    sidecar.first_frame_monotonic_ns = 1060271506432;
    sidecar.first_frame_realtime_ns = 1765821836123456789;
    sidecar.display.x11 = true;
    sidecar.display.facts.vendor = "The X.Org Foundation";
    sidecar.display.facts.release = 12101007;
    sidecar.display.facts.screen_width = 1920;
    sidecar.display.facts.screen_height = 1080;
    sidecar.display.facts.window_width = 800;
    sidecar.display.facts.window_height = 600;
    sidecar.display.check = RefreshCheck{true, true, false, 60, 16.66712, 0.00431, ""};
    sidecar.scheduling_priority = "SCHED_FIFO 10, the library's threads 11; memory locked";
    sidecar.config = ExperimentConfig{1000, 2000, 400, 3, 8, 10, 7, 5, 6};

    const auto json = nlohmann::json::parse(events_sidecar_text(sidecar));

    for (const char *column : {"onset", "duration", "event", "trial", "phase", "trl", "stim", "msc",
                               "onset_source", "missed", "response_time"}) {
        EXPECT_TRUE(json.contains(column)) << column;
        EXPECT_TRUE(json[column].contains("Description")) << column;
    }
    EXPECT_EQ(json["event"]["Levels"].size(), 10u);
    EXPECT_EQ(json["onset"]["Units"], "s");
    EXPECT_DOUBLE_EQ(json["FirstFrameMonotonicTime"].get<double>(), 1060.271506);
    EXPECT_EQ(json["FirstFrameTime"], "2025-12-15T18:03:56.123457Z");
    EXPECT_DOUBLE_EQ(json["RefreshIntervalMs"].get<double>(), 16.667);
    EXPECT_DOUBLE_EQ(json["RefreshIntervalSDMs"].get<double>(), 0.004);
    EXPECT_EQ(json["RefreshesMeasured"], 60);
    EXPECT_EQ(json["PresentUsed"], true);
    EXPECT_EQ(json["RefreshRegular"], true);
    EXPECT_EQ(json["Composited"], false);
    EXPECT_EQ(json["DisplayWidth"], 1920);
    EXPECT_EQ(json["WindowHeight"], 600);
    EXPECT_EQ(json["XServerVendor"], "The X.Org Foundation");
    EXPECT_EQ(json["XServerRelease"], 12101007);
    EXPECT_EQ(json["SchedulingPriority"], sidecar.scheduling_priority);
    EXPECT_EQ(json["Configuration"],
              nlohmann::json::parse(R"({"TrialDuration1": 1000, "TrialDuration2": 2000,
                 "MaxTrials": 400, "NumReversals": 3, "Criteria": [8, 10]})"));

    sidecar.display.x11 = false; // no X11 window: nothing measured
    const auto without = nlohmann::json::parse(events_sidecar_text(sidecar));
    EXPECT_TRUE(without["RefreshIntervalMs"].is_null());
    EXPECT_TRUE(without["RefreshRegular"].is_null());
    EXPECT_EQ(without["PresentUsed"], false);
    EXPECT_EQ(without["RefreshesMeasured"], 0);
}

TEST_F(EventsFileTest, SidecarIsWrittenIntoTheFileMadeAtCreation) {
    ASSERT_TRUE(create_events_files(nullptr));
    EventsSidecar sidecar{};
    sidecar.scheduling_priority = "normal";
    write_events_sidecar(sidecar);
    EXPECT_EQ(file_text("data/S07_events.json"), events_sidecar_text(sidecar));

    inject(Fault{Call::write, 1, ENOSPC});
    EXPECT_EQ(stop_text([&] { write_events_sidecar(sidecar); }),
              "Cannot open data file for writing data//S07_events.json");
}

// The picture's onset and its response time to the nearest microsecond, a half up (never
// cut off): the first frame at T0, the picture `onset_ns` after it, the press
// `press_ns` after the picture.
TEST_F(EventsFileTest, OnsetsAndResponseTimesAreRoundedToTheNearestMicrosecond) {
    const struct {
        int64_t onset_ns, press_ns;
        const char *onset, *response_time;
    } cases[] = {
        {2000000000, 412000499, "2.000000", "0.412000"},
        {2000000000, 412000500, "2.000000", "0.412001"},
        {2000000000, 412999999, "2.000000", "0.413000"},
        {2000000499, 412000000, "2.000000", "0.412000"},
        {2000000500, 412000000, "2.000001", "0.412000"}, // the press 2.412001 s in the file
        {2999999999, 500000000, "3.000000", "0.500000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.onset) + " " + c.response_time);
        std::filesystem::remove_all("data");
        mkdir("data", 0755);
        reset_event_rows();
        ASSERT_TRUE(create_events_files(nullptr));
        note_frame(EVENT_BLANK, FrameOnset{T0, 1000, OnsetSource::present, false});
        note_frame(EVENT_PICTURE, FrameOnset{T0 + c.onset_ns, 1120, OnsetSource::present, false});
        note_response_time(T0 + c.onset_ns + c.press_ns);

        finish_event_rows(T0 + c.onset_ns + c.press_ns);

        const std::string text = file_text("data/S07_events.tsv");
        const size_t found = text.find("\tpicture\t");
        ASSERT_NE(found, std::string::npos) << text;
        const size_t row = text.rfind('\n', found) + 1;
        const std::string picture = text.substr(row, text.find('\n', row) - row);
        EXPECT_EQ(picture.substr(0, picture.find('\t')), c.onset) << picture;
        EXPECT_EQ(picture.substr(picture.rfind('\t') + 1), c.response_time) << picture;
    }
}

// The sidecar's anchors: the first frame's CLOCK_MONOTONIC time in seconds and its
// CLOCK_REALTIME time in ISO 8601, both to the nearest microsecond, a half up.
TEST_F(EventsFileTest, SidecarAnchorsAreRoundedToTheNearestMicrosecond) {
    const struct {
        int64_t monotonic_ns, realtime_ns;
        const char *monotonic, *realtime;
    } cases[] = {
        {1060271506499, 1765821836123456499, "1060.271506", "2025-12-15T18:03:56.123456Z"},
        {1060271506500, 1765821836123456500, "1060.271507", "2025-12-15T18:03:56.123457Z"},
        {1060271506999, 1765821836999999500, "1060.271507", "2025-12-15T18:03:57.000000Z"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.realtime);
        EventsSidecar sidecar{};
        sidecar.first_frame_monotonic_ns = c.monotonic_ns;
        sidecar.first_frame_realtime_ns = c.realtime_ns;

        const std::string text = events_sidecar_text(sidecar);

        EXPECT_NE(text.find(std::string("\"FirstFrameMonotonicTime\": ") + c.monotonic + ",\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(nlohmann::json::parse(text)["FirstFrameTime"], c.realtime);
    }
}

// The refresh counts as measured when the program ran on an X11 window and at least one
// refresh interval came, whether or not frames then went through Present; only then do
// its interval, SD and regularity stand in the sidecar, else they are null.
TEST_F(EventsFileTest, SidecarGivesTheRefreshOnlyWhereItWasMeasured) {
    const struct {
        const char *what;
        bool x11;
        RefreshCheck check;
        nlohmann::json interval, regular;
        int refreshes;
    } cases[] = {
        {"regular, through Present", true, RefreshCheck{true, true, false, 60, 16.6671, 0.0043, ""},
         16.667, true, 60},
        {"irregular, through Present", true, RefreshCheck{true, false, false, 60, 16.65, 0.65, ""},
         16.65, false, 60},
        {"too few intervals: measured, not used", true,
         RefreshCheck{false, true, false, 1, 1000.0, 0.0, "too few"}, 1000.0, true, 1},
        {"no Present: nothing measured", true,
         RefreshCheck{false, false, false, 0, 0.0, 0.0, "no Present"}, nullptr, nullptr, 0},
        {"no X11 window", false, RefreshCheck{true, true, false, 60, 16.667, 0.004, ""}, nullptr,
         nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EventsSidecar sidecar{};
        sidecar.display.x11 = c.x11;
        sidecar.display.check = c.check;

        const auto json = nlohmann::json::parse(events_sidecar_text(sidecar));

        EXPECT_EQ(json["RefreshIntervalMs"], c.interval);
        EXPECT_EQ(json["RefreshIntervalSDMs"].is_null(), c.interval.is_null());
        EXPECT_EQ(json["RefreshRegular"], c.regular);
        EXPECT_EQ(json["RefreshesMeasured"], c.refreshes);
    }
}

// ---- A run that sends trigger codes --------------------------------------------------

const char TRIGGER_HEADER_TAIL[] = "\tvalue\ttrigger_onset\ttrigger\n";

// The trigger columns follow the eleven; rows say each code, when it was written (on the
// onset clock) and what became of it; a code that cut the pulse before it marks that
// one shortened; a press code finds its press's row whether the row was filed before or
// after it, and a press with no record gets a row of its own.
class TriggerRowsTest : public EventsFileTest {
  protected:
    void SetUp() override {
        EventsFileTest::SetUp();
        trigger_settings = TriggerSettings{};
        trigger_settings.port = TriggerPort{TriggerPortKind::serial, "/dev/ttyUSB0", 115200};
    }
    void TearDown() override {
        trigger_settings = TriggerSettings{};
        EventsFileTest::TearDown();
    }

    // A frame `at_us` after the first whose code went out `delay_us` after its onset.
    static FrameOnset coded(int64_t at_us, int64_t msc, int code, int64_t delay_us,
                            TriggerStatus status = TriggerStatus::sent, bool cut = false) {
        FrameOnset onset = presented(at_us, msc);
        const int64_t written = status == TriggerStatus::failed ? 0 : T0 + (at_us + delay_us) * US;
        onset.trigger = TriggerWrite{code, written, status, cut};
        return onset;
    }
};

TEST_F(TriggerRowsTest, EveryCodeIsOnItsEventsRowWithItsWriteAndOutcome) {
    ASSERT_TRUE(create_events_files(nullptr));
    EXPECT_EQ(file_text("data/S07_events.tsv"),
              std::string(HEADER).substr(0, sizeof HEADER - 2) + TRIGGER_HEADER_TAIL);

    note_frame(EVENT_BLANK, presented(0, 1000));
    set_event_phase(-1);
    set_event_trial(1, 1, 3);
    note_frame(EVENT_FIXATION, coded(1016667, 1061, 10, 212));
    note_frame(EVENT_PICTURE, coded(2083333, 1125, 20, 187));
    // an early press 4 ms into the picture: its code cuts the picture's pulse
    press(KEY_SPACE, 2087456);
    PressRecord early{};
    ASSERT_TRUE(newest_press(KEY_SPACE, &early)); // the time the trial engine hands on
    note_press_trigger(early.time_ns,
                       TriggerWrite{30, T0 + 2087900 * US, TriggerStatus::sent, true});
    note_frame(EVENT_BLANK, presented(2496001, 1149));
    // the box unplugged: the feedback's code failed
    note_frame(EVENT_FEEDBACK, coded(3497000, 1149, 41, 0, TriggerStatus::failed));
    note_frame(EVENT_CLOSING_BLANK, presented(6500000, 1330));
    end_event_trial();
    set_event_trial(2, 2, 4);
    // a press whose code went out before its row was gathered, and one never on record
    note_press_trigger(T0 + 7000000 * US,
                       TriggerWrite{30, T0 + 7000400 * US, TriggerStatus::sent, false});
    press(KEY_SPACE, 7000000);
    note_press_trigger(T0 + 7100000 * US,
                       TriggerWrite{30, T0 + 7100300 * US, TriggerStatus::sent, false});
    finish_event_rows(T0 + 7200000 * US);

    const std::string na = "\tn/a\tn/a\tn/a\n";
    EXPECT_EQ(
        file_text("data/S07_events.tsv"),
        std::string(HEADER).substr(0, sizeof HEADER - 2) + TRIGGER_HEADER_TAIL +
            "0.000000\t1.016667\tblank\tn/a\tn/a\tn/a\tn/a\t1000\tpresent\t0\tn/a" + na +
            "1.016667\t1.066666\tfixation\t1\t-1\t1\t3\t1061\tpresent\t0\tn/a"
            "\t10\t1.016879\tsent\n"
            "2.083333\t0.412668\tpicture\t1\t-1\t1\t3\t1125\tpresent\t0\tn/a"
            "\t20\t2.083520\tshortened\n"
            "2.087203\tn/a\tpress_space\t1\t-1\t1\t3\tn/a\tn/a\tn/a\tn/a\t30\t2.087900\tsent\n"
            "2.496001\t1.000999\tblank\t1\t-1\t1\t3\t1149\tpresent\t0\tn/a" +
            na +
            "3.497000\t3.003000\tfeedback\t1\t-1\t1\t3\t1149\tpresent\t0\tn/a"
            "\t41\tn/a\tfailed\n"
            "6.500000\t0.700000\tclosing_blank\t1\t-1\t1\t3\t1330\tpresent\t0\tn/a" +
            na +
            "7.000000\tn/a\tpress_space\t2\t-1\t2\t4\tn/a\tn/a\tn/a\tn/a\t30\t7.000400\tsent\n"
            "7.100000\tn/a\tpress_space\t2\t-1\t2\t4\tn/a\tn/a\tn/a\tn/a\t30\t7.100300\tsent\n");
}

TEST_F(TriggerRowsTest, SidecarRecordsThePortThePulseAndEveryCodesMeaning) {
    EventsSidecar sidecar{};
    sidecar.trigger = trigger_settings;
    sidecar.trigger.pulse_ms = 8;
    for (int e = 0; e < TRIGGER_EVENT_COUNT; ++e)
        sidecar.trigger.codes[e] = 10 + e;
    sidecar.trigger.codes[TRIGGER_PHASE_START] = 0;
    sidecar.trigger.patch_size = 40;
    sidecar.trigger.patch_corner = PatchCorner::top_right;

    const auto json = nlohmann::json::parse(events_sidecar_text(sidecar));
    for (const char *column : {"value", "trigger_onset", "trigger"})
        EXPECT_TRUE(json[column].contains("Description")) << column;
    EXPECT_EQ(json["trigger_onset"]["Units"], "s");
    EXPECT_EQ(json["trigger"]["Levels"].size(), 4u);
    EXPECT_EQ(json["TriggerPort"], "serial");
    EXPECT_EQ(json["TriggerDevice"], "/dev/ttyUSB0");
    EXPECT_EQ(json["TriggerBaud"], 115200);
    EXPECT_EQ(json["TriggerPulseMs"], 8);
    EXPECT_EQ(json["TriggerCodes"]["picture_go"], 10);
    EXPECT_EQ(json["TriggerCodes"]["phase_start"], 0);
    EXPECT_EQ(json["TriggerCodes"].size(), 8u);
    EXPECT_EQ(json["value"]["Levels"].size(), 7u) << "no level for an event that sends nothing";
    EXPECT_EQ(json["value"]["Levels"]["14"], "press: the space bar went down in a response window");
    EXPECT_EQ(json["TriggerPatch"],
              nlohmann::json::parse(R"({"SizePixels": 40, "Corner": "top_right"})"));

    sidecar.trigger.port = TriggerPort{TriggerPortKind::log, "", 115200};
    sidecar.trigger.patch_size = 0;
    const auto dry = nlohmann::json::parse(events_sidecar_text(sidecar));
    EXPECT_EQ(dry["TriggerPort"], "log");
    EXPECT_TRUE(dry["TriggerDevice"].is_null());
    EXPECT_TRUE(dry["TriggerBaud"].is_null());
    EXPECT_TRUE(dry["TriggerPatch"].is_null());

    sidecar.trigger = TriggerSettings{}; // no TriggerPort line: nothing of triggers at all
    const auto none = nlohmann::json::parse(events_sidecar_text(sidecar));
    for (const char *key : {"value", "trigger_onset", "trigger", "TriggerPort", "TriggerCodes"})
        EXPECT_FALSE(none.contains(key)) << key;
}

} // namespace
