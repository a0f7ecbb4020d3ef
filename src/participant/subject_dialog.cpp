// Registration: the subject dialog (identifier field, six language buttons, OK and
// Cancel), the version line, and the alerts that refuse an empty, unsafe or already
// used identifier. Owns the dialog table; writes subject_id and language.
#include "participant/subject_dialog.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <allegro.h>

#include "common/experiment_state.h"
#include "common/message_text.h"
#include "common/platform_sync.h"
#include "recording/events_file.h"
#include "recording/trial_log.h"

static const char VERSION_LINE[] = "Version 2.02 : June 20, 2005";

// Object indices with a meaning of their own.
static constexpr int FIELD_FRAME_OBJECT = 1; // offered the focus; does not take it
static constexpr int OK_OBJECT = 4;
static constexpr int FIRST_LANGUAGE_OBJECT = 6; // language i is object 6 + i

// String literals as the dialog's untyped text pointers (the procedures only read them).
#define TEXT(s) const_cast<char *>(s)

// Positions are relative to the dialog's corner until centre_dialog moves them; fg and
// bg are replaced by set_dialog_color before the first display.
// clang-format off
static DIALOG subject_dialog[] = {
    //proc               x    y    w    h    fg   bg   key  flags   d1             d2  dp   (dp2 and dp3 null in every object)
    { d_shadow_box_proc, 0,   0,   200, 250, 255, 254, 0,   0,      0,             0,  nullptr, nullptr, nullptr},
    { d_box_proc,        29,  44,  152, 21,  255, 254, 0,   0,      0,             1,  nullptr, nullptr, nullptr},
    { d_edit_proc,       30,  45,  150, 20,  255, 0,   0,   0,      TEXT_SIZE - 1, 0,  subject_id, nullptr, nullptr},
    { d_text_proc,       40,  20,  160, 16,  255, 254, 0,   0,      0,             0,  TEXT("Enter a subject ID"), nullptr, nullptr},
    { d_button_proc,     10,  200, 80,  20,  0,   0,   0,   D_EXIT, 0,             0,  TEXT("&OK"), nullptr, nullptr},
    { d_button_proc,     112, 200, 80,  20,  0,   0,   0,   D_EXIT, 0,             0,  TEXT("&Cancel"), nullptr, nullptr},
    { d_radio_proc,      10,  75,  8,   8,   255, 254, 0,   0,      1,             0,  TEXT("English"), nullptr, nullptr},
    { d_radio_proc,      10,  95,  8,   8,   255, 254, 0,   0,      1,             0,  TEXT("Italian"), nullptr, nullptr},
    { d_radio_proc,      10,  115, 8,   8,   255, 254, 0,   0,      1,             0,  TEXT("Russian"), nullptr, nullptr},
    { d_radio_proc,      10,  135, 8,   8,   255, 254, 0,   0,      1,             0,  TEXT("Swedish"), nullptr, nullptr},
    { d_radio_proc,      10,  155, 8,   8,   255, 254, 0,   0,      1,             0,  TEXT("Finnish"), nullptr, nullptr},
    { d_radio_proc,      10,  175, 8,   8,   255, 254, 0,   0,      1,             0,  TEXT("Afrikaans"), nullptr, nullptr},
    { nullptr,           0,   0,   0,   0,   0,   0,   0,   0,      0,             0,  nullptr, nullptr, nullptr},  // terminator
};
// clang-format on

#undef TEXT

// Room an alert leaves beside its text, pixels: its frame and margins on both sides.
static constexpr int ALERT_MARGIN = 64;

// Shows `text` in an alert with one OK button; the result is ignored. A text that fits
// the screen's width is the middle row alone; a longer one (a long identifier) is
// wrapped into the rows from the top, so that it is shown whole. The program's texts
// need two rows at most; a third would take the rest.
static void show_alert(const char *text) {
    std::vector<std::string> rows =
        wrap_lines(text, screen->w - ALERT_MARGIN,
                   [](const std::string &row) { return text_length(font, row.c_str()); });
    if (rows.size() <= 1) {
        alert(nullptr, text, nullptr, "OK", nullptr, 1, 2);
        return;
    }
    for (size_t i = 3; i < rows.size(); ++i)
        rows[2] += " " + rows[i];
    alert(rows[0].c_str(), rows[1].c_str(), rows.size() > 2 ? rows[2].c_str() : nullptr, "OK",
          nullptr, 1, 2);
}

