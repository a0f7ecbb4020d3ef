// The driving of one run (see driver.h): where the dialog's objects are, how each of the
// program's screens looks pixel for pixel, and the waits between them.
#include "driver.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "reference.h"
#include "xdrive/screens.h"

namespace e2e {

const SubjectTexts ENGLISH = {"Press the", "SPACE BAR", "to begin",      "Wait",
                              "point",     "points",    "You have",      "You win",
                              "You lose",  "Correct !", "That's Wrong !"};
const SubjectTexts ITALIAN = {"premi la",
                              "space bar",
                              "per iniziare",
                              "aspetta",
                              "puntai",
                              "puntai",
                              "Possiedi",
                              "Hai vinto",
                              "Hai perso",
                              "risposta corretta !",
                              "risposta sbagliata !"};

const char *name_of(Next next) {
    switch (next) {
    case Next::Cross:
        return "fixation cross";
    case Next::Instruction:
        return "instruction screen";
    case Next::WaitScreen:
        return "wait screen";
    case Next::Ended:
        return "end of the program";
    }
    return "?";
}

namespace {

using xdrive::BLACK;
using xdrive::Rgb;
using xdrive::WHITE;

const char VERSION_LINE[] = "Version 2.02 : June 20, 2005";

// The dialog's objects on the 800 x 600 screen.
constexpr xdrive::DialogLayout DIALOG = xdrive::dialog_layout(SCREEN_W, SCREEN_H);
constexpr int DIALOG_X = DIALOG.left, DIALOG_Y = DIALOG.top;
constexpr int FIELD_X = DIALOG.field_left, FIELD_Y = DIALOG.field_top;
constexpr int RADIO_X = DIALOG.radio_x, RADIO_Y = DIALOG.radio_y0, RADIO_STEP = DIALOG.radio_dy;
// Where the pointer waits: over no object and clear of every alert, so the library's
// pointer never covers a pixel a check reads.
constexpr int REST_X = 700, REST_Y = 550;
// The edit cursor of an empty focused field: a bar 3 pixels wide at the field's start.
constexpr int CURSOR_X = FIELD_X, CURSOR_Y = FIELD_Y, CURSOR_W = 3, CURSOR_H = 13;

// Whether `mask` lies at (x0, y0) in `image`: `ink` exactly where the mask is inked,
// any other colour elsewhere in its box.
bool mask_at(const Image &image, const reference::TextMask &mask, int x0, int y0, Rgb ink) {
    if (x0 < 0 || y0 < 0 || x0 + mask.width > image.width || y0 + mask.height > image.height)
        return false;
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) {
            const bool inked = mask.ink[static_cast<size_t>(y) * mask.width + x] != 0;
            if ((image.at(x0 + x, y0 + y) == ink) != inked)
                return false;
        }
    return true;
}

// Whether `mask` lies anywhere in `image`.
bool mask_anywhere(const Image &image, const reference::TextMask &mask, Rgb ink) {
    int fx = -1, fy = -1; // the mask's first inked pixel
    for (int i = 0; i < mask.width * mask.height && fx < 0; ++i)
        if (mask.ink[i] != 0) {
            fx = i % mask.width;
            fy = i / mask.width;
        }
    if (fx < 0)
        return false;
    for (int y = fy; y < image.height; ++y)
        for (int x = fx; x < image.width; ++x)
            if (image.at(x, y) == ink && mask_at(image, mask, x - fx, y - fy, ink))
                return true;
    return false;
}

long pixels_not(const Image &image, Rgb c) {
    return static_cast<long>(image.width) * image.height - image.count(c);
}

std::string format_line(const char *format, const char *a, int n, const char *b) {
    char text[128];
    snprintf(text, sizeof text, format, a, n, b);
    return text;
}

std::string test_name() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "run";
}

} // namespace

RunDriver::RunDriver(const std::string &config, xdrive::ProgramFiles files)
    : session_(std::move(files)) {
    session_.add_program();
    session_.add_assets();
    session_.write_config(config);
}

