// The registration dialog's decisions: which identifiers it accepts, which alert it
// shows for each refusal, what each new display starts from, and how it reads the
// language. do_dialog and alert are replaced here by a scripted experimenter (the
// executable's own definitions win over liballeg's), so no display is needed.
#include <allegro.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/experiment_state.h"
#include "common/platform_sync.h"
#include "participant/subject_dialog.h"

namespace {

constexpr int EDIT_OBJECT = 2;
constexpr int OK = 4, CANCEL = 5, ESCAPE = -1;
constexpr int NO_CLICK = -1;

// What the experimenter does on one display of the dialog.
struct Display {
    const char *typed;           // replaces the field's text; nullptr leaves it as shown
    int click;                   // language whose button is clicked, or NO_CLICK
    int result;                  // how the dialog is closed
    int extra_flags = 0;         // added to every selected button before closing
    int second_click = NO_CLICK; // a further click, after the first
};

// What one display started from.
struct Seen {
    std::string field;
    int focus_obj;
    int radio_flags[LANGUAGE_COUNT];
};

std::vector<Display> script;
size_t next_display;
std::vector<Seen> seen;
std::vector<std::string> alerts;
int alert_rows; // of the last alert
bool fresh_process;
int flushes;

// Allegro's radio button: a click on a selected button changes nothing; otherwise the
// group's selected buttons are deselected and the clicked one selected.
void click_radio(DIALOG *dialog, int object) {
    if (dialog[object].flags & D_SELECTED)
        return;
    for (int i = 0; dialog[i].proc != nullptr; ++i) {
        if (dialog[i].proc == d_radio_proc && dialog[i].d1 == dialog[object].d1)
            dialog[i].flags &= ~D_SELECTED;
    }
    dialog[object].flags |= D_SELECTED;
}

} // namespace

extern "C" int do_dialog(DIALOG *dialog, int focus_obj) {
    if (fresh_process) { // this test's first display: no button touched yet in this run
        for (int i = 1; i < LANGUAGE_COUNT; ++i)
            dialog[6 + i].flags = 0;
        fresh_process = false;
    }
    Seen s;
    s.field = static_cast<char *>(dialog[EDIT_OBJECT].dp);
    s.focus_obj = focus_obj;
    for (int i = 0; i < LANGUAGE_COUNT; ++i)
        s.radio_flags[i] = dialog[6 + i].flags;
    seen.push_back(s);
    if (next_display >= script.size()) {
        ADD_FAILURE() << "dialog shown more often than scripted";
        return CANCEL;
    }
    const Display &d = script[next_display++];
    if (d.typed != nullptr)
        strcpy(static_cast<char *>(dialog[EDIT_OBJECT].dp), d.typed);
    if (d.click != NO_CLICK)
        click_radio(dialog, 6 + d.click);
    if (d.second_click != NO_CLICK)
        click_radio(dialog, 6 + d.second_click);
    for (int i = 0; i < LANGUAGE_COUNT; ++i) {
        if (dialog[6 + i].flags & D_SELECTED)
            dialog[6 + i].flags |= d.extra_flags;
    }
    return d.result;
}

// Records each alert's text, its rows joined by blanks; the rows used in alert_rows. A
// text on one row is in the middle one; every row fits the screen's width with room for
// the alert's frame.
extern "C" int alert(const char *s1, const char *s2, const char *s3, const char *b1, const char *b2,
                     int c1, int c2) {
    EXPECT_STREQ(b1, "OK");
    EXPECT_EQ(b2, nullptr);
    EXPECT_EQ(c1, 1);
    EXPECT_EQ(c2, 2);
    EXPECT_NE(s2, nullptr);
    if (s1 == nullptr) {
        EXPECT_EQ(s3, nullptr) << "one row: the middle one";
    }
    std::string text;
    alert_rows = 0;
    for (const char *row : {s1, s2, s3}) {
        if (row == nullptr)
            continue;
        EXPECT_LE(text_length(font, row), screen->w - 64) << row;
        text += (text.empty() ? "" : " ") + std::string(row);
        ++alert_rows;
    }
    alerts.push_back(text);
    return 1;
}

// Any message on a path that must stay silent shows up on stderr for the death tests.
extern "C" void allegro_message(const char *msg, ...) {
    fprintf(stderr, "MESSAGE: %s\n", msg);
}

