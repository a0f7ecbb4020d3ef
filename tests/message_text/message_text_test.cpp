// Wrapping a message: a text that fits stays as it is, a long one is broken between
// words into lines that fit, a word too wide alone is broken inside it, the line ends of
// the text are kept, and no word is lost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/message_text.h"

namespace {

int characters(const std::string &line) {
    return static_cast<int>(line.size());
}

// The words of `lines`, in order, as one text with single blanks.
std::string words_of(const std::vector<std::string> &lines) {
    std::string words;
    for (const std::string &line : lines)
        for (size_t start = 0; start < line.size();) {
            size_t end = line.find(' ', start);
            if (end == std::string::npos)
                end = line.size();
            if (end > start)
                words += (words.empty() ? "" : " ") + line.substr(start, end - start);
            start = end + 1;
        }
    return words;
}

TEST(WrapLines, BreaksBetweenWordsIntoLinesThatFit) {
    const struct {
        const char *name;
        std::string text;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        {"fits", "Can't load S4.pcx", 20, {"Can't load S4.pcx"}},
        {"fits with its blanks", "a  b", 4, {"a  b"}},
        {"exactly the width", "aaaa bbbb", 9, {"aaaa bbbb"}},
        {"one over", "aaaa bbbbb", 9, {"aaaa", "bbbbb"}},
        {"greedy", "one two three four five", 9, {"one two", "three", "four five"}},
        {"a word too wide alone",
         "see /dev/serial/by-id now",
         8,
         {"see", "/dev/ser", "ial/by-i", "d now"}},
        {"line ends kept",
         "first line\nsecond, a longer one",
         10,
         {"first line", "second, a", "longer one"}},
        {"a last line end kept", "done\n", 10, {"done", ""}},
        {"blanks at a break dropped", "aaaa   bbbb", 6, {"aaaa", "bbbb"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrap_lines(c.text, c.width, characters), c.lines);
    }
}

// The messages that were cut on an 800 x 600 screen come out whole, every line within
// the message box's columns.
TEST(MessageBoxText, LongMessagesComeOutWholeInLinesThatFit) {
    const std::string texts[] = {
        "Trigger port /dev/serial/by-id/usb-FTDI_TTL232R-3V3_FT9K3ABC-if00-port0 does not "
        "exist (is the trigger box plugged in? A serial box is listed in /dev/serial/by-id)",
        "torvex.cfg, line 12 \"TriggerCode picture 20\": is not a trigger event: picture_go, "
        "picture_nogo, feedback_correct, feedback_incorrect, press, fixation, phase_start, "
        "run_end",
    };
    for (const std::string &text : texts) {
        const std::string wrapped = message_box_text(text);
        std::vector<std::string> lines;
        for (size_t start = 0;; start = wrapped.find('\n', start) + 1) {
            lines.push_back(wrapped.substr(start, wrapped.find('\n', start) - start));
            if (wrapped.find('\n', start) == std::string::npos)
                break;
        }
        EXPECT_GT(lines.size(), 1u);
        for (const std::string &line : lines)
            EXPECT_LE(line.size(), static_cast<size_t>(MESSAGE_BOX_COLUMNS)) << line;
        EXPECT_EQ(words_of(lines), text);
    }
    EXPECT_EQ(message_box_text("Error loading datafile"), "Error loading datafile");
}

} // namespace
