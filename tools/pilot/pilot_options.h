// The pilot's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "learner.h"

namespace pilot {

struct PilotOptions {
    std::string work_dir = "."; // holds the assets and torvex.cfg (and maybe the program)
    std::string program;        // empty: work_dir's torvex, else the installed one
    std::string display;        // empty: a private Xvfb
    std::string subject;        // empty: the first free "pilotN"
    int language = 0;           // 0 English .. 5 Afrikaans
    ResponsePolicy policy = ResponsePolicy::learner;
    LearnerParams learner;
    ResponseTimeParams response_time;
    uint64_t seed = 1;
    int f6_abort_trial = 0; // > 0: F6 in the response window of this trial (counted over the run)
    int f6_skip_trial = 0;  // > 0: F6 held at the start of this trial until the next screen
    std::string screenshot_dir; // empty: no screenshots
    int timeout_s = 3600;       // the whole session
    bool verbose = false;       // one line per trial on standard error
    bool progress = false;      // the phase and trial reached, on standard error
    bool help = false;
};

// The help text.
std::string pilot_usage();

// Reads argv[1..argc-1]. Returns nothing and sets `error` for an unknown option, a
// missing or malformed value, or a value out of range.
std::optional<PilotOptions> parse_pilot_options(int argc, const char *const *argv,
                                                std::string *error);

// Language index for a name ("English" .. "Afrikaans", any case) or a digit 0..5; -1
// when neither.
int language_from_text(const std::string &text);

} // namespace pilot
