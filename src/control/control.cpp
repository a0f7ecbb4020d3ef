// Start-up: the program from its first library call to the open screen with every
// asset in memory. The end sequence is with the run's frames (run_frames.cpp).
// Start reading at start_up().
#include "control/control.h"

#include <allegro.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/alsa_errors.h"
#include "common/assets.h"
#include "common/clock.h"
#include "common/experiment_state.h"
#include "common/fatal_stop.h"
#include "common/trigger_port.h"
#include "design/config_file.h"
#include "recording/data_folder.h"

// Stops with `what` followed by Allegro's own explanation of the last failure. Without
// a system driver (no display) the text goes to stdout as it is, so it gets a line end
// of its own; a message box adds one itself.
[[noreturn]] static void fatal_stop_with_library_error(const char *what) {
    char text[ALLEGRO_ERROR_SIZE + 128];
    const char *reason =
        allegro_error[0] != '\0' ? allegro_error : "no system driver (no display?)";
    snprintf(text, sizeof text, "%s: %s%s", what, reason, system_driver == nullptr ? "\n" : "");
    fatal_stop(text);
}

void assign_stimulus_roles() {
    bool taken[STIMULUS_COUNT] = {};
    for (int slot = 0; slot < STIMULUS_COUNT; ++slot) {
        int r;
        do {
            r = rand() % STIMULUS_COUNT;
        } while (taken[r]);
        stimulus_roles.slot[slot] = r;
        taken[r] = true;
    }
}

// True when `datafile` holds at least four objects and objects 0, 1 and 3 are fonts:
// everything the program takes from it.
bool datafile_has_fonts(const DATAFILE *datafile) {
    int count = 0;
    while (count < 4 && datafile[count].type != DAT_END)
        ++count;
    if (count < 4)
        return false;
    for (int object : {DIALOG_FONT_OBJECT, LATIN_FONT_OBJECT, CYRILLIC_FONT_OBJECT}) {
        if (datafile[object].type != DAT_FONT || datafile[object].dat == nullptr)
            return false;
    }
    return true;
}

// The keyboard, the timer and the 1 ms tick: without the timer every response window
// would stay open until a key and every response time would read 0, so each failure
// stops the program.
static void install_input_and_clock() {
    if (install_keyboard() != 0)
        fatal_stop("Can't install the keyboard");
    if (install_timer() != 0)
        fatal_stop("Can't install the timer");
    install_mouse();
    mark_clock_origin();
    LOCK_VARIABLE(ms_ticks);
    LOCK_FUNCTION(tick_handler);
    if (install_int(tick_handler, 1) != 0)
        fatal_stop("Can't install the millisecond clock");
}

// Opens torvex.cfg in the working directory. Where it cannot be, the box keeps the
// program's words and standard error says where it looked: torvex is started in a study
// folder, which torvex-new-study makes.
static FILE *open_configuration() {
    FILE *file = fopen("torvex.cfg", "r");
    if (file != nullptr)
        return file;
    const int error = errno;
    char here[PATH_MAX];
    const char *folder = getcwd(here, sizeof here) != nullptr ? here : "(a folder since removed)";
    if (error == ENOENT)
        fprintf(stderr,
                "torvex: there is no torvex.cfg in %s, the folder torvex was started in. torvex "
                "runs in a study folder, which holds torvex.cfg, the pictures and the sounds: "
                "start it there (cd STUDY && torvex), or make one with torvex-new-study STUDY\n",
                folder);
    else
        fprintf(stderr, "torvex: %s/torvex.cfg cannot be opened: %s\n", folder, strerror(error));
    fatal_stop(CONFIG_FILE_MISSING);
}

// The whole of torvex.cfg, the five keys and the Trigger lines; the trigger port is
// opened and checked here, before registration, so that no subject is registered on a
// broken setup.
static void read_configuration() {
    FILE *file = open_configuration();
    load_config(file);
    fclose(file);
    const std::string port_problem =
        open_trigger_port(trigger_settings.port, trigger_settings.pulse_ms);
    if (!port_problem.empty())
        fatal_stop(port_problem.c_str());
}

// The data folder, made where it is missing and written to once, likewise before
// registration: a folder the run could not write would otherwise show only once the
// subject is registered, as the data file that cannot be created.
static void check_data_folder() {
    const std::string problem = data_folder_problem(DATA_FOLDER);
    if (!problem.empty())
        fatal_stop(problem.c_str());
}

// Loads S1.pcx .. S6.pcx in order with their palettes; the first failure stops the
// program naming that picture, and the pictures after it are not tried.
static void load_pictures() {
    for (int k = 0; k < STIMULUS_COUNT; ++k) {
        char name[16];
        snprintf(name, sizeof name, "S%d.pcx", k + 1);
        assets.pictures[k] = load_pcx(name, assets.palettes[k]);
        if (assets.pictures[k] == nullptr) {
            char text[32];
            snprintf(text, sizeof text, "Can't load %s", name);
            fatal_stop(text);
        }
    }
}

static void load_sounds() {
    assets.reward_sample = load_sample("reward.wav");
    if (assets.reward_sample == nullptr)
        fatal_stop("Can't load reward.wav");
    assets.punish_sample = load_sample("punish.wav");
    if (assets.punish_sample == nullptr)
        fatal_stop("Can't load punish.wav");
}

void start_up() {
    set_uformat(U_ASCII);
    // Without a usable system driver (no display) every later library call would
    // crash, so this one failure is checked.
    if (allegro_init() != 0)
        fatal_stop_with_library_error("Can't initialise Allegro");
    install_input_and_clock();

    read_configuration();
    check_data_folder();

    assets.datafile = load_datafile("#");
    if (assets.datafile == nullptr || !datafile_has_fonts(assets.datafile))
        fatal_stop("Error loading datafile");
    load_pictures();

    srand(time(nullptr));
    assign_stimulus_roles();

    quiet_missing_sound_card_errors();
    install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr);
    load_sounds();

    if (set_gfx_mode(GFX_AUTODETECT, 800, 600, 0, 0) != 0)
        fatal_stop_with_library_error("Can't set graphics mode 800 x 600");
    set_palette(desktop_palette);
    assets.buffer = create_bitmap(SCREEN_W, SCREEN_H);
    if (assets.buffer == nullptr)
        fatal_stop("Can't create the screen buffer");
    font = static_cast<FONT *>(assets.datafile[DIALOG_FONT_OBJECT].dat);
}