void flush_display() {
    ++flushes;
}
void process_pending_input() {}

namespace {

// The working directory of the running test. A death test's child ends through exit()
// without its TearDown, so the directory is also removed when the process exits.
std::filesystem::path live_dir;

void remove_live_dir() {
    if (!live_dir.empty())
        std::filesystem::remove_all(live_dir);
}

// The process that started the tests; death-test children inherit it from the
// environment, so every directory of one run can be found by its name.
std::string first_process() {
    if (getenv("TORVEX_DIALOG_TEST_PROCESS") == nullptr)
        setenv("TORVEX_DIALOG_TEST_PROCESS", std::to_string(getpid()).c_str(), 1);
    return getenv("TORVEX_DIALOG_TEST_PROCESS");
}

class SubjectDialog : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        screen = create_bitmap(800, 600);
        atexit(remove_live_dir);
    }

    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              (dir_prefix() + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        live_dir = dir;
        old_dir = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        reset();
    }

    // "torvex_dialog_<first process>_": every directory of this run starts with it.
    static std::string dir_prefix() { return "torvex_dialog_" + first_process() + "_"; }

    // A fresh run of the program: no directory "data", nothing shown yet.
    static void reset() {
        std::filesystem::remove_all("data");
        script.clear();
        next_display = 0;
        seen.clear();
        alerts.clear();
        fresh_process = true;
        flushes = 0;
        subject_id[0] = '\0';
        language = 0;
        clear_to_color(screen, 7);
    }

    void TearDown() override {
        std::filesystem::current_path(old_dir);
        std::filesystem::remove_all(dir);
        live_dir.clear();
    }

    static void make_used(const std::string &id) {
        std::filesystem::create_directories("data");
        FILE *f = fopen(("data/" + id + "data.txt").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }

    std::filesystem::path dir, old_dir;
};

TEST_F(SubjectDialog, FirstDisplayPreparesAndAcceptsAFreeIdentifier) {
    script = {{"S07", NO_CLICK, OK}};
    run_subject_dialog();

    EXPECT_STREQ(subject_id, "S07");
    EXPECT_EQ(language, LANGUAGE_ENGLISH);
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(std::filesystem::is_directory("data"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].focus_obj, 1);
    EXPECT_EQ(seen[0].radio_flags[LANGUAGE_ENGLISH], D_SELECTED);
    EXPECT_EQ(seen[0].field, "");

    // The version line: ink 255 on an opaque background 0 from (10, 10), nothing above
    // it, and pushed to the display.
    int ink = 0, background = 0;
    for (int y = 10; y < 10 + text_height(font); ++y)
        for (int x = 10; x < 10 + text_length(font, "Version 2.02 : June 20, 2005"); ++x) {
            int c = getpixel(screen, x, y);
            ink += c == 255;
            background += c == 0;
        }
    EXPECT_GT(ink, 50);
    EXPECT_GT(background, ink);
    EXPECT_EQ(getpixel(screen, 10, 9), 7);
    EXPECT_GE(flushes, 1);
}

