// The Trigger lines of torvex.cfg: what a sound set of lines gives (defaults filled in,
// codes set or switched off, the patch), that a file without them changes nothing, and
// every malformed line refused with its own text and the line quoted.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "design/trigger_config.h"

namespace {

const std::string FIVE_KEYS = "TrialDuration1 1000\nTrialDuration2 2000\nMaxTrials 400\n"
                              "NumReversals 3\nCriteria 8 10\n";

// The number (from 1) of the first line of `text` that reads `line` once its comment
// and the blanks around it are gone; 0 when there is none.
int line_number_of(const std::string &text, const std::string &line) {
    // Counts lines from 1, so 0 is left free to mean "not found".
    int number = 0;
    // `start` jumps past the next '\n'. On a last line without one, find gives npos and npos + 1
    // wraps to 0, which would restart at the top, hence the break below.
    for (size_t start = 0; start < text.size(); start = text.find('\n', start) + 1) {
        ++number;
        std::string here = text.substr(start, text.find('\n', start) - start);
        // Drops everything from '#' on, the way the comment in "TriggerPort serial /dev/ttyACM0
        // 9600   # the box" is left out.
        here = here.substr(0, here.find('#'));
        here.erase(0, here.find_first_not_of(" \t"));
        // On an all-blank line find_last_not_of gives npos, and npos + 1 is 0, so the line empties
        // instead of throwing.
        here.erase(here.find_last_not_of(" \t") + 1);
        if (here == line)
            return number;
        if (text.find('\n', start) == std::string::npos)
            break;
    }
    return 0;
}

// Reads `text` (after the five keys) into `settings`; returns the problem or "".
std::string read(const std::string &text, TriggerSettings *settings) {
    FILE *file = tmpfile();
    const std::string whole = FIVE_KEYS + text;
    fwrite(whole.data(), 1, whole.size(), file);
    const std::string problem = read_trigger_settings(file, settings);
    fclose(file);
    return problem;
}

TEST(TriggerSettings, WithoutTriggerLinesEverythingStaysOff) {
    TriggerSettings settings;
    // A nonzero start value shows the reader resets every code even when it finds no Trigger line.
    settings.codes[0] = 99; // whatever was there before
    // A commented-out line and lowercase "triggerport" are both not Trigger lines, so the keys are
    // matched with case.
    EXPECT_EQ(read("# TriggerPort serial /dev/ttyUSB0\ntriggerport log\n", &settings), "");
    EXPECT_EQ(settings.port.kind, TriggerPortKind::none);
    for (int code : settings.codes)
        EXPECT_EQ(code, 0);
    EXPECT_EQ(settings.patch_size, 0);
}

TEST(TriggerSettings, APortAloneGivesTheDefaultPulseAndCodes) {
    TriggerSettings settings;
    ASSERT_EQ(read("TriggerPort serial /dev/serial/by-id/usb-box_1-if00\n", &settings), "");
    EXPECT_EQ(settings.port.kind, TriggerPortKind::serial);
    EXPECT_EQ(settings.port.device, "/dev/serial/by-id/usb-box_1-if00");
    // The rate used when the line gives a device and no BAUD.
    EXPECT_EQ(settings.port.baud, 115200);
    EXPECT_EQ(settings.pulse_ms, 10);
    for (int e = 0; e < TRIGGER_EVENT_COUNT; ++e)
        EXPECT_EQ(settings.codes[e], TRIGGER_EVENTS[e].default_code) << TRIGGER_EVENTS[e].name;
    EXPECT_EQ(settings.patch_size, 0);
}

TEST(TriggerSettings, EveryKeyIsReadIndentedAndWithComments) {
    TriggerSettings settings;
    ASSERT_EQ(read("   TriggerPort serial /dev/ttyACM0 9600   # the box\n"
                   "TriggerPulse 0\n"
                   "TriggerCode picture_go 10 # a line feed: raw mode matters\n"
                   "TriggerCode picture_nogo 13\n"
                   "TriggerCode fixation 0\n"
                   "TriggerCode press 255\n"
                   "TriggerPatch 40 top_right\n",
                   &settings),
              "");
    EXPECT_EQ(settings.port.baud, 9600);
    EXPECT_EQ(settings.pulse_ms, 0);
    EXPECT_EQ(settings.codes[TRIGGER_PICTURE_GO], 10);
    EXPECT_EQ(settings.codes[TRIGGER_PICTURE_NOGO], 13);
    EXPECT_EQ(settings.codes[TRIGGER_FIXATION], 0);
    EXPECT_EQ(settings.codes[TRIGGER_PRESS], 255);
    // run_end has no line, so it keeps its default of 60 while the others are overridden.
    EXPECT_EQ(settings.codes[TRIGGER_RUN_END], 60);
    EXPECT_EQ(settings.patch_size, 40);
    EXPECT_EQ(settings.patch_corner, PatchCorner::top_right);

    ASSERT_EQ(read("TriggerPort log\nTriggerPatch 1\nTriggerPort_unused_by_old_rule", &settings),
              "torvex.cfg, line 8 \"TriggerPort_unused_by_old_rule\": is not a Trigger key: they "
              "are TriggerPort, TriggerPulse, TriggerCode and TriggerPatch");
    ASSERT_EQ(read("TriggerPort parallel /dev/parport0\nTriggerPatch 1\n", &settings), "");
    EXPECT_EQ(settings.port.kind, TriggerPortKind::parallel);
    // No corner was given, and the top_right left from the first read is replaced by the default
    // bottom_left.
    EXPECT_EQ(settings.patch_corner, PatchCorner::bottom_left);
}

// Message texts shared by several cases below, so each malformed form is checked against one
// wording.
const char PORT_FORM[] = "TriggerPort takes serial DEVICE [BAUD], parallel DEVICE or log";
const char PULSE_FORM[] = "TriggerPulse takes whole milliseconds, 0 to 1000";
const char CODE_RANGE[] =
    "the code is not a whole number 0 to 255 (0: nothing is sent for the event)";
const char PATCH_FORM[] =
    "TriggerPatch takes SIZE [CORNER]: pixels 1 to 200, then bottom_left (the default), "
    "bottom_right, top_left or top_right";
// Each clash message continues after this with which event already holds the code and where that
// came from.
const char SHARED[] = "two events with one code: the amplifier could not tell them apart: ";

struct BadCase {
    const char *name;
    const char *lines;  // after a sound TriggerPort line unless they hold one
    const char *quoted; // the line the message names
    std::string what;   // what it says after the line
    // Set only when a case checks a Trigger line that has no TriggerPort line at all.
    bool alone = false; // the lines as they are, without a TriggerPort line before them
};

// Lets googletest show a case by its name in failure output instead of its bytes.
void PrintTo(const BadCase &c, std::ostream *os) {
    *os << c.name;
}

class BadLine : public testing::TestWithParam<BadCase> {};

TEST_P(BadLine, IsRefusedNamingItsLine) {
    const BadCase &c = GetParam();
    std::string lines = c.lines;
    // Checks for "TriggerPort " with a space, so a case such as TriggerPort_unused would not count
    // as having a port line.
    if (!c.alone && lines.find("TriggerPort ") == std::string::npos)
        lines = "TriggerPort serial /dev/ttyUSB0\n" + lines;
    TriggerSettings settings;
    // Works out the expected line number from the same text `read` will see, so no case has to
    // count lines by hand.
    const int number = line_number_of(FIVE_KEYS + lines, c.quoted);
    // Above 5 means the quoted line was found in the case's own lines, not among FIVE_KEYS, and
    // not missing (0).
    ASSERT_GT(number, 5);
    EXPECT_EQ(read(lines, &settings), "torvex.cfg, line " + std::to_string(number) + " \"" +
                                          std::string(c.quoted) + "\": " + c.what);
    // A refused set leaves nothing behind: not even a sound TriggerPort line before the bad one is
    // kept.
    EXPECT_EQ(settings.port.kind, TriggerPortKind::none) << "nothing taken from a refused set";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadLine,
    testing::Values(
        BadCase{"port_kind", "TriggerPort usb /dev/ttyUSB0\n", "TriggerPort usb /dev/ttyUSB0",
                PORT_FORM},
        BadCase{"serial_without_device", "TriggerPort serial\n", "TriggerPort serial", PORT_FORM},
        BadCase{"log_with_device", "TriggerPort log /dev/ttyUSB0\n", "TriggerPort log /dev/ttyUSB0",
                PORT_FORM},
        BadCase{"parallel_with_baud", "TriggerPort parallel /dev/parport0 115200\n",
                "TriggerPort parallel /dev/parport0 115200", PORT_FORM},
        BadCase{"baud_unknown", "TriggerPort serial /dev/ttyUSB0 115201\n",
                "TriggerPort serial /dev/ttyUSB0 115201",
                "BAUD is not a serial rate: 9600, 19200, 38400, 57600, 115200, 230400, 460800, "
                "500000, 576000, 921600, 1000000 and up to 4000000"},
        BadCase{"port_twice", "TriggerPort serial /dev/ttyUSB0\nTriggerPort log\n",
                "TriggerPort log", "the key is given on an earlier line already"},
        BadCase{"pulse_fraction", "TriggerPulse 8.5\n", "TriggerPulse 8.5", PULSE_FORM},
        BadCase{"pulse_negative", "TriggerPulse -1\n", "TriggerPulse -1", PULSE_FORM},
        BadCase{"pulse_too_long", "TriggerPulse 1001\n", "TriggerPulse 1001", PULSE_FORM},
        BadCase{"pulse_missing", "TriggerPulse\n", "TriggerPulse", PULSE_FORM},
        BadCase{"pulse_zero_on_parallel", "TriggerPort parallel /dev/parport0\nTriggerPulse 0\n",
                "TriggerPulse 0",
                "TriggerPulse 0 with a parallel port: the port holds a code on its lines until "
                "the program writes 0, so it needs a pulse"},
        BadCase{"code_without_value", "TriggerCode press\n", "TriggerCode press",
                "TriggerCode takes an event and a code: TriggerCode EVENT CODE"},
        BadCase{"code_unknown_event", "TriggerCode picture 20\n", "TriggerCode picture 20",
                "is not a trigger event: picture_go, picture_nogo, feedback_correct, "
                "feedback_incorrect, press, fixation, phase_start, run_end"},
        BadCase{"code_above_255", "TriggerCode press 256\n", "TriggerCode press 256", CODE_RANGE},
        BadCase{"code_hexadecimal", "TriggerCode press 0x1f\n", "TriggerCode press 0x1f",
                CODE_RANGE},
        BadCase{"code_signed", "TriggerCode press +3\n", "TriggerCode press +3", CODE_RANGE},
        BadCase{"event_twice", "TriggerCode press 30\nTriggerCode press 31\n",
                "TriggerCode press 31", "the event has a TriggerCode line already"},
        BadCase{"code_of_a_default", "TriggerCode press 20\n", "TriggerCode press 20",
                std::string(SHARED) +
                    "code 20 is also picture_go's, from the default of picture_go (20)"},
        BadCase{"code_used_twice", "TriggerCode fixation 5\nTriggerCode run_end 5\n",
                "TriggerCode run_end 5",
                std::string(SHARED) +
                    "code 5 is also fixation's, from line 7 \"TriggerCode fixation 5\""},
        BadCase{"patch_zero", "TriggerPatch 0\n", "TriggerPatch 0", PATCH_FORM},
        BadCase{"patch_too_big", "TriggerPatch 201\n", "TriggerPatch 201", PATCH_FORM},
        BadCase{"patch_corner_unknown", "TriggerPatch 40 left\n", "TriggerPatch 40 left",
                PATCH_FORM},
        BadCase{"patch_extra_value", "TriggerPatch 40 top_left 2\n", "TriggerPatch 40 top_left 2",
                PATCH_FORM},
        BadCase{"no_port_line", "TriggerPulse 10\nTriggerCode press 30\n", "TriggerPulse 10",
                "a Trigger line without a TriggerPort line: add TriggerPort serial DEVICE, "
                "TriggerPort parallel DEVICE or TriggerPort log",
                true},
        BadCase{"bare_trigger_key", "TriggerPort log\nTrigger 5\n", "Trigger 5",
                "is not a Trigger key: they are TriggerPort, TriggerPulse, TriggerCode and "
                "TriggerPatch"}));

} // namespace
