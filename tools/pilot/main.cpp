// pilot: a simulated participant. Starts the real program in a working directory (on a
// private Xvfb or a given display), registers through the dialog with pointer and key
// events, answers every screen, responds to each picture like a learner, and at the end
// reports on the session and checks the summary against the trial data file.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "learner.h"
#include "pilot_options.h"
#include "session_report.h"
#include "trial_data.h"
#include "xdrive/locate.h"
#include "xdrive/screens.h"
#include "xdrive/xdrive.h"

namespace fs = std::filesystem;
using namespace pilot;
using xdrive::DialogLayout;
using xdrive::FrameInfo;
using xdrive::FrameKind;
using xdrive::IndexedImage;
using xdrive::PictureMatcher;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Refused command lines and sessions that cannot run end the pilot with this status.
constexpr int EXIT_CANNOT_RUN = 2;

// How long a key is held: longer than the program's input polling needs.
constexpr milliseconds KEY_HOLD{60};
// A screen that waits for the space bar and is still shown this long after a press
// gets another press.
constexpr milliseconds SPACE_RETRY{600};
// How often the window is read back.
constexpr milliseconds POLL{5};

const char *const LANGUAGE_NAMES[] = {"English", "Italian", "Russian",
                                      "Swedish", "Finnish", "Afrikaans"};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The program, run in its working directory with a stand-in xmessage first on PATH
// that records each message box text (one per line) and answers OK at once.
class ProgramRun {
  public:
    ProgramRun(const PilotOptions &options, const std::string &display) {
        char pattern[] = "/tmp/torvex-pilot-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error("cannot make a temporary directory");
        helper_dir_ = pattern;
        messages_path_ = helper_dir_ + "/messages";
        log_path_ = helper_dir_ + "/output";
        errors_path_ = helper_dir_ + "/errors";
        const std::string stand_in = helper_dir_ + "/xmessage";
        std::ofstream(stand_in)
            << "#!/bin/sh\n"
               "# Records the message box text (the last argument); answers OK.\n"
               "for last in \"$@\"; do :; done\n"
               "printf '%s\\000' \"$last\" >> '"
            << messages_path_ << "'\nexit 101\n";
        fs::permissions(stand_in, fs::perms::owner_all);

        const std::string path =
            helper_dir_ + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
        started_ = Clock::now();
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("cannot fork");
        if (pid_ == 0) {
            setpgid(0, 0);
            const int null_in = open("/dev/null", O_RDONLY);
            dup2(null_in, 0);
            // the program's own output (messages without a display) goes to a log the
            // pilot shows when the session fails; what it says on standard error is
            // passed on in the report
            const int log = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int errors = open(errors_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(log, 1);
            dup2(errors, 2);
            if (chdir(options.work_dir.c_str()) != 0)
                _exit(127);
            setenv("DISPLAY", display.c_str(), 1);
            setenv("PATH", path.c_str(), 1);
            execl(options.program.c_str(), options.program.c_str(), static_cast<char *>(nullptr));
            perror(("pilot: cannot run " + options.program).c_str());
            _exit(127);
        }
        setpgid(pid_, pid_);
    }

    ~ProgramRun() {
        if (running()) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(helper_dir_, ignored);
    }

    bool running() {
        if (ended_)
            return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            status_ = status;
            length_s_ = seconds_since(started_);
        }
        return !ended_;
    }

