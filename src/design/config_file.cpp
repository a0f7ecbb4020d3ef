// Reading torvex.cfg: blank-separated "Key value [value]" lines with '#' comments.
// The file has no defaults; exactly five valid settings are required. The reader here
// never stops the program (torvex-analyse and the companion tools read a lab's file
// too) and says why a file is refused, line by line; load_config, which stops, is in
// config_load.cpp.
#include "design/config_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/experiment_state.h"
#include "design/phase_numbering.h"

bool read_config_line(std::string &out, FILE *file, int &line_number) {
    std::string line;
    char piece[256];
    for (;;) {
        line.clear();
        bool got_any = false;
        while (fgets(piece, sizeof piece, file) != nullptr) {
            got_any = true;
            line += piece;
            if (!line.empty() && line.back() == '\n')
                break;
        }
        if (!got_any)
            return false;
        ++line_number;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos)
            continue;
        size_t end = line.find('#', start);
        out.assign(line, start, end == std::string::npos ? std::string::npos : end - start);
        if (!out.empty())
            return true;
    }
}

bool read_config_line(std::string &out, FILE *file) {
    int ignored = 0;
    return read_config_line(out, file, ignored);
}

namespace {

// Splits `line` at blanks (as scanf's %s does) into at most `limit` tokens.
std::vector<std::string> split_tokens(const std::string &line, size_t limit) {
    std::vector<std::string> tokens;
    const char *p = line.c_str();
    while (tokens.size() < limit) {
        while (*p != '\0' && isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (*p == '\0')
            break;
        const char *begin = p;
        while (*p != '\0' && !isspace(static_cast<unsigned char>(*p)))
            ++p;
        tokens.emplace_back(begin, p);
    }
    return tokens;
}

// Converts the way atoi does (optional sign, digits, stop at the first non-digit,
// 0 when no number starts the text), but saturates at the 32-bit limits instead of
// wrapping around.
int32_t config_value(const std::string &token) {
    errno = 0;
    long value = strtol(token.c_str(), nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// True when `token` begins with a number the way atoi reads one (blanks, a sign, a digit).
bool begins_with_number(const std::string &token) {
    size_t i = token.find_first_not_of(" \t\n\v\f\r");
    if (i != std::string::npos && (token[i] == '+' || token[i] == '-'))
        ++i;
    return i < token.size() && isdigit(static_cast<unsigned char>(token[i]));
}

// What follows the number's digits when that is a decimal fraction (".5", ",25"), which
// atoi does not read; "" otherwise.
std::string fraction_not_read(const std::string &token) {
    size_t i = token.find_first_not_of(" \t\n\v\f\r+-");
    if (i == std::string::npos)
        return "";
    i = token.find_first_not_of("0123456789", i);
    if (i == std::string::npos || i + 1 >= token.size() || (token[i] != '.' && token[i] != ',') ||
        !isdigit(static_cast<unsigned char>(token[i + 1])))
        return "";
    return token.substr(i);
}

enum Key { TRIAL_DURATION_1, TRIAL_DURATION_2, MAX_TRIALS, NUM_REVERSALS, CRITERIA, KEY_COUNT };

// The five keys: the field a one-value key fills (Criteria fills two), the line's form
// and what it sets, as a finding names them.
struct KeyInfo {
    const char *key;
    int32_t ExperimentConfig::*field;
    const char *form;
    const char *meaning;
};
// key              field                                   form                 meaning
const KeyInfo KEYS[KEY_COUNT] = {
    {"TrialDuration1", &ExperimentConfig::trial_duration_1, "TrialDuration1 MS",
     "the first response window, in ms, above 0"},
    {"TrialDuration2", &ExperimentConfig::trial_duration_2, "TrialDuration2 MS",
     "the second response window, in ms, above 0"},
    {"MaxTrials", &ExperimentConfig::max_trials, "MaxTrials N",
     "the limit on trials over the whole run, 1 to 1000"},
    {"NumReversals", &ExperimentConfig::num_reversals, "NumReversals N",
     "the reversal phases after the first discrimination, 1 to 1000"},
    {"Criteria", nullptr, "Criteria K N",
     "K correct among the last N trials end a phase, both above 0, N at most 1000"},
};

// The keys a misspelt key is compared with: the five, and the Trigger lines' keys (a
// Trigger key misspelt at its start no longer begins with "Trigger").
const char *const KNOWN_KEYS[] = {"TrialDuration1", "TrialDuration2", "MaxTrials",
                                  "NumReversals",   "Criteria",       "TriggerPort",
                                  "TriggerPulse",   "TriggerCode",    "TriggerPatch"};

std::string lower(std::string text) {
    for (char &c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// The edit distance of `a` and `b` counting a swap of two neighbours as one edit.
size_t edit_distance(const std::string &a, const std::string &b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The known key `key` most likely stands for, or nullptr: the same but for its case, a
// few edits away, or one holding the other (a part of a key, or a key with a value
// glued on).
const char *nearest_key(const std::string &key) {
    const std::string typed = lower(key);
    const char *best = nullptr;
    size_t best_distance = SIZE_MAX;
    for (const char *known : KNOWN_KEYS) {
        const std::string candidate = lower(known);
        size_t distance = edit_distance(typed, candidate);
        const bool close = distance <= std::max<size_t>(2, candidate.size() / 4);
        const bool holds = typed.size() >= 5 && (candidate.find(typed) != std::string::npos ||
                                                 typed.find(candidate) != std::string::npos);
        if (!close && !holds)
            continue;
        if (!close)
            distance = SIZE_MAX - 1; // behind every close one
        if (distance < best_distance) {
            best = known;
            best_distance = distance;
        }
    }
    return best;
}

std::string unknown_key_reason(const std::string &key) {
    const std::string start = key + " is not a key of torvex.cfg, so the line is ignored";
    if (const char *nearest = nearest_key(key))
        return start + "; did you mean " + nearest + "?";
    return start + " (the keys are TrialDuration1, TrialDuration2, MaxTrials, NumReversals "
                   "and Criteria, written exactly so)";
}

// What a key's line must look like: "MaxTrials N (the limit ...)".
std::string form_of(Key key) {
    return std::string(KEYS[key].form) + " (" + KEYS[key].meaning + ")";
}

// The line with the blanks at its end taken off.
std::string trimmed(const std::string &line) {
    const size_t end = line.find_last_not_of(" \t\r\v\f\n");
    return line.substr(0, end == std::string::npos ? 0 : end + 1);
}

// What the reading noted of each key: whether any line names it, the lines that validly
// set it, and the last line that stored a value in it (the value the run would use).
struct KeyLines {
    bool named = false;
    std::vector<ConfigFinding> valid;
    ConfigFinding last_stored;
};

struct Reading {
    KeyLines keys[KEY_COUNT];
    std::vector<ConfigFinding> line_findings; // said of single lines as they are read
    int valid_settings = 0;
};

ConfigFinding finding_on(int number, const std::string &line, const std::string &reason) {
    return ConfigFinding{number, line, reason};
}

// Reads the values of one of the five keys' lines into `config`; returns whether the
// line is a valid assignment. A line with fewer values than its key needs stores
// nothing and is not valid.
bool read_values(Key key, const std::vector<std::string> &tokens, int number,
                 const std::string &line, ExperimentConfig &config, Reading &r) {
    const bool criteria = key == CRITERIA;
    const size_t needed = criteria ? 3 : 2;
    auto say = [&](const std::string &reason) {
        r.line_findings.push_back(finding_on(number, line, reason));
    };
    if (tokens.size() < needed) {
        say(std::string(KEYS[key].key) + (criteria ? " needs two values: " : " needs a value: ") +
            form_of(key));
        return false;
    }
    std::vector<int32_t> values;
    for (size_t v = 1; v < needed; ++v) {
        values.push_back(config_value(tokens[v]));
        if (!begins_with_number(tokens[v]))
            say("\"" + tokens[v] + "\" is not a number, so the line does not count (read as " +
                std::to_string(values.back()) + "): " + form_of(key));
        else if (const std::string rest = fraction_not_read(tokens[v]); !rest.empty())
            say(tokens[v] + " is read as " + std::to_string(values.back()) +
                ": values are whole numbers, and \"" + rest + "\" is not read");
    }
    if (criteria) {
        config.criterion_correct = values[0];
        config.criterion_window = values[1];
    } else {
        config.*KEYS[key].field = values[0];
    }
    r.keys[key].last_stored = finding_on(number, line, "");
    const bool valid = std::all_of(values.begin(), values.end(), [](int32_t v) { return v > 0; });
    if (!valid && std::all_of(tokens.begin() + 1, tokens.begin() + needed, begins_with_number)) {
        std::string read_as = std::to_string(values[0]);
        if (criteria)
            read_as += " and " + std::to_string(values[1]);
        say(std::string(criteria ? "both values must be above 0" : "the value must be above 0") +
            ", so the line does not count (read as " + read_as + "): " + form_of(key));
    }
    return valid;
}

// Reads one meaningful line into `config` and `r`.
void read_setting(int number, const std::string &text, ExperimentConfig &config, Reading &r) {
    const std::vector<std::string> tokens = split_tokens(text, 3);
    if (tokens.empty())
        return;
    const std::string line = trimmed(text);
    for (int k = 0; k < KEY_COUNT; ++k) {
        if (tokens[0] != KEYS[k].key)
            continue;
        r.keys[k].named = true;
        if (read_values(static_cast<Key>(k), tokens, number, line, config, r)) {
            r.keys[k].valid.push_back(finding_on(number, line, ""));
            ++r.valid_settings;
        }
        return;
    }
    if (tokens[0].compare(0, 7, "Trigger") != 0)
        r.line_findings.push_back(finding_on(number, line, unknown_key_reason(tokens[0])));
}

// The limit a stored value may not pass, said on the line that stored it; "" within it.
std::string limit_reason(Key key, const ExperimentConfig &config) {
    const std::string most = std::to_string(CONFIG_TABLE_LIMIT);
    if (key == MAX_TRIALS && config.max_trials > CONFIG_TABLE_LIMIT)
        return "MaxTrials " + std::to_string(config.max_trials) + " is above " + most +
               ", the most trials a run's trial list holds";
    if (key == NUM_REVERSALS && config.num_reversals > CONFIG_TABLE_LIMIT)
        return "NumReversals " + std::to_string(config.num_reversals) + " is above " + most +
               ", the most accepted";
    if (key == CRITERIA && config.criterion_window > CONFIG_TABLE_LIMIT)
        return "the window N = " + std::to_string(config.criterion_window) + " is above " + most +
               ", the most trials the criterion looks back on";
    return "";
}

// What the whole file says of each key: given on more than one valid line, missing (no
// line names it; a line that names it without a valid value is said as it is read),
// beyond its limit.
std::vector<ConfigFinding> key_findings(const Reading &r, const ExperimentConfig &config) {
    std::vector<ConfigFinding> findings;
    for (int k = 0; k < KEY_COUNT; ++k) {
        const Key key = static_cast<Key>(k);
        const std::vector<ConfigFinding> &valid = r.keys[k].valid;
        for (size_t i = 1; i < valid.size(); ++i)
            findings.push_back(finding_on(valid[i].line_number, valid[i].line,
                                          std::string(KEYS[k].key) + " is given on line " +
                                              std::to_string(valid[0].line_number) +
                                              " already: each key once"));
        if (!r.keys[k].named)
            findings.push_back(finding_on(
                0, "", std::string(KEYS[k].key) + " is missing: add the line " + form_of(key)));
        const std::string beyond = limit_reason(key, config);
        if (!beyond.empty())
            findings.push_back(
                finding_on(r.keys[k].last_stored.line_number, r.keys[k].last_stored.line, beyond));
    }
    return findings;
}

// A finding on a line that does not count though the run uses its value (the last line
// for its key, in an accepted file) says so.
void note_values_used(std::vector<ConfigFinding> &findings, const Reading &r) {
    for (ConfigFinding &f : findings)
        for (const KeyLines &key : r.keys)
            if (f.line_number != 0 && f.line_number == key.last_stored.line_number &&
                f.reason.find("does not count") != std::string::npos)
                f.reason += "; the run uses this value all the same (the last line for a key "
                            "holds)";
}

} // namespace

std::string config_finding_text(const std::string &file_name, const ConfigFinding &finding) {
    if (finding.line_number == 0)
        return file_name + ": " + finding.reason;
    return file_name + ", line " + std::to_string(finding.line_number) + " \"" + finding.line +
           "\": " + finding.reason;
}

ConfigDiagnosis read_config_diagnosed(FILE *file, ExperimentConfig &config) {
    fseek(file, 0, SEEK_SET);
    Reading r;
    std::string line;
    int number = 0;
    bool any_line = false;
    while (read_config_line(line, file, number)) {
        any_line = true;
        read_setting(number, line, config, r);
    }

    ConfigDiagnosis diagnosis;
    diagnosis.accepted =
        any_line && r.valid_settings == 5 && config.max_trials <= CONFIG_TABLE_LIMIT &&
        config.criterion_window <= CONFIG_TABLE_LIMIT && config.num_reversals <= CONFIG_TABLE_LIMIT;
    if (!any_line) {
        diagnosis.findings.push_back(
            finding_on(0, "",
                       "holds no setting: it needs TrialDuration1, TrialDuration2, MaxTrials, "
                       "NumReversals and Criteria, a line each"));
        return diagnosis;
    }
    diagnosis.findings = r.line_findings;
    const std::vector<ConfigFinding> keys = key_findings(r, config);
    diagnosis.findings.insert(diagnosis.findings.end(), keys.begin(), keys.end());
    if (diagnosis.accepted)
        note_values_used(diagnosis.findings, r);
    std::stable_sort(diagnosis.findings.begin(), diagnosis.findings.end(),
                     [](const ConfigFinding &a, const ConfigFinding &b) {
                         const int la = a.line_number == 0 ? INT_MAX : a.line_number;
                         const int lb = b.line_number == 0 ? INT_MAX : b.line_number;
                         return la < lb;
                     });
    if (diagnosis.accepted)
        derive_phase_numbering(config);
    return diagnosis;
}

bool read_config(FILE *file, ExperimentConfig &config) {
    return read_config_diagnosed(file, config).accepted;
}