TEST_F(SubjectDialog, EmptyFieldAlertsAndShowsTheDialogAgain) {
    script = {{nullptr, NO_CLICK, OK}, {"S02", NO_CLICK, OK}};
    run_subject_dialog();

    EXPECT_THAT(alerts, ::testing::ElementsAre("No Subject ID Specified!"));
    EXPECT_STREQ(subject_id, "S02");
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(SubjectDialog, UsedIdentifierAlertsEmptiesTheFieldAndTakesTheNext) {
    make_used("S01");
    script = {{"S01", NO_CLICK, OK}, {"S02", NO_CLICK, OK}};
    run_subject_dialog();

    EXPECT_THAT(alerts, ::testing::ElementsAre("Subject ID 'S01' already used!"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].field, "");
    EXPECT_STREQ(subject_id, "S02");
}

// Anything at the data file's path, or at either path of the events file, makes the
// identifier used, whether or not it can be opened for reading.
TEST_F(SubjectDialog, AnythingAtTheDataFilePathMakesTheIdentifierUsed) {
    const struct {
        const char *what;
        std::function<void()> make; // puts it at data/S01data.txt or the events paths
    } cases[] = {
        {"events file left alone",
         [] {
             std::filesystem::create_directories("data");
             std::ofstream("data/S01_events.tsv") << "onset\n";
         }},
        {"events sidecar left alone",
         [] {
             std::filesystem::create_directories("data");
             std::filesystem::create_symlink("../gone.json", "data/S01_events.json");
         }},
        {"file nobody may read",
         [] {
             make_used("S01");
             std::filesystem::permissions("data/S01data.txt", std::filesystem::perms::none);
         }},
        {"directory", [] { std::filesystem::create_directories("data/S01data.txt"); }},
        {"dangling symbolic link",
         [] {
             std::filesystem::create_directories("data");
             std::filesystem::create_symlink("../gone.txt", "data/S01data.txt");
         }},
        {"named pipe",
         [] {
             std::filesystem::create_directories("data");
             mkfifo("data/S01data.txt", 0600);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        c.make();
        script = {{"S01", NO_CLICK, OK}, {"S02", NO_CLICK, OK}};
        run_subject_dialog();
        EXPECT_THAT(alerts, ::testing::ElementsAre("Subject ID 'S01' already used!"));
        EXPECT_STREQ(subject_id, "S02");
    }
}

// When the creation of the data file finds the identifier used after all, the same
// alert is shown and the dialog asks again with an empty field.
TEST_F(SubjectDialog, UsedAtCreationAlertsEmptiesTheFieldAndAsksAgain) {
    strcpy(subject_id, "S01");
    make_used("S02");
    script = {{"S02", NO_CLICK, OK}, {"S03", NO_CLICK, OK}};
    refuse_used_id();
    EXPECT_THAT(alerts, ::testing::ElementsAre("Subject ID 'S01' already used!",
                                               "Subject ID 'S02' already used!"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].field, "");
    EXPECT_STREQ(subject_id, "S03");
}

TEST_F(SubjectDialog, LongestIdentifierIsTestedAndNamedWhole) {
    const std::string longest(79, 'L');
    make_used(longest);
    script = {{longest.c_str(), NO_CLICK, OK}, {"S02", NO_CLICK, OK}};
    run_subject_dialog();

    EXPECT_THAT(alerts, ::testing::ElementsAre("Subject ID '" + longest + "' already used!"));
    EXPECT_EQ(alert_rows, 2) << "too wide for one row of an 800-pixel screen";
}

// Identifiers that would leave `data` or break the tab-separated records are refused;
// control characters appear escaped in the alert.
TEST_F(SubjectDialog, UnsafeIdentifiersAreRefusedAndTheFieldEmptied) {
    struct Case {
        std::string id;
        std::string shown;
    };
    std::vector<Case> cases = {
        {"../S01", "../S01"},
        {"a/b", "a/b"},
        {"a\\b", "a\\b"},
        {".hidden", ".hidden"},
        {".", "."},
        {"S\t01", "S\\t01"},
        {"S\n", "S\\n"},
        {"S\r", "S\\r"},
        {"S\x7f", "S\\x7F"},
        {"\x1b[2J", "\\x1B[2J"},
        // unsafe and naming an existing file (data//../xdata.txt): the unsafe alert comes
        {"../x", "../x"},
    };
    for (int byte = 0x01; byte <= 0x1f; ++byte) { // every other control byte, escaped
        if (byte == '\t' || byte == '\n' || byte == '\r')
            continue;
        char shown[8];
        snprintf(shown, sizeof shown, "\\x%02X", byte);
        cases.push_back({std::string("S") + static_cast<char>(byte), std::string("S") + shown});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        reset();
        {
            FILE *existing = fopen("xdata.txt", "w");
            ASSERT_NE(existing, nullptr);
            fclose(existing);
        }
        script = {{c.id.c_str(), NO_CLICK, OK}, {"S03", NO_CLICK, OK}};
        run_subject_dialog();

        EXPECT_THAT(alerts, ::testing::ElementsAre(std::string("Subject ID '") + c.shown +
                                                   "' cannot name a data file!"));
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].field, "");
        EXPECT_STREQ(subject_id, "S03");
    }
}

TEST_F(SubjectDialog, OrdinaryIdentifiersWithDotsSpacesAndLatin1AreAccepted) {
    for (const char *id : {"S.01", "S01.", "subject 7", "J\xe4rvinen", "a:b"}) {
        SCOPED_TRACE(id);
        reset();
        script = {{id, NO_CLICK, OK}};
        run_subject_dialog();
        EXPECT_TRUE(alerts.empty());
        EXPECT_STREQ(subject_id, id);
    }
}

// A refused identifier keeps an earlier choice marked beside English, and the later
// button wins; a click on the already selected English changes nothing.
TEST_F(SubjectDialog, LanguageAcrossDisplays) {
    const struct {
        const char *name;
        std::vector<Display> displays;
        int expected;
    } cases[] = {
        {"untouched", {{"S02", NO_CLICK, OK}}, LANGUAGE_ENGLISH},
        {"Afrikaans", {{"S02", LANGUAGE_AFRIKAANS, OK}}, LANGUAGE_AFRIKAANS},
        {"Italian, used id, free id",
         {{"S01", LANGUAGE_ITALIAN, OK}, {"S02", NO_CLICK, OK}},
         LANGUAGE_ITALIAN},
        {"Italian, empty, then English clicked",
         {{nullptr, LANGUAGE_ITALIAN, OK}, {"S02", LANGUAGE_ENGLISH, OK}},
         LANGUAGE_ITALIAN},
        {"Italian, empty, then Swedish and English on one display",
         {{nullptr, LANGUAGE_ITALIAN, OK}, {"S02", LANGUAGE_SWEDISH, OK, 0, LANGUAGE_ENGLISH}},
         LANGUAGE_ENGLISH},
        {"Russian, then Finnish after a refusal",
         {{"S01", LANGUAGE_RUSSIAN, OK}, {"S02", LANGUAGE_FINNISH, OK}},
         LANGUAGE_FINNISH},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        make_used("S01");
        script = c.displays;
        run_subject_dialog();
        EXPECT_EQ(language, c.expected);
        for (size_t i = 1; i < seen.size(); ++i)
            EXPECT_EQ(seen[i].radio_flags[LANGUAGE_ENGLISH], D_SELECTED);
    }
}

TEST_F(SubjectDialog, SecondDisplayShowsEnglishBesideTheEarlierChoice) {
    script = {{nullptr, LANGUAGE_ITALIAN, OK}, {"S02", NO_CLICK, OK}};
    run_subject_dialog();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].radio_flags[LANGUAGE_ENGLISH], D_SELECTED);
    EXPECT_EQ(seen[1].radio_flags[LANGUAGE_ITALIAN], D_SELECTED);
}