    void kill_now() {
        if (running()) {
            kill(-pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            ended_ = true;
            status_ = status;
            length_s_ = seconds_since(started_);
        }
    }

    double length_s() const { return length_s_; }
    int raw_status() const { return status_; }

    // What the program wrote to its standard output.
    std::string output() const { return read_whole_file(log_path_).value_or(""); }

    // The lines the program wrote to its standard error (a line rewritten in place on a
    // terminal, ended by a carriage return, counts as a line of its own).
    std::vector<std::string> error_lines() const {
        std::vector<std::string> lines;
        std::string line;
        for (char c : read_whole_file(errors_path_).value_or("")) {
            if (c != '\n' && c != '\r') {
                line += c;
                continue;
            }
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        }
        if (!line.empty())
            lines.push_back(line);
        return lines;
    }

    std::vector<std::string> messages() const {
        // each text ends in a NUL; shown without the line ends at its end
        std::vector<std::string> texts;
        std::ifstream in(messages_path_, std::ios::binary);
        for (std::string text; std::getline(in, text, '\0');) {
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            texts.push_back(text);
        }
        return texts;
    }

  private:
    std::string helper_dir_, messages_path_, log_path_, errors_path_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    double length_s_ = 0;
    Clock::time_point started_;
};

// The first identifier "pilot1", "pilot2", ... whose trial data file does not exist.
std::string first_free_subject(const std::string &work_dir) {
    for (int n = 1;; ++n) {
        const std::string id = "pilot" + std::to_string(n);
        if (!fs::exists(fs::path(work_dir) / "data" / (id + "data.txt")))
            return id;
    }
}

std::optional<std::vector<IndexedImage>> load_pictures(const std::string &work_dir) {
    std::vector<IndexedImage> pictures;
    for (int k = 1; k <= PICTURE_COUNT; ++k) {
        std::string error;
        auto image = xdrive::load_pcx_file(work_dir + "/S" + std::to_string(k) + ".pcx", &error);
        if (!image) {
            fprintf(stderr, "pilot: S%d.pcx: %s\n", k, error.c_str());
            return std::nullopt;
        }
        pictures.push_back(std::move(*image));
    }
    return pictures;
}

// The newest record as the session's progress on stderr: the phase and the trial in it.
// On a terminal one line, rewritten for every trial; otherwise one line a trial.
void show_progress(const TrialRow &row, int trial_over_run, int phase_count) {
    static const bool terminal = isatty(STDERR_FILENO) == 1;
    fprintf(stderr, "%sphase %d of %d (%s), trial %d: S%d %s, %s (%d trial%s in all)%s",
            terminal ? "\r\033[K" : "", row.phase_index() + 1, phase_count, row.label.c_str(),
            row.trial, row.stimulus + 1, row.responded ? "pressed" : "withheld",
            row.correct() ? "correct" : "wrong", trial_over_run, trial_over_run == 1 ? "" : "s",
            terminal ? "" : "\n");
    fflush(stderr);
}

// Ends the rewritten progress line, so that what follows starts on a line of its own.
void end_progress(const PilotOptions &options, int trials) {
    if (options.progress && trials > 0 && isatty(STDERR_FILENO) == 1)
        fputc('\n', stderr);
}

// What a run of frames of one kind is to the participant.
enum class Episode {
    none,
    feedback,      // text right after a picture
    answer_screen, // text at any other time: an instruction or wait screen
};

// Drives one session: reads the window, recognises each screen and acts on it.
class Participant {
  public:
    Participant(const PilotOptions &options, const std::string &subject, int phase_count,
                Display *dpy, std::vector<IndexedImage> pictures)
        : options_(options), subject_(subject), phase_count_(phase_count), input_(dpy),
          screen_(dpy), pictures_(std::move(pictures)), learner_(options.learner),
          rng_(options.seed), data_path_(options.work_dir + "/data/" + subject + "data.txt") {}

    // Runs until the program ends or the deadline passes. Returns an empty text, or why
    // the session could not go on.
    std::string run(ProgramRun &program, Clock::time_point deadline);

    int pictures_seen() const { return trials_seen_; }
    int pictures_mismatched() const { return mismatched_; }
    const std::vector<std::string> &scripted_events() const { return events_; }