void RunDriver::start() {
    session_.start(display_.name());
    auto window = screen_.wait_for_program_window(15s);
    if (!window)
        throw std::runtime_error("the program opened no window; messages: " +
                                 std::to_string(session_.messages().size()));
    window_ = *window;
}

Image RunDriver::grab() {
    return screen_.grab(window_);
}

std::string RunDriver::keep(const Image &image, const std::string &what) {
    std::string name = "failed_" + test_name() + "_" + what + ".png";
    for (char &c : name)
        if (c == ' ' || c == '/' || c == '\'')
            c = '_';
    image.save_png(name);
    return name;
}

Image RunDriver::await(const std::string &what, const std::function<bool(const Image &)> &predicate,
                       milliseconds timeout) {
    const auto deadline = xdrive::Clock::now() + timeout;
    Image last;
    for (;;) {
        Image image = grab();
        if (!image.empty()) {
            if (predicate(image))
                return image;
            last = std::move(image);
        }
        if (!session_.running()) {
            std::string messages;
            for (const auto &m : session_.messages())
                messages += " [" + m + "]";
            throw std::runtime_error("the program ended while waiting for " + what +
                                     "; messages:" + messages);
        }
        if (xdrive::Clock::now() >= deadline)
            throw std::runtime_error("no " + what + " within " + std::to_string(timeout.count()) +
                                     " ms; last screen in " + keep(last, what));
        std::this_thread::sleep_for(10ms);
    }
}

void RunDriver::click(int x, int y) {
    // The library's dialog samples the pointer every few milliseconds: it must see the
    // pointer over the object before the press, and still there after the release (a
    // button that sees the pointer leave before it saw the release does nothing).
    input_.move_pointer(x, y);
    std::this_thread::sleep_for(100ms);
    input_.click(x, y, 1, 120ms);
    std::this_thread::sleep_for(150ms);
    rest_pointer();
}

void RunDriver::rest_pointer() {
    input_.move_pointer(REST_X, REST_Y);
}

// ---------------------------------------------------------------------------------------
// The subject dialog

Image RunDriver::await_dialog() {
    await(
        "dialog",
        [](const Image &image) {
            // The frame's left and top edges whole (no alert lies over them), white
            // inside, and the last object drawn, the Afrikaans button, in place.
            return image.count(BLACK, DIALOG_X, DIALOG_Y, 1, 249) == 249 &&
                   image.count(BLACK, DIALOG_X, DIALOG_Y, 199, 1) == 199 &&
                   image.at(DIALOG_X + 1, DIALOG_Y + 1) == WHITE &&
                   image.at(RADIO_X - 4, RADIO_Y + 5 * RADIO_STEP) == BLACK;
        },
        15s);
    // The frame and the last button can be in place while the library is still
    // pushing the rest of the dialog to the display.
    return await_settled();
}

void RunDriver::click_language(LanguageButton button) {
    click(RADIO_X, RADIO_Y + RADIO_STEP * button);
    await(
        "language button " + std::to_string(button) + " marked",
        [&](const Image &image) { return language_marked(image, button); }, 3s);
    await_settled();
}

Image RunDriver::await_settled() {
    // The library pushes the screen to the display in steps; two grabs 50 ms apart
    // that agree show the dialog's redrawing has ended.
    Image before;
    return await(
        "settled dialog",
        [&](const Image &image) {
            const bool same = image.rgb == before.rgb;
            before = image;
            std::this_thread::sleep_for(50ms);
            return same;
        },
        3s);
}