void show_missing_id_alert() {
    show_alert("No Subject ID Specified!");
}

void show_used_id_alert(const char *id) {
    std::string text = std::string("Subject ID '") + id + "' already used!";
    show_alert(text.c_str());
}

// True for the bytes that are control characters in ASCII (TAB and DEL included).
static bool is_control_byte(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// True when `id` can name a file inside `data` and sit in a tab-separated record:
// no path separator, no leading dot (no "." or ".." and no hidden file), no control
// character. The empty identifier is refused earlier with its own alert.
static bool is_safe_id(const char *id) {
    if (id[0] == '.')
        return false;
    for (const char *p = id; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' || c == '\\' || is_control_byte(c))
            return false;
    }
    return true;
}

// `id` with every control byte written as an escape (\t, \n, \r or \xNN), so that the
// alert shows printable text only.
static std::string printable_id(const char *id) {
    std::string out;
    for (const char *p = id; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (is_control_byte(c)) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Alert "Subject ID '<id>' cannot name a data file!" with one OK button, control
// characters of the identifier shown escaped.
static void show_unsafe_id_alert(const char *id) {
    std::string text = "Subject ID '" + printable_id(id) + "' cannot name a data file!";
    show_alert(text.c_str());
}

// True when anything at all is at the path of the trial data file of `id` or at either
// path of its events file: a file of any permissions, a directory, a symbolic link
// (dangling or not).
static bool id_already_used(const char *id) {
    struct stat status {};
    return lstat(trial_log_path(id).c_str(), &status) == 0 || events_files_exist(id);
}

// The version line, straight on the screen with the text mode in force (opaque,
// background 0), black on white under desktop_palette.
static void draw_version_line() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    textout(screen, font, VERSION_LINE, 10, 10, 255);
#pragma GCC diagnostic pop
    flush_display();
}

// Language i is chosen when the flags of its button are exactly D_SELECTED; a later
// button wins over an earlier one, and with no match the language is left as it was.
static void read_language() {
    for (int i = 0; i < LANGUAGE_COUNT; ++i) {
        if (subject_dialog[FIRST_LANGUAGE_OBJECT + i].flags == D_SELECTED)
            language = i;
    }
}

// Refuses the identifier just confirmed: empties the field and shows the dialog again.
static void retry_with_empty_field() {
    subject_id[0] = '\0';
    run_subject_dialog();
}

// Each refusal runs the whole dialog again nested inside this call, so every display
// centres, colours, makes "data", draws the version line and marks English afresh
// (a language chosen on an earlier display stays marked beside it, and the later
// button wins). Returns only once an identifier has been accepted; any close but OK
// ends the program without a message.
void run_subject_dialog() {
    centre_dialog(subject_dialog);
    set_dialog_color(subject_dialog, gui_fg_color, gui_bg_color);
    mkdir("data", 0777);
    draw_version_line();
    subject_dialog[FIRST_LANGUAGE_OBJECT + LANGUAGE_ENGLISH].flags = D_SELECTED;

    int result = do_dialog(subject_dialog, FIELD_FRAME_OBJECT);
    read_language();
    if (result != OK_OBJECT) {
        allegro_exit();
        exit(0);
    }

    if (subject_id[0] == '\0') {
        show_missing_id_alert();
        run_subject_dialog();
        return;
    }
    if (!is_safe_id(subject_id)) {
        show_unsafe_id_alert(subject_id);
        retry_with_empty_field();
        return;
    }
    if (id_already_used(subject_id))
        refuse_used_id();
}

void refuse_used_id() {
    show_used_id_alert(subject_id);
    retry_with_empty_field();
}
