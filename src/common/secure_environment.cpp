// The environment made safe for a program holding file capabilities (see
// secure_environment.h). Called first thing in main.
#include "common/secure_environment.h"

#include <sys/auxv.h>

#include <cstdlib>
#include <string>

// name               what it would load
const char *const CODE_NAMING_VARIABLES[] = {
    "ALLEGRO_MODULES",  // Allegro's driver modules (modules.lst and the .so it names)
    "ALSA_CONFIG_PATH", // ALSA's configuration, which may name plugin libraries
    "ALSA_CONFIG_DIR",  // the folder of ALSA's configuration
    "ALSA_PLUGIN_DIR",  // ALSA's plugin libraries
    "LADSPA_PATH",      // LADSPA plugins for ALSA's ladspa plugin
    "XLOCALEDIR",       // libX11's locale modules
    "XDG_CONFIG_HOME",  // per-user configuration (ALSA's alsa/asoundrc)
    nullptr,
};

void secure_the_environment(bool secure) {
    if (!secure)
        return;
    for (const char *const *name = CODE_NAMING_VARIABLES; *name != nullptr; ++name)
        unsetenv(*name);
    const char *home = getenv("HOME");
    if (home != nullptr && *home != '\0' && getenv("XAUTHORITY") == nullptr)
        setenv("XAUTHORITY", (std::string(home) + "/.Xauthority").c_str(), 1);
    setenv("HOME", "/", 1);
}

bool started_in_secure_execution() {
    return getauxval(AT_SECURE) != 0;
}