  private:
    std::string on_frame(const xdrive::Image &image, const FrameInfo &info,
                         const xdrive::WindowInfo &window);
    void register_subject(const xdrive::WindowInfo &window);
    void on_picture_onset(int picture, const xdrive::Image &image);
    void on_text(const xdrive::Image &image, bool new_episode);
    void press_planned_response(bool picture_on);
    void manage_f6_hold(FrameKind kind, bool new_episode);
    void learn_from_new_records();
    void save_shot(const std::string &name, const xdrive::Image &image);
    void release_keys();

    const PilotOptions &options_;
    std::string subject_;
    int phase_count_;
    xdrive::Input input_;
    xdrive::Screen screen_;
    xdrive::Image image_; // the latest grab, reused
    std::vector<IndexedImage> pictures_;
    std::unique_ptr<PictureMatcher> matcher_;
    Learner learner_;
    std::mt19937_64 rng_;
    std::string data_path_;

    // registration
    bool registered_ = false;
    std::optional<Clock::time_point> dialog_since_;
    std::optional<Clock::time_point> registered_at_;
    // what is on the screen
    FrameKind kind_ = FrameKind::missing;
    Episode episode_ = Episode::none;
    bool feedback_pending_ = false; // a picture was shown and its feedback not yet
    // trials
    int trials_seen_ = 0;
    std::optional<Clock::time_point> press_at_;        // the response planned for this picture
    std::optional<Clock::time_point> space_tapped_at_; // on the current answer screen
    // F6 held at a trial start
    bool f6_held_ = false, f6_skip_done_ = false;
    // checks against the data file
    std::map<int, int> shown_picture_; // trial over the run (from 1) -> picture recognised
    size_t records_learned_ = 0;
    int mismatched_ = 0;
    std::map<std::string, bool> shots_taken_;
    std::vector<std::string> events_; // scripted key presses done, for the report
};

void Participant::save_shot(const std::string &name, const xdrive::Image &image) {
    if (options_.screenshot_dir.empty() || shots_taken_[name] || image.empty())
        return;
    shots_taken_[name] = true;
    std::error_code ignored;
    fs::create_directories(options_.screenshot_dir, ignored);
    const std::string path = options_.screenshot_dir + "/" + subject_ + "_" + name + ".png";
    if (!image.save_png(path))
        fprintf(stderr, "pilot: cannot write %s\n", path.c_str());
}

// Types the identifier into the field, marks the language and confirms with OK, each
// by pointer and keys as an experimenter would.
void Participant::register_subject(const xdrive::WindowInfo &w) {
    const DialogLayout d = xdrive::dialog_layout(w.width, w.height);
    const auto pause = [](int ms) { std::this_thread::sleep_for(milliseconds(ms)); };
    input_.move_pointer(w.x + d.field_x, w.y + d.field_y);
    pause(100);
    input_.click(w.x + d.field_x, w.y + d.field_y);
    pause(100);
    input_.type(subject_);
    pause(100);
    if (options_.language != 0) {
        input_.click(w.x + d.language_x(options_.language), w.y + d.language_y(options_.language));
        pause(300);
    }
    screen_.grab(w, image_);
    save_shot("dialog", image_);
    input_.move_pointer(w.x + d.ok_x, w.y + d.ok_y);
    pause(100);
    input_.click(w.x + d.ok_x, w.y + d.ok_y);
    registered_ = true;
    registered_at_ = Clock::now();
    if (options_.verbose)
        fprintf(stderr, "pilot: registered %s (%s)\n", subject_.c_str(),
                LANGUAGE_NAMES[options_.language]);
}

// Learns from every record written since the last look, and checks that each record's
// picture is the one recognised on the screen for that trial.
void Participant::learn_from_new_records() {
    const TrialFile file = read_trial_file(data_path_);
    for (; records_learned_ < file.rows.size(); ++records_learned_) {
        const TrialRow &row = file.rows[records_learned_];
        learner_.learn(row.stimulus, row.responded == 1, row.correct());
        const int trial = static_cast<int>(records_learned_) + 1;
        const auto shown = shown_picture_.find(trial);
        if (shown != shown_picture_.end() && shown->second != row.stimulus)
            ++mismatched_;
        if (options_.progress)
            show_progress(row, trial, phase_count_);
        if (options_.verbose)
            fprintf(stderr, "pilot: trial %d (%s %d): S%d, %s, %s, RT %d ms\n", trial,
                    row.label.c_str(), row.trial, row.stimulus + 1,
                    row.responded ? "pressed" : "withheld", row.eval.c_str(), row.response_time_ms);
    }
}

// A picture has come into view: decide whether to press and when.
void Participant::on_picture_onset(int picture, const xdrive::Image &image) {
    const Clock::time_point onset = Clock::now();
    ++trials_seen_;
    feedback_pending_ = true;
    shown_picture_[trials_seen_] = picture;
    save_shot("picture", image);
    learn_from_new_records();
    press_at_.reset();

    if (options_.f6_abort_trial == trials_seen_) {
        if (options_.verbose)
            fprintf(stderr, "pilot: F6 in the response window of trial %d\n", trials_seen_);
        input_.tap(XK_F6, KEY_HOLD);
        events_.push_back("F6 pressed while trial " + std::to_string(trials_seen_) + " was shown");
        return;
    }
    bool press = false;
    switch (options_.policy) {
    case ResponsePolicy::always_respond:
        press = true;
        break;
    case ResponsePolicy::never_respond:
        press = false;
        break;
    case ResponsePolicy::learner:
        press = learner_.choose(picture, rng_);
        break;
    }
    if (press)
        press_at_ = onset + milliseconds(draw_response_time(options_.response_time, rng_));
}

// Presses the space bar once the planned response time has come, if the picture is
// still there; a response planned for after the picture has gone is dropped.
void Participant::press_planned_response(bool picture_on) {
    if (!press_at_ || Clock::now() < *press_at_)
        return;
    if (picture_on)
        input_.tap(XK_space, KEY_HOLD);
    press_at_.reset();
}

// White text on black: the feedback when a picture came before it, otherwise an
// instruction or wait screen, answered with the space bar (again if it stays).
void Participant::on_text(const xdrive::Image &image, bool new_episode) {
    if (new_episode) {
        space_tapped_at_.reset();
        episode_ = feedback_pending_ ? Episode::feedback : Episode::answer_screen;
        feedback_pending_ = false;
        save_shot(episode_ == Episode::feedback ? "feedback" : "instruction", image);
    }
    if (episode_ != Episode::answer_screen)
        return;
    if (space_tapped_at_ && Clock::now() - *space_tapped_at_ < SPACE_RETRY)
        return;
    // F6 held at the start of the first trial after this screen must be down before
    // the space bar lets the program go on
    if (!f6_skip_done_ && options_.f6_skip_trial == trials_seen_ + 1 && !f6_held_) {
        input_.press(XK_F6);
        f6_held_ = true;
        f6_skip_done_ = true;
        events_.push_back("F6 held at the start of trial " + std::to_string(trials_seen_ + 1));
    }
    input_.tap(XK_space, KEY_HOLD);
    space_tapped_at_ = Clock::now();
}

// F6 held at the start of trial N: pressed in the blank after trial N - 1's feedback
// (or, for the first trial after a screen, before its space bar), released when the
// program shows its next screen.
void Participant::manage_f6_hold(FrameKind kind, bool new_episode) {
    const bool blank =
        kind == FrameKind::black || kind == FrameKind::other || kind == FrameKind::missing;
    if (f6_held_ && new_episode && !blank) {
        input_.release(XK_F6);
        f6_held_ = false;
        if (options_.verbose)
            fprintf(stderr, "pilot: F6 released at a %s screen\n", xdrive::frame_kind_name(kind));
        return;
    }
    if (!f6_skip_done_ && options_.f6_skip_trial > 1 &&
        options_.f6_skip_trial == trials_seen_ + 1 && kind == FrameKind::black &&
        episode_ == Episode::feedback) {
        if (options_.verbose)
            fprintf(stderr, "pilot: F6 held for the start of trial %d\n", options_.f6_skip_trial);
        input_.press(XK_F6);
        f6_held_ = true;
        f6_skip_done_ = true;
        events_.push_back("F6 held at the start of trial " + std::to_string(trials_seen_ + 1));
    }
}

void Participant::release_keys() {
    if (f6_held_) {
        input_.release(XK_F6);
        f6_held_ = false;
    }
}

std::string Participant::on_frame(const xdrive::Image &image, const FrameInfo &info,
                                  const xdrive::WindowInfo &window) {
    const bool new_episode = info.kind != kind_;
    kind_ = info.kind;

    switch (info.kind) {
    case FrameKind::dialog:
        if (registered_) {
            if (Clock::now() - *registered_at_ > milliseconds(3000))
                return "the dialog is still shown after registering " + subject_;
            break;
        }
        if (!dialog_since_)
            dialog_since_ = Clock::now();
        else if (Clock::now() - *dialog_since_ > milliseconds(400))
            register_subject(window);
        break;
    case FrameKind::light:
        if (registered_ && Clock::now() - *registered_at_ > milliseconds(1500))
            return "a message box was shown after registering " + subject_ +
                   " (identifier refused?)";
        break;
    case FrameKind::picture:
        if (new_episode)
            on_picture_onset(info.picture, image);
        break;
    case FrameKind::text:
        on_text(image, new_episode);
        break;
    case FrameKind::cross:
        save_shot("cross", image);
        break;
    default:
        break;
    }
    if (info.kind != FrameKind::text && new_episode)
        episode_ = info.kind == FrameKind::black ? episode_ : Episode::none;
    manage_f6_hold(info.kind, new_episode);
    press_planned_response(info.kind == FrameKind::picture);
    return "";
}

std::string Participant::run(ProgramRun &program, Clock::time_point deadline) {
    std::string failure;
    while (program.running()) {
        if (Clock::now() > deadline) {
            failure = "timed out";
            break;
        }
        const auto window = screen_.program_window();
        if (!window || window->width <= 0) {
            std::this_thread::sleep_for(POLL);
            continue;
        }
        if (!matcher_)
            matcher_ = std::make_unique<PictureMatcher>(pictures_, window->width, window->height);
        screen_.grab(*window, image_);
        FrameInfo info;
        if (!image_.empty() && image_.width == window->width && image_.height == window->height)
            info = xdrive::classify_frame(image_, matcher_.get());
        failure = on_frame(image_, info, *window);
        if (!failure.empty())
            break;
        auto sleep = POLL;
        if (press_at_) {
            const auto until = std::chrono::duration_cast<milliseconds>(*press_at_ - Clock::now());
            sleep = std::max(milliseconds(0), std::min(sleep, until));
        }
        std::this_thread::sleep_for(sleep);
    }
    release_keys();
    learn_from_new_records();
    return failure;
}

// The private X server, or a connection to the display given.
struct DisplayHandle {
    std::unique_ptr<xdrive::VirtualDisplay> server;
    Display *connection = nullptr;
    std::string name;
};

std::optional<DisplayHandle> open_display(const std::string &wanted) {
    DisplayHandle handle;
    if (wanted.empty()) {
        handle.server = std::make_unique<xdrive::VirtualDisplay>(800, 600);
        handle.connection = handle.server->connection();
        handle.name = handle.server->name();
    } else {
        // the program's window may vanish between finding and reading it
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
        handle.connection = XOpenDisplay(wanted.c_str());
        if (handle.connection == nullptr) {
            fprintf(stderr, "pilot: cannot open display %s\n", wanted.c_str());
            return std::nullopt;
        }
        handle.name = wanted;
    }
    return handle;
}

std::string absolute(const std::string &path) {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(path), error);
    return error ? path : resolved.string();
}

} // namespace