void RunDriver::type_id(const std::string &id) {
    // Pointing at the field gives it the focus; its cursor shows when it has it. A move
    // made before the library reads the pointer (a loaded machine) is never seen, so the
    // pointer is moved again, a pixel to and fro inside the field, until the cursor shows.
    int wiggle = 0;
    input_.move_pointer(DIALOG.field_x, DIALOG.field_y);
    await(
        "focused field",
        [&](const Image &image) {
            if (image.count(BLACK, CURSOR_X, CURSOR_Y, CURSOR_W, CURSOR_H) == CURSOR_W * CURSOR_H)
                return true;
            input_.move_pointer(DIALOG.field_x + ++wiggle % 2, DIALOG.field_y);
            return false;
        },
        5s);
    // The library may leave its pointer drawn where it was when the move came while it
    // was drawing; moving it again makes it redraw.
    int nudge = 0;
    await(
        "empty field, pointer away",
        [&](const Image &image) {
            if (field_empty(image))
                return true;
            input_.move_pointer(REST_X + nudge % 2, REST_Y);
            ++nudge;
            return false;
        },
        5s);
    input_.type(id);
    // Every key typed has been taken once the field stops changing.
    long before = -1;
    await(
        "typed identifier",
        [&](const Image &image) {
            const long now = image.count(BLACK, FIELD_X, FIELD_Y, DIALOG.FIELD_W, DIALOG.FIELD_H);
            const bool settled = now == before && !field_empty(image);
            before = now;
            return settled;
        },
        5s);
}

void RunDriver::click_ok() {
    click(DIALOG.ok_x, DIALOG.ok_y);
}

void RunDriver::click_cancel() {
    click(DIALOG.cancel_x, DIALOG.cancel_y);
}

void RunDriver::press_escape() {
    input_.tap(XK_Escape, 80ms);
}

void RunDriver::answer_alert(const std::string &text) {
    const reference::TextMask mask = reference::render(reference::DIALOG_FONT, text);
    await(
        "alert \"" + text + "\"",
        [&](const Image &image) { return mask_anywhere(image, mask, BLACK); }, 5s);
    input_.tap(XK_Return, 80ms);
    await(
        "alert \"" + text + "\" gone",
        [&](const Image &image) { return !mask_anywhere(image, mask, BLACK); }, 5s);
}

bool RunDriver::version_line_shown(const Image &image) {
    static const reference::TextMask mask = reference::render(reference::DIALOG_FONT, VERSION_LINE);
    return mask_at(image, mask, 10, 10, BLACK);
}

bool RunDriver::field_empty(const Image &image) {
    // Inside the field's frame, right of where the cursor of an empty field stands.
    return image.count(BLACK, FIELD_X + CURSOR_W + 1, FIELD_Y + 1, DIALOG.FIELD_W - CURSOR_W - 2,
                       DIALOG.FIELD_H - 2) == 0;
}

bool RunDriver::language_marked(const Image &image, LanguageButton button) {
    return image.at(RADIO_X, RADIO_Y + RADIO_STEP * button) == BLACK;
}

// ---------------------------------------------------------------------------------------
// The subject's screens

bool RunDriver::shows_lines(const Image &image, int font,
                            const std::vector<std::pair<std::string, int>> &lines) {
    const auto object = static_cast<reference::FontObject>(font);
    const int th = reference::line_height(object);
    long ink = 0;
    for (const auto &[text, row] : lines) {
        const reference::TextMask mask = reference::render(object, text);
        const int x = SCREEN_W / 2 - mask.width / 2, y = SCREEN_H / 2 + row * th;
        if (!mask_at(image, mask, x, y, WHITE))
            return false;
        ink += mask.ink_pixels;
    }
    return pixels_not(image, BLACK) == ink; // nothing else on the screen
}

bool RunDriver::shows_instruction(const Image &image, const SubjectTexts &texts) {
    return shows_lines(image, reference::LATIN_FONT,
                       {{texts.press, -1}, {texts.key, 0}, {texts.begin, 1}});
}

bool RunDriver::shows_wait(const Image &image, const SubjectTexts &texts) {
    return shows_lines(image, reference::LATIN_FONT, {{texts.wait, 0}});
}

