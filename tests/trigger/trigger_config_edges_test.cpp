// The Trigger lines at the edges of what they accept: each range's last value taken and
// the next refused, the default codes a lab's amplifier set-up relies on, events switched
// off (code 0) never clashing, and a code shared by any two events refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "design/trigger_config.h"

namespace {

// Reads `text` as the whole of torvex.cfg into `settings`; returns the problem or "".
std::string read(const std::string &text, TriggerSettings *settings) {
    FILE *file = tmpfile();
    fwrite(text.data(), 1, text.size(), file);
    const std::string problem = read_trigger_settings(file, settings);
    fclose(file);
    return problem;
}

bool accepted(const std::string &text) {
    TriggerSettings settings;
    return read(text, &settings).empty();
}

TEST(TriggerEdges, EachRangeTakesItsLastValueAndRefusesTheNext) {
    const struct {
        const char *line; // after "TriggerPort log"
        bool taken;
    } cases[] = {
        {"TriggerPulse 0", true},
        {"TriggerPulse 1000", true},
        {"TriggerPulse 1001", false},
        {"TriggerPatch 1", true},
        {"TriggerPatch 200", true},
        {"TriggerPatch 201", false},
        {"TriggerCode press 0", true},
        {"TriggerCode press 1", true},
        {"TriggerCode press 255", true},
        {"TriggerCode press 256", false},
        {"TriggerCode press 0030", true}, // leading zeros: still thirty
        // ten digits would overflow an int: 4294967326 is 2^32 + 30
        {"TriggerCode press 4294967326", false},
        {"TriggerPulse 4294967306", false},
        {"TriggerPatch 4294967336", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(accepted(std::string("TriggerPort log\n") + c.line + "\n"), c.taken) << c.line;
}

// The codes an event gets without a TriggerCode line, as the manual and torvex.cfg(5)
// give them: an EEG montage's event table is written against these.
TEST(TriggerEdges, DefaultCodesAreTheDocumentedOnes) {
    TriggerSettings settings;
    ASSERT_EQ(read("TriggerPort log\n", &settings), "");
    const struct {
        TriggerEvent event;
        const char *name;
        int code;
    } defaults[] = {
        {TRIGGER_PICTURE_GO, "picture_go", 20},
        {TRIGGER_PICTURE_NOGO, "picture_nogo", 21},
        {TRIGGER_FEEDBACK_CORRECT, "feedback_correct", 40},
        {TRIGGER_FEEDBACK_INCORRECT, "feedback_incorrect", 41},
        {TRIGGER_PRESS, "press", 30},
        {TRIGGER_FIXATION, "fixation", 10},
        {TRIGGER_PHASE_START, "phase_start", 50},
        {TRIGGER_RUN_END, "run_end", 60},
    };
    for (const auto &d : defaults) {
        EXPECT_STREQ(TRIGGER_EVENTS[d.event].name, d.name);
        EXPECT_EQ(settings.codes[d.event], d.code) << d.name;
    }
    EXPECT_EQ(settings.pulse_ms, 10);
}

// Any number of events may be switched off with 0; two events with one nonzero code are
// refused wherever they stand in the table, neighbours included, and whether both codes
// were written or one is a default.
TEST(TriggerEdges, OnlyNonzeroCodesMayClash) {
    EXPECT_TRUE(accepted("TriggerPort log\nTriggerCode fixation 0\nTriggerCode phase_start 0\n"
                         "TriggerCode run_end 0\nTriggerCode picture_go 0\n"));
    const struct {
        const char *lines;
        const char *other; // the event named as the code's other holder
    } clashes[] = {
        {"TriggerCode picture_nogo 20\n", "picture_go"},                     // neighbours
        {"TriggerCode feedback_incorrect 40\n", "feedback_correct"},         // neighbours
        {"TriggerCode phase_start 60\n", "run_end"},                         // the last two
        {"TriggerCode press 7\nTriggerCode fixation 7\n", "press"},          // both written
        {"TriggerCode picture_go 60\n", "run_end"},                          // first and last
        {"TriggerCode fixation 0\nTriggerCode run_end 50\n", "phase_start"}, // after a 0
    };
    for (const auto &c : clashes) {
        TriggerSettings settings;
        const std::string problem = read(std::string("TriggerPort log\n") + c.lines, &settings);
        EXPECT_NE(problem.find("two events with one code"), std::string::npos) << c.lines;
        EXPECT_NE(problem.find(std::string("is also ") + c.other + "'s"), std::string::npos)
            << c.lines << problem;
    }
}

} // namespace
