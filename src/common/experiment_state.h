// Process-wide experiment state shared by every subsystem: the configuration, the
// stimulus roles, the current phase's trial list and criterion history, the subject,
// the language, the running score and the language's feedback texts.
// Everything here is created once and lives until the process ends.
#pragma once

#include <cstdint>
#include <string>

// Capacities of the data model.
constexpr int TRIAL_LIST_CAPACITY = 1000;        // entries in TrialList
constexpr int CRITERION_HISTORY_CAPACITY = 1000; // entries in CriterionHistory
constexpr int TEXT_SIZE = 80;                    // bytes of every text buffer (79 + NUL)
constexpr int STIMULUS_COUNT = 6;                // pictures S1.pcx .. S6.pcx, numbers 0..5

// The only two palette indices the system draws with (white and black under
// desktop_palette).
constexpr int BACKGROUND_COLOUR = 255;
constexpr int INK_COLOUR = 0;

// Languages, as the index of the radio button chosen at registration.
enum Language : int {
    LANGUAGE_ENGLISH = 0,
    LANGUAGE_ITALIAN = 1,
    LANGUAGE_RUSSIAN = 2,
    LANGUAGE_SWEDISH = 3,
    LANGUAGE_FINNISH = 4,
    LANGUAGE_AFRIKAANS = 5,
};
constexpr int LANGUAGE_COUNT = 6;

// Settings read from torvex.cfg at start-up; zero until the loader has run.
struct ExperimentConfig {
    int32_t trial_duration_1;          // response window of duration class 1, ms
    int32_t trial_duration_2;          // response window of duration class 2, ms
    int32_t max_trials;                // limit on trials over the whole run; 1..1000
    int32_t num_reversals;             // reversal phases after the first discrimination
    int32_t criterion_correct;         // K: correct trials among the last N that end a phase
    int32_t criterion_window;          // N: recent trials the criterion looks at; 1..1000
    int32_t phase_count;               // derived: num_reversals + 4
    int32_t practice_extinction_phase; // derived: num_reversals + 2
    int32_t extinction_phase;          // derived: num_reversals + 3 (the last phase)
};
extern ExperimentConfig experiment_config;

// The EEG trigger events, in the order of the trigger settings' code table.
enum TriggerEvent : int {
    TRIGGER_PICTURE_GO,         // a go trial's picture came on the display
    TRIGGER_PICTURE_NOGO,       // a no-go trial's picture came on the display
    TRIGGER_FEEDBACK_CORRECT,   // the feedback of a correct trial came on the display
    TRIGGER_FEEDBACK_INCORRECT, // the feedback of a wrong trial came on the display
    TRIGGER_PRESS,              // the space bar went down in a response window
    TRIGGER_FIXATION,           // a trial's fixation cross came on the display
    TRIGGER_PHASE_START,        // the fixation cross of a phase's first trial (in its place)
    TRIGGER_RUN_END,            // the first frame of the run's end (or a fatal error)
};
constexpr int TRIGGER_EVENT_COUNT = 8;

// How the trigger codes leave the program.
enum class TriggerPortKind {
    none,     // no TriggerPort line: nothing is sent or recorded
    serial,   // one raw byte on a serial device (a USB trigger box)
    parallel, // the data lines of a parallel port, through ppdev
    log,      // a dry run: every code decided, timed and recorded, nothing sent
};

// The port a TriggerPort line names.
struct TriggerPort {
    TriggerPortKind kind = TriggerPortKind::none;
    std::string device; // serial and parallel: the device's path as written
    int baud = 115200;  // serial: the line's rate, bits per second
};

// Where the photodiode patch sits.
enum class PatchCorner { bottom_left, bottom_right, top_left, top_right };

// The Trigger lines of torvex.cfg; all off (kind none, codes 0, no patch) without them.
struct TriggerSettings {
    TriggerPort port;
    int pulse_ms = 0;                    // how long a code stays on the lines, ms; 0: the
                                         // device resets itself and no 0 is written
    int codes[TRIGGER_EVENT_COUNT] = {}; // each event's code, 1..255; 0: none is sent
    int patch_size = 0;                  // the photodiode patch's side, pixels; 0: no patch
    PatchCorner patch_corner = PatchCorner::bottom_left;
};
extern TriggerSettings trigger_settings;

// Role slot -> stimulus number (0..5); a permutation drawn once at start-up.
// Slots 0/1: practice go/no-go; 2/3: reversal pair; 4/5: extinction go/no-go.
struct StimulusRoles {
    int32_t slot[STIMULUS_COUNT];
};
extern StimulusRoles stimulus_roles;

// The current phase's trials, indexed by the trial's index within its phase.
struct TrialList {
    int32_t expected_response[TRIAL_LIST_CAPACITY]; // 1 go (press), 0 no-go (withhold)
    int32_t stimulus[TRIAL_LIST_CAPACITY];          // stimulus number 0..5
    int32_t response_window[TRIAL_LIST_CAPACITY];   // ms the subject has to respond
};
extern TrialList trial_list;

// Outcomes of the current phase's most recent trials, newest first:
// 1 correct, 0 wrong, -1 not yet filled in this phase.
struct CriterionHistory {
    int32_t outcome[CRITERION_HISTORY_CAPACITY];
};
extern CriterionHistory criterion_history;

// The eleven texts of the subject's language (single-byte strings: ISO 8859-1, or
// Windows-1251 for Russian), filled once after registration.
struct FeedbackTexts {
    char press_text[TEXT_SIZE];   // instruction screen, upper line
    char key_text[TEXT_SIZE];     // instruction screen, middle line
    char begin_text[TEXT_SIZE];   // instruction screen, lower line
    char wait_text[TEXT_SIZE];    // wait screen, middle line
    char point_word[TEXT_SIZE];   // "point": gain/loss line; total line at +-1
    char points_word[TEXT_SIZE];  // "points": total line otherwise (always in Russian)
    char have_text[TEXT_SIZE];    // start of the total line
    char win_text[TEXT_SIZE];     // start of the gain line
    char lose_text[TEXT_SIZE];    // start of the loss line
    char correct_text[TEXT_SIZE]; // upper feedback line after a correct trial
    char wrong_text[TEXT_SIZE];   // upper feedback line after a wrong trial
};
extern FeedbackTexts feedback_texts;

extern char subject_id[TEXT_SIZE]; // subject identifier, 1..79 chars once registered
extern int language;               // Language index, 0 (English) until registration
extern int score;                  // running points total, +1/-1 per completed trial
