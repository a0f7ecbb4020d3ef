// Options' values on torvex-analyse's command lines, each checked as the value it is.
#include "analyse/command_line.h"

#include <cctype>
#include <charconv>

// Any argument that starts with a dash is refused, even a lone "-" or a negative number. So "--out
// --seed 3" never takes --seed as the folder, and a folder really named -x must be given as ./-x.
std::string option_value(int argc, char **argv, int &i, const char *needs, std::string &value) {
    const std::string option = argv[i];
    if (i + 1 >= argc || argv[i + 1][0] == '\0')
        return option + " needs " + needs;
    const std::string next = argv[i + 1];
    if (next[0] == '-')
        return option + " needs " + needs + ", not " + next + " (a name that starts with - is " +
               "written ./" + next + ")";
    value = next;
    ++i;
    return "";
}

// What is wrong with `text` as a whole number from `lowest` to `highest`, or the empty
// text (the number in `value`).
static std::string number_problem(const std::string &text, unsigned long long lowest,
                                  unsigned long long highest, unsigned long long &value) {
    // A leading minus is split off and the rest must be digits only. Example: "-5" gives the
    // digits "5", so number 5. That is then reported as too small before it is ever compared with
    // `highest`, while "-0" reads as 0.
    const bool negative = text[0] == '-';
    const std::string digits = text.substr(negative ? 1 : 0);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return text + " is not a whole number";
    unsigned long long number = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (negative && number != 0)
        return text + " is too small (at least " + std::to_string(lowest) + ")";
    if (result.ec == std::errc::result_out_of_range || number > highest)
        return text + " is too large (at most " + std::to_string(highest) + ")";
    // The lower bound is checked after the upper one. Example: with `lowest` 1 and `highest` 100,
    // "0" is too small and "250" too large.
    if (number < lowest)
        return text + " is too small (at least " + std::to_string(lowest) + ")";
    value = number;
    return "";
}

std::string option_number(int argc, char **argv, int &i, const char *needs,
                          unsigned long long lowest, unsigned long long highest,
                          unsigned long long &value) {
    const std::string option = argv[i];
    if (i + 1 >= argc || argv[i + 1][0] == '\0')
        return option + " needs " + needs;
    const std::string next = argv[i + 1];
    // A dash followed by a digit is let through to number_problem. This way "-3" gets a "too
    // small" message rather than being taken for an option in the number's place.
    if (next[0] == '-' && !(next.size() > 1 && std::isdigit(static_cast<unsigned char>(next[1]))))
        return option + " needs " + needs + ", not " + next; // an option, not a negative number
    // `i` moves on to the argument before it is checked, so it has moved even when the number is
    // refused.
    ++i;
    const std::string problem = number_problem(next, lowest, highest, value);
    return problem.empty() ? "" : option + " needs " + needs + ": " + problem;
}
