// In secure-execution mode every variable through which a library would load a user's
// code is removed and HOME points at the root folder, the X authority file staying where
// HOME named it; an ordinary start leaves the environment alone. Whether the kernel
// started the process in secure-execution mode is read from its auxiliary vector, here
// stood in for.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/auxv.h>

#include <cstdlib>
#include <string>

#include "common/secure_environment.h"

namespace {

// The AT_SECURE entry the stand-in auxiliary vector holds; -1 for the real one.
long at_secure = -1;

} // namespace

// The auxiliary vector, its AT_SECURE entry as the test sets it; every other entry (and
// AT_SECURE itself where the test sets none) from the C library's own.
unsigned long getauxval(unsigned long type) noexcept {
    using Real = unsigned long (*)(unsigned long);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getauxval"));
    if (type == AT_SECURE && at_secure >= 0)
        return static_cast<unsigned long>(at_secure);
    return real(type);
}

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

// The kernel sets AT_SECURE to 1 for a process that gained rights at its start (file
// capabilities, set-user-ID) and to 0 otherwise; nothing else is secure-execution mode.
TEST(SecureExecution, IsWhatTheKernelsAtSecureEntrySays) {
    const struct {
        long at_secure;
        bool secure;
    } cases[] = {{0, false}, {1, true}};
    for (const auto &c : cases) {
        at_secure = c.at_secure;
        EXPECT_EQ(started_in_secure_execution(), c.secure) << "AT_SECURE " << c.at_secure;
    }
    at_secure = -1;
    EXPECT_FALSE(started_in_secure_execution()) << "the test itself runs without added rights";
}

} // namespace
