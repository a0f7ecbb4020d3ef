// Command-line parsing for the pilot: every option takes its value as the next word.
#include "pilot_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

namespace pilot {

// Returns fixed text. Nothing in it depends on parsed options, so it can be printed before or
// without parsing.
std::string pilot_usage() {
    return "usage: torvex-pilot [options] [WORKDIR]\n"
           "Runs the program in WORKDIR (a study folder: the pictures, the sounds and\n"
           "torvex.cfg; default the current directory) as a simulated participant would:\n"
           "registers through the dialog, answers every screen, responds to each picture\n"
           "like a learner, then reports on the session.\n"
           "  --display D          drive the program on display D (default: a private Xvfb)\n"
           "  --program PATH       the program to run (default: WORKDIR/torvex if there is\n"
           "                       one, else /usr/bin/torvex)\n"
           "  --id ID              subject identifier (default: first free pilot1, pilot2, ...)\n"
           "  --language L         English, Italian, Russian, Swedish, Finnish, Afrikaans or 0-5\n"
           "  --learning-rate A    value learning rate, 0 < A <= 1 (default 0.7)\n"
           "  --temperature T      softmax temperature, T > 0 (default 0.25)\n"
           "  --rt-mean MS         response time, normal part's mean (default 420)\n"
           "  --rt-sd MS           response time, normal part's SD (default 50)\n"
           "  --rt-tau MS          response time, exponential tail's mean (default 100)\n"
           "  --seed N             random seed of the participant (default 1)\n"
           "  --always-respond     press on every trial\n"
           "  --never-respond      withhold on every trial\n"
           "  --f6-abort-at N      press F6 while trial N (counted over the run) is shown\n"
           "  --f6-skip-at N       hold F6 at the start of trial N until the next screen\n"
           "  --screenshots DIR    save dialog, instruction, cross, picture and feedback PNGs\n"
           "  --timeout S          give up after S seconds (default 3600)\n"
           "  --verbose            one line per trial on standard error\n"
           "  --progress           the phase and trial reached, on standard error (one line\n"
           "                       rewritten on a terminal, one line a trial otherwise)\n"
           "Exit status: 0 when the session ended and its summary agrees with its data\n"
           "file, 1 when it does not, 2 when the session could not be run.\n";
}

int language_from_text(const std::string &text) {
    // The position of a name in this array is the index returned, so the order must match the
    // digits 0..5 accepted below (0 English .. 5 Afrikaans).
    static const char *const NAMES[] = {"english", "italian", "russian",
                                        "swedish", "finnish", "afrikaans"};
    // A single digit 0..5 is taken as the index itself. "6" or "05" fall through to the name
    // lookup and end at -1.
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '5')
        return text[0] - '0';
    // Lowercased through unsigned char so std::tolower never sees a negative value; "ENGLISH" and
    // "English" both give 0.
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (int i = 0; i < 6; ++i) {
        if (lower == NAMES[i])
            return i;
    }
    // Empty text or an unknown name gives -1, which the --language setter treats as a bad value.
    return -1;
}

// Succeeds only when strtod used the whole text without a range error: "0.7" passes, "0.7x" and
// "1e999" fail. The empty check is needed because on "" strtod leaves end at the terminator and
// would yield 0.
static bool to_double(const std::string &text, double *out) {
    if (text.empty())
        return false;
    char *end = nullptr;
    // strtod sets errno only on failure, so a stale ERANGE left from earlier would otherwise
    // reject a good value.
    errno = 0;
    *out = std::strtod(text.c_str(), &end);
    return *end == '\0' && errno == 0;
}

// Requiring a leading digit shuts out what strtoull would otherwise accept: leading spaces, '+',
// and '-' (which would wrap "-1" to a huge value).
static bool to_count(const std::string &text, long max, long *out) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // The bound is checked in unsigned long long before narrowing to long, so an oversized count
    // is rejected rather than wrapped. With max 1000000, "1000001" fails.
    if (*end != '\0' || errno != 0 || value > static_cast<unsigned long long>(max))
        return false;
    *out = static_cast<long>(value);
    return true;
}

