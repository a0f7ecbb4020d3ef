// Wrapping message texts (see message_text.h): greedy, a word at a time.
#include "common/message_text.h"

namespace {

using Measure = std::function<int(const std::string &)>;

// Takes pieces off the front of `word` that fit `width`, one character at the least,
// into `lines` until what is left fits; returns that rest.
std::string break_inside(std::string word, int width, const Measure &measure,
                         std::vector<std::string> &lines) {
    while (word.size() > 1 && measure(word) > width) {
        size_t fits = 1;
        while (fits + 1 < word.size() && measure(word.substr(0, fits + 1)) <= width)
            ++fits;
        lines.push_back(word.substr(0, fits));
        word.erase(0, fits);
    }
    return word;
}

// Wraps one line of `text` (no line end in it) into `lines`.
void wrap_one(const std::string &paragraph, int width, const Measure &measure,
              std::vector<std::string> &lines) {
    if (measure(paragraph) <= width) {
        lines.push_back(paragraph);
        return;
    }
    std::string line;
    size_t start = 0;
    while (start <= paragraph.size()) {
        size_t end = paragraph.find(' ', start);
        if (end == std::string::npos)
            end = paragraph.size();
        const std::string word = paragraph.substr(start, end - start);
        start = end + 1;
        if (word.empty())
            continue;
        const std::string longer = line.empty() ? word : line + " " + word;
        if (measure(longer) <= width) {
            line = longer;
            continue;
        }
        if (!line.empty())
            lines.push_back(line);
        line = break_inside(word, width, measure, lines);
    }
    if (!line.empty())
        lines.push_back(line);
}

} // namespace

std::vector<std::string> wrap_lines(const std::string &text, int width, const Measure &measure) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        wrap_one(text.substr(start, end == std::string::npos ? std::string::npos : end - start),
                 width, measure, lines);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

std::string message_box_text(const std::string &text) {
    const std::vector<std::string> lines =
        wrap_lines(text, MESSAGE_BOX_COLUMNS,
                   [](const std::string &line) { return static_cast<int>(line.size()); });
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i)
        joined += (i > 0 ? "\n" : "") + lines[i];
    return joined;
}