int main(int argc, char **argv) {
    std::string error;
    const auto parsed = parse_pilot_options(argc, argv, &error);
    if (!parsed) {
        fprintf(stderr, "pilot: %s\n%s", error.c_str(), pilot_usage().c_str());
        return EXIT_CANNOT_RUN;
    }
    PilotOptions options = *parsed;
    if (options.help) {
        fputs(pilot_usage().c_str(), stdout);
        return 0;
    }
    options.work_dir = absolute(options.work_dir);
    const auto program = xdrive::locate_program(options.program, options.work_dir,
                                                xdrive::INSTALLED_PROGRAM, &error);
    if (!program) {
        fprintf(stderr, "pilot: %s\n", error.c_str());
        return EXIT_CANNOT_RUN;
    }
    options.program = *program;
    // The program loads its pictures and sounds from its working directory, so they
    // must be in WORKDIR itself.
    if (const std::string missing = xdrive::missing_assets(options.work_dir); !missing.empty()) {
        fprintf(stderr, "pilot: %s lacks %s (torvex-new-study makes a complete study folder)\n",
                options.work_dir.c_str(), missing.c_str());
        return EXIT_CANNOT_RUN;
    }

    const auto config_text = read_whole_file(options.work_dir + "/torvex.cfg");
    if (!config_text) {
        fprintf(stderr, "pilot: no torvex.cfg in %s\n", options.work_dir.c_str());
        return EXIT_CANNOT_RUN;
    }
    const PilotConfig config = parse_config_text(*config_text);
    auto pictures = load_pictures(options.work_dir);
    if (!pictures)
        return EXIT_CANNOT_RUN;
    const std::string subject =
        options.subject.empty() ? first_free_subject(options.work_dir) : options.subject;

    std::optional<DisplayHandle> display;
    try {
        display = open_display(options.display);
    } catch (const std::exception &e) {
        fprintf(stderr, "pilot: %s\n", e.what());
        return EXIT_CANNOT_RUN;
    }
    if (!display)
        return EXIT_CANNOT_RUN;

    std::string failure, program_output;
    SessionFacts facts;
    {
        ProgramRun program(options, display->name);
        Participant participant(options, subject, config.phase_count(), display->connection,
                                std::move(*pictures));
        failure = participant.run(program, Clock::now() + std::chrono::seconds(options.timeout_s));
        program.kill_now();
        facts.session_seconds = program.length_s();
        facts.messages = program.messages();
        facts.pictures_seen = participant.pictures_seen();
        facts.pictures_mismatched = participant.pictures_mismatched();
        facts.events = participant.scripted_events();
        facts.program_said = program.error_lines();
        program_output = program.output();
        end_progress(options, participant.pictures_seen());
    }

    facts.subject = subject;
    facts.data_path = options.work_dir + "/data/" + subject + "data.txt";
    facts.summary_path = options.work_dir + "/data/" + subject + "_sumdata.txt";
    const TrialFile data = read_trial_file(facts.data_path);
    if (const auto events = read_whole_file(options.work_dir + "/data/" + subject + "_events.tsv"))
        facts.triggers = parse_trigger_tally(*events);
    facts.stats = phase_stats(data.rows, config);
    facts.malformed_lines = data.malformed_lines;
    const auto summary = read_whole_file(facts.summary_path);
    facts.summary_found = summary.has_value();
    facts.summary_agrees =
        summary && data.readable && *summary == expected_summary(subject, data.rows, config);

    fputs(format_report(facts).c_str(), stdout);
    fflush(stdout);
    if (!failure.empty() || !data.readable) {
        fprintf(stderr, "pilot: %s\n",
                !failure.empty() ? failure.c_str()
                                 : ("no trial data file " + facts.data_path).c_str());
        if (!program_output.empty())
            fprintf(stderr, "pilot: the program's output:\n%s", program_output.c_str());
        return EXIT_CANNOT_RUN;
    }
    return facts.summary_agrees ? 0 : 1;
}
