// In secure-execution mode every variable through which a library would load a user's
// code is removed and HOME points at the root folder, the X authority file staying where
// HOME named it; an ordinary start leaves the environment alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/secure_environment.h"

namespace {

std::string value_of(const char *name) {
    const char *value = getenv(name);
    return value == nullptr ? "<unset>" : value;
}

class SecureEnvironment : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *const *name = CODE_NAMING_VARIABLES; *name != nullptr; ++name)
            setenv(*name, "/home/someone/code", 1);
        setenv("HOME", "/home/someone", 1);
        unsetenv("XAUTHORITY");
        setenv("DISPLAY", ":5", 1);
    }
};

TEST_F(SecureEnvironment, PrivilegedStartRemovesWhatWouldLoadAUsersCode) {
    secure_the_environment(true);

    for (const char *name : {"ALLEGRO_MODULES", "ALSA_CONFIG_PATH", "ALSA_CONFIG_DIR",
                             "ALSA_PLUGIN_DIR", "LADSPA_PATH", "XLOCALEDIR", "XDG_CONFIG_HOME"})
        EXPECT_EQ(value_of(name), "<unset>") << name;
    EXPECT_EQ(value_of("HOME"), "/");
    EXPECT_EQ(value_of("XAUTHORITY"), "/home/someone/.Xauthority");
    EXPECT_EQ(value_of("DISPLAY"), ":5");
}

TEST_F(SecureEnvironment, AnXAuthorityAlreadyNamedIsKept) {
    setenv("XAUTHORITY", "/run/user/1000/gdm/Xauthority", 1);
    secure_the_environment(true);
    EXPECT_EQ(value_of("XAUTHORITY"), "/run/user/1000/gdm/Xauthority");
}

TEST_F(SecureEnvironment, OrdinaryStartLeavesTheEnvironmentAlone) {
    secure_the_environment(false);
    EXPECT_EQ(value_of("ALLEGRO_MODULES"), "/home/someone/code");
    EXPECT_EQ(value_of("HOME"), "/home/someone");
    EXPECT_EQ(value_of("XAUTHORITY"), "<unset>");
}

} // namespace