// The language is read by equality of the whole flags word: a selected button that
// carries any other flag is no match, and with no match the language stays as it was.
TEST_F(SubjectDialog, LanguageNeedsFlagsExactlySelected) {
    const struct {
        const char *name;
        Display display;
        int expected;
    } cases[] = {
        {"Italian also disabled", {"S02", LANGUAGE_ITALIAN, OK, D_DISABLED}, LANGUAGE_SWEDISH},
        {"English also hidden", {"S02", NO_CLICK, OK, D_HIDDEN}, LANGUAGE_SWEDISH},
        {"Finnish exactly selected", {"S02", LANGUAGE_FINNISH, OK, 0}, LANGUAGE_FINNISH},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        language = LANGUAGE_SWEDISH;
        script = {c.display};
        run_subject_dialog();
        EXPECT_EQ(language, c.expected);
    }
}

// Cancel, Escape or any close but OK ends the process with status 0 and no message,
// also after a refusal.
TEST_F(SubjectDialog, AnyCloseButOkExitsSilentlyWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::vector<Display>> closes = {
        {{"S01", NO_CLICK, CANCEL}},
        {{"S01", NO_CLICK, ESCAPE}},
        {{"S01", NO_CLICK, 3}},
        {{nullptr, NO_CLICK, OK}, {"S01", NO_CLICK, CANCEL}},
        {{"S01", NO_CLICK, OK}, {"S01", NO_CLICK, ESCAPE}},
    };
    make_used("S01");
    for (const auto &c : closes) {
        script = c;
        next_display = 0;
        subject_id[0] = '\0';
        EXPECT_EXIT(
            {
                run_subject_dialog();
                fprintf(stderr, "returned\n");
                exit(1);
            },
            ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("MESSAGE")));
    }
    // Each case ran in a child process with a directory of its own: none is left.
    for (const auto &entry :
         std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(dir_prefix(), 0) == 0) {
            EXPECT_EQ(entry.path(), dir) << "left behind by a death test";
        }
    }
}

} // namespace