std::optional<PilotOptions> parse_pilot_options(int argc, const char *const *argv,
                                                std::string *error) {
    // Starts from the struct's defaults. Each option overwrites only its own field, so a repeated
    // option keeps its last value.
    PilotOptions options;
    bool dir_given = false;
    std::string value_error;

    // setters for options that take a value; each returns false on a bad value
    using Setter = std::function<bool(const std::string &)>;
    // Builds a setter for a real value in [low, high], with low excluded when low_open. For
    // --learning-rate (0, 1], "0" and "1.5" fail and "1" passes.
    auto real = [](double *field, double low, bool low_open, double high) -> Setter {
        return [=](const std::string &text) {
            double v;
            if (!to_double(text, &v) || v > high || v < low || (low_open && v == low))
                return false;
            *field = v;
            return true;
        };
    };
    // Builds a setter for a whole number from min up to 1000000, stored as int. With min 1, "0" is
    // refused, so the struct default of 0 is the only way to mean "off" for the F6 options.
    auto count = [](int *field, long min) -> Setter {
        return [=](const std::string &text) {
            long v;
            if (!to_count(text, 1000000, &v) || v < min)
                return false;
            *field = static_cast<int>(v);
            return true;
        };
    };
    // Maps each value-taking option to its setter. The lambdas capture `options` by reference, so
    // the map is usable only within this call.
    const std::map<std::string, Setter> with_value = {
        {"--display",
         [&](const std::string &t) {
             options.display = t;
             // The field is assigned before the check. On failure the whole parse returns nullopt,
             // so a half-set PilotOptions never escapes.
             return !t.empty();
         }},
        {"--program",
         [&](const std::string &t) {
             options.program = t;
             return !t.empty();
         }},
        {"--id",
         [&](const std::string &t) {
             options.subject = t;
             // The identifier is limited to 79 characters.
             return !t.empty() && t.size() <= 79;
         }},
        {"--language",
         [&](const std::string &t) {
             // Stored first, then tested: -1 from language_from_text makes this a bad value.
             options.language = language_from_text(t);
             return options.language >= 0;
         }},
        {"--learning-rate", real(&options.learner.learning_rate, 0, true, 1)},
        {"--temperature", real(&options.learner.temperature, 0, true, 1e6)},
        {"--rt-mean", real(&options.response_time.mean_ms, 0, false, 60000)},
        {"--rt-sd", real(&options.response_time.sd_ms, 0, false, 60000)},
        {"--rt-tau", real(&options.response_time.tau_ms, 0, false, 60000)},
        {"--seed",
         [&](const std::string &t) {
             long v;
             // The seed accepts only digits and at most 2147483647, so its uint64_t field never
             // receives a negative or wider value.
             if (!to_count(t, 2147483647L, &v))
                 return false;
             options.seed = static_cast<uint64_t>(v);
             return true;
         }},
        {"--f6-abort-at", count(&options.f6_abort_trial, 1)},
        {"--f6-skip-at", count(&options.f6_skip_trial, 1)},
        {"--screenshots",
         [&](const std::string &t) {
             options.screenshot_dir = t;
             return !t.empty();
         }},
        {"--timeout", count(&options.timeout_s, 1)},
    };

    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // --help only sets a flag and the scan goes on, so a later bad word still ends in an
        // error.
        if (word == "--help" || word == "-h") {
            options.help = true;
        } else if (word == "--always-respond") {
            // --always-respond and --never-respond share one field; the later one on the line
            // wins.
            options.policy = ResponsePolicy::always_respond;
        } else if (word == "--never-respond") {
            options.policy = ResponsePolicy::never_respond;
        } else if (word == "--verbose") {
            options.verbose = true;
        } else if (word == "--progress") {
            options.progress = true;
        } else if (auto setter = with_value.find(word); setter != with_value.end()) {
            // Checked before consuming the next word: "--seed" as the last word gives "--seed
            // needs a value".
            if (i + 1 >= argc) {
                *error = word + " needs a value";
                return std::nullopt;
            }
            // The next word is always consumed as the value, even one starting with '-', so "--id
            // -x" sets the subject to "-x".
            const std::string value = argv[++i];
            if (!setter->second(value)) {
                *error = "bad value for " + word + ": '" + value + "'";
                return std::nullopt;
            }
        } else if (!word.empty() && word[0] == '-') {
            *error = "unknown option " + word;
            return std::nullopt;
        } else if (!dir_given) {
            options.work_dir = word;
            dir_given = true;
        } else {
            *error = "more than one working directory given";
            return std::nullopt;
        }
    }
    return options;
}

} // namespace pilot
