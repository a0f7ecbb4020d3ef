// The events file's trigger columns in the runs the main trigger test leaves aside: the
// dry run (its codes logged, never shortened), pulses cut by a frame's code, a press code
// still waiting for its row when the next code cuts it, a press code without a press filed
// with its own trial, and the sidecar of a parallel port.
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "common/key_presses.h"
#include "recording/events_file.h"
#include "recording_fixture.h"
#include "support/common_stub.h"

// The presses come from the key press queue, filled by the tests themselves.
void process_pending_input() {}

namespace {

constexpr int64_t US = 1000;                      // ns
constexpr int64_t T0 = int64_t{100000} * 1000000; // the first frame's onset, CLOCK_MONOTONIC ns

class TriggerColumns : public RecordingTest {
  protected:
    void SetUp() override {
        RecordingTest::SetUp();
        reset_event_rows();
        take_key_presses();
        trigger_settings = TriggerSettings{};
        trigger_settings.port = TriggerPort{TriggerPortKind::serial, "/dev/ttyUSB0", 115200};
    }
    void TearDown() override {
        trigger_settings = TriggerSettings{};
        RecordingTest::TearDown();
    }

    // A frame through Present `at_us` after the first, its code written 200 us later.
    static FrameOnset frame(int64_t at_us, int code = 0, TriggerStatus status = TriggerStatus::sent,
                            bool cut = false) {
        FrameOnset onset{T0 + at_us * US, 1000 + at_us / 1000, OnsetSource::present, false};
        if (code > 0)
            onset.trigger = TriggerWrite{code, T0 + (at_us + 200) * US, status, cut};
        return onset;
    }

    // The file's rows after the header, each as "event value trigger", or the whole row
    // where `whole` is set.
    static std::vector<std::string> rows(bool whole = false) {
        std::istringstream text(file_text("data/S07_events.tsv"));
        std::string line;
        std::getline(text, line);
        std::vector<std::string> found;
        while (std::getline(text, line)) {
            std::vector<std::string> cells;
            std::istringstream fields(line);
            for (std::string cell; std::getline(fields, cell, '\t');)
                cells.push_back(cell);
            const bool columns = cells.size() == 14; // the eleven and the three of triggers
            found.push_back(whole || !columns ? line
                                              : cells[2] + " " + cells[11] + " " + cells[13]);
        }
        return found;
    }
};

using Rows = std::vector<std::string>;

// A frame's code that first put a 0 on the lines marks the code before it shortened, even
// when that one is a press code whose press row has not been filed yet.
TEST_F(TriggerColumns, AFramesCodeThatCutAPulseMarksTheCodeBeforeShortened) {
    ASSERT_TRUE(create_events_files(nullptr));
    note_frame(EVENT_BLANK, frame(0));
    set_event_trial(1, 1, 3);
    note_frame(EVENT_FIXATION, frame(1000000, 10));
    note_frame(EVENT_PICTURE, frame(1005000, 20, TriggerStatus::sent, true));
    // a press code whose press is never filed: it waits for a row
    note_press_trigger(T0 + 1100000 * US,
                       TriggerWrite{30, T0 + 1100100 * US, TriggerStatus::sent, false});
    note_frame(EVENT_FEEDBACK, frame(1105000, 41, TriggerStatus::sent, true));
    finish_event_rows(T0 + 2000000 * US);
    EXPECT_EQ(rows(), (Rows{"blank n/a n/a", "fixation 10 shortened", "picture 20 sent",
                            "press_space 30 shortened", "feedback 41 sent"}));
}

// The dry run has the trigger columns too; its codes are logged, and a code that would
// have cut the one before leaves that one logged (nothing was on any lines).
TEST_F(TriggerColumns, TheDryRunsCodesAreLoggedAndNeverShortened) {
    trigger_settings.port = TriggerPort{TriggerPortKind::log, "", 0};
    ASSERT_TRUE(create_events_files(nullptr));
    note_frame(EVENT_BLANK, frame(0));
    note_frame(EVENT_FIXATION, frame(1000000, 10, TriggerStatus::logged));
    note_frame(EVENT_PICTURE, frame(1005000, 20, TriggerStatus::logged, true));
    finish_event_rows(T0 + 2000000 * US);
    const Rows whole = rows(true);
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(whole[1].substr(whole[1].find("fixation")),
              "fixation\tn/a\tn/a\tn/a\tn/a\t2000\tpresent\t0\tn/a\t10\t1.000200\tlogged");
    EXPECT_EQ(rows()[2], "picture 20 logged");
}

// A press code whose press never came on record is filed with the trial it was sent in,
// when that trial's rows go in, not at the run's end under a later trial.
TEST_F(TriggerColumns, APressCodeWithoutItsPressGoesInWithItsOwnTrial) {
    ASSERT_TRUE(create_events_files(nullptr));
    note_frame(EVENT_BLANK, frame(0));
    set_event_trial(1, 1, 3);
    note_frame(EVENT_PICTURE, frame(1000000, 20));
    note_press_trigger(T0 + 1300000 * US,
                       TriggerWrite{30, T0 + 1300100 * US, TriggerStatus::sent, false});
    note_frame(EVENT_FEEDBACK, frame(1500000, 40));
    end_event_trial();
    append_event_rows();
    set_event_trial(2, 2, 4);
    note_frame(EVENT_FIXATION, frame(3000000, 10));
    end_event_trial();
    finish_event_rows(T0 + 4000000 * US);
    const Rows whole = rows(true);
    ASSERT_EQ(whole.size(), 5u);
    EXPECT_EQ(whole[2], "1.300000\tn/a\tpress_space\t1\tn/a\t1\t3\tn/a\tn/a\tn/a\tn/a\t30\t1.300100"
                        "\tsent");
    EXPECT_EQ(rows()[4], "fixation 10 sent");
}

// A parallel port is named by its device but has no baud; a serial one has both.
TEST_F(TriggerColumns, SidecarNamesAParallelPortsDeviceWithoutABaud) {
    EventsSidecar sidecar{};
    sidecar.trigger = trigger_settings;
    sidecar.trigger.port = TriggerPort{TriggerPortKind::parallel, "/dev/parport0", 115200};
    const auto json = nlohmann::json::parse(events_sidecar_text(sidecar));
    EXPECT_EQ(json["TriggerPort"], "parallel");
    EXPECT_EQ(json["TriggerDevice"], "/dev/parport0");
    EXPECT_TRUE(json["TriggerBaud"].is_null());
}

} // namespace
