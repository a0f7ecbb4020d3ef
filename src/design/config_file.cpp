// Reading torvex.cfg: blank-separated "Key value [value]" lines with '#' comments.
// The file has no defaults; exactly five valid settings are required. The reader here
// never stops the program (torvex-analyse reads a lab's file too); load_config, which
// does, is in config_load.cpp.
#include "design/config_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/experiment_state.h"
#include "design/phase_numbering.h"

bool read_config_line(std::string &out, FILE *file) {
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

// Splits `line` at blanks (as scanf's %s does) into at most `limit` tokens.
static std::vector<std::string> split_tokens(const std::string &line, size_t limit) {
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
static int32_t config_value(const std::string &token) {
    errno = 0;
    long value = strtol(token.c_str(), nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Key -> the field its first value fills, for the four one-value keys.
struct SingleValueKey {
    const char *key;
    int32_t ExperimentConfig::*field;
};
static const SingleValueKey single_value_keys[] = {
    // key              field
    {"TrialDuration1", &ExperimentConfig::trial_duration_1},
    {"TrialDuration2", &ExperimentConfig::trial_duration_2},
    {"MaxTrials", &ExperimentConfig::max_trials},
    {"NumReversals", &ExperimentConfig::num_reversals},
};

// Applies one setting line; returns 1 when it was a valid assignment, else 0. A line
// with fewer values than its key needs assigns nothing and is not valid.
static int apply_setting(const std::vector<std::string> &tokens, ExperimentConfig &config) {
    if (tokens.empty())
        return 0;
    const std::string &key = tokens[0];
    for (const SingleValueKey &k : single_value_keys) {
        if (key != k.key)
            continue;
        if (tokens.size() < 2)
            return 0;
        int32_t value = config_value(tokens[1]);
        config.*k.field = value;
        return value > 0 ? 1 : 0;
    }
    if (key == "Criteria") {
        if (tokens.size() < 3)
            return 0;
        config.criterion_correct = config_value(tokens[1]);
        config.criterion_window = config_value(tokens[2]);
        return config.criterion_correct > 0 && config.criterion_window > 0 ? 1 : 0;
    }
    return 0;
}

bool read_config(FILE *file, ExperimentConfig &config) {
    fseek(file, 0, SEEK_SET);
    int valid_settings = 0;
    std::string line;
    if (!read_config_line(line, file))
        return false;
    do {
        valid_settings += apply_setting(split_tokens(line, 3), config);
    } while (read_config_line(line, file));

    if (valid_settings != 5 || config.max_trials > CONFIG_TABLE_LIMIT ||
        config.criterion_window > CONFIG_TABLE_LIMIT || config.num_reversals > CONFIG_TABLE_LIMIT)
        return false;
    derive_phase_numbering(config);
    return true;
}
