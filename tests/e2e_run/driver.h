// Drives one run of the real program as the experimenter and the subject would: the
// subject dialog by pointer and keys, then the screens and trials by the space bar and
// F6, recognising every screen by its exact pixels. Each wait throws
// std::runtime_error on timeout, naming what it waited for and where it saved the last
// screenshot.
#pragma once

#include <string>
#include <vector>

#include "xdrive/xdrive.h"

namespace e2e {

using namespace std::chrono_literals;
using xdrive::Image;
using xdrive::milliseconds;

constexpr int SCREEN_W = 800, SCREEN_H = 600;

// The subject's texts of one language (the program's own bytes).
struct SubjectTexts {
    const char *press, *key, *begin, *wait;
    const char *point, *points, *have, *win, *lose, *correct, *wrong;
};
extern const SubjectTexts ENGLISH, ITALIAN;

// The dialog's language buttons, in order.
enum LanguageButton { ENGLISH_BUTTON = 0, ITALIAN_BUTTON = 1 };

// What follows a trial's feedback.
enum class Next { Cross, Instruction, WaitScreen, Ended };
const char *name_of(Next next);

// One trial as the subject saw it.
struct TrialSeen {
    int stimulus = -1; // the picture shown: stimulus number 0..5
    bool pressed = false;
    bool correct = false; // from the feedback lines
    int score = 0;        // the total the feedback showed
};

class RunDriver {
  public:
    // A fresh working directory with the program (this build's, or the one `files`
    // names), its assets and `config` as torvex.cfg, on a private 800 x 600 display
    // (Allegro's window then covers it, so window and screen coordinates agree).
    explicit RunDriver(const std::string &config,
                       xdrive::ProgramFiles files = xdrive::built_program_files());

    xdrive::Session &session() { return session_; }
    std::string path(const std::string &name) const { return session_.dir() + "/" + name; }
    void start();
    Image grab();
    // Saves `image` beside the test binary as failed_<test>_<what>.png; returns the name.
    std::string keep(const Image &image, const std::string &what);

    // --- the subject dialog (its objects sit where centring puts a 200 x 250 dialog)
    Image await_dialog();
    void click_language(LanguageButton button);
    void type_id(const std::string &id); // gives the field the focus, then types
    void click_ok();
    void click_cancel();
    void press_escape();
    // Waits for the alert showing exactly `text` and answers it with Return.
    void answer_alert(const std::string &text);
    static bool version_line_shown(const Image &image);
    static bool field_empty(const Image &image);
    static bool language_marked(const Image &image, LanguageButton button);

    // --- the subject's screens
    void answer_instruction_screen(const SubjectTexts &texts);
    void answer_wait_screen(const SubjectTexts &texts);
    // Sees the cross, the picture (pressing the space bar in its window when `press`),
    // and the feedback, which must be one of the two the total `score_before` allows.
    TrialSeen run_trial(bool press, const SubjectTexts &texts, int score_before);
    // Sees the cross and the picture, then holds F6 in the response window.
    int abort_trial();
    // Sees the cross, then the picture; returns the stimulus number.
    int await_picture();
    Next await_next(const SubjectTexts &texts);
    xdrive::RunResult await_end(milliseconds timeout);

    // Exact screens.
    static bool is_fixation_cross(const Image &image);
    int picture_shown(const Image &image) const; // stimulus number, or -1
    static bool shows_lines(const Image &image, int font,
                            const std::vector<std::pair<std::string, int>> &lines);
    static bool shows_instruction(const Image &image, const SubjectTexts &texts);
    static bool shows_wait(const Image &image, const SubjectTexts &texts);
    static bool shows_feedback(const Image &image, const SubjectTexts &texts, bool correct,
                               int score);

  private:
    Image await(const std::string &what, const std::function<bool(const Image &)> &predicate,
                milliseconds timeout);
    void click(int x, int y);
    void rest_pointer();
    Image await_settled(); // the dialog once two grabs 50 ms apart agree

    xdrive::VirtualDisplay display_{SCREEN_W, SCREEN_H};
    xdrive::Screen screen_{display_.connection()};
    xdrive::Input input_{display_.connection()};
    xdrive::Session session_;
    xdrive::WindowInfo window_;
};

// The text a file holds, split at '\n' (the last line without its '\n').
std::vector<std::string> lines_of(const std::string &text);
std::vector<std::string> split_tabs(const std::string &line);

} // namespace e2e