bool RunDriver::shows_feedback(const Image &image, const SubjectTexts &texts, bool correct,
                               int score) {
    const char *total_word = (score == 1 || score == -1) ? texts.point : texts.points;
    return shows_lines(
        image, reference::LATIN_FONT,
        {{correct ? texts.correct : texts.wrong, -1},
         {format_line("%s %d %s", correct ? texts.win : texts.lose, 1, texts.point), 0},
         {format_line("%s %d %s", texts.have, score, total_word), 1}});
}

bool RunDriver::is_fixation_cross(const Image &image) {
    return xdrive::is_exact_cross(image);
}

int RunDriver::picture_shown(const Image &image) const {
    if (image.at(0, 0) == BLACK || image.at(0, 0) == WHITE)
        return -1; // a blank, the cross or text: every picture has a grey ground
    const long all = static_cast<long>(image.width) * image.height;
    for (int k = 0; k < 6; ++k) {
        const reference::Picture &p =
            reference::stimulus_picture(session_.files().assets_dir, k, image.width, image.height);
        long near = 0;
        for (size_t i = 0; i < image.rgb.size(); i += 3)
            near += std::abs(image.rgb[i] - p.rgb[i]) <= 4 &&
                    std::abs(image.rgb[i + 1] - p.rgb[i + 1]) <= 4 &&
                    std::abs(image.rgb[i + 2] - p.rgb[i + 2]) <= 4;
        if (near >= all * 99 / 100)
            return k;
    }
    return -1;
}

void RunDriver::answer_instruction_screen(const SubjectTexts &texts) {
    await(
        "instruction screen", [&](const Image &i) { return shows_instruction(i, texts); }, 10s);
    input_.tap(XK_space, 80ms);
}

void RunDriver::answer_wait_screen(const SubjectTexts &texts) {
    await(
        "wait screen", [&](const Image &i) { return shows_wait(i, texts); }, 10s);
    input_.tap(XK_space, 80ms);
}

int RunDriver::await_picture() {
    await("fixation cross", is_fixation_cross, 10s);
    int stimulus = -1;
    await(
        "stimulus picture",
        [&](const Image &image) { return (stimulus = picture_shown(image)) >= 0; }, 5s);
    return stimulus;
}

TrialSeen RunDriver::run_trial(bool press, const SubjectTexts &texts, int score_before) {
    TrialSeen seen;
    seen.stimulus = await_picture();
    seen.pressed = press;
    if (press)
        input_.tap(XK_space, 80ms);
    bool won = false;
    await(
        "feedback after a total of " + std::to_string(score_before),
        [&](const Image &image) {
            won = shows_feedback(image, texts, true, score_before + 1);
            return won || shows_feedback(image, texts, false, score_before - 1);
        },
        8s);
    seen.correct = won;
    seen.score = score_before + (won ? 1 : -1);
    return seen;
}

int RunDriver::abort_trial() {
    const int stimulus = await_picture();
    input_.tap(XK_F6, 150ms);
    return stimulus;
}

Next RunDriver::await_next(const SubjectTexts &texts) {
    const auto deadline = xdrive::Clock::now() + 10s;
    Image last;
    for (;;) {
        if (!session_.running())
            return Next::Ended;
        Image image = grab();
        if (!image.empty()) {
            if (is_fixation_cross(image))
                return Next::Cross;
            if (shows_instruction(image, texts))
                return Next::Instruction;
            if (shows_wait(image, texts))
                return Next::WaitScreen;
            last = std::move(image);
        }
        if (xdrive::Clock::now() >= deadline)
            throw std::runtime_error("nothing recognisable after the feedback; last screen in " +
                                     keep(last, "after feedback"));
        std::this_thread::sleep_for(10ms);
    }
}

xdrive::RunResult RunDriver::await_end(milliseconds timeout) {
    return session_.wait(timeout);
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string> split_tabs(const std::string &line) {
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t end; (end = line.find('\t', start)) != std::string::npos; start = end + 1)
        cells.push_back(line.substr(start, end - start));
    cells.push_back(line.substr(start));
    return cells;
}

} // namespace e2e
