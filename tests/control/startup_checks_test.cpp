// Start-up's checks of what it relies on: a datafile without fonts at objects 0, 1 and 3
// is refused, and a keyboard, timer or millisecond clock that cannot be installed stops
// the program with its own message. The library's start and installers are replaced
// here by stand-ins (the executable's own definitions win over liballeg's).
#include <allegro.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/control.h"
#include "support/common_stub.h"

namespace {

// Which installer fails in the current case ("" for none).
std::string failing_installer;

int installer_result(const char *name) {
    return failing_installer == name ? -1 : 0;
}

} // namespace

// allegro_init() (and install_allegro) expand to this: the library's own, always
// without hardware.
extern "C" int _install_allegro_version_check(int, int *errno_ptr, int (*atexit_ptr)(void (*)()),
                                              int version) {
    using Install = int (*)(int, int *, int (*)(void (*)()), int);
    static const auto library_install =
        reinterpret_cast<Install>(dlsym(RTLD_NEXT, "_install_allegro_version_check"));
    return library_install(SYSTEM_NONE, errno_ptr, atexit_ptr, version);
}
extern "C" int install_keyboard() {
    return installer_result("keyboard");
}
extern "C" int install_timer() {
    return installer_result("timer");
}
extern "C" int install_mouse() {
    return -1; // no mouse is no reason to stop
}
extern "C" int install_int(void (*)(), long) {
    return installer_result("int");
}

namespace {

TEST(StartUp, EachInstallerThatFailsStopsWithItsMessage) {
    const struct {
        const char *installer;
        const char *message;
    } cases[] = {
        // installer  message
        {"keyboard", "Can't install the keyboard"},
        {"timer", "Can't install the timer"},
        {"int", "Can't install the millisecond clock"},
        // with every installer working start-up goes on to the configuration file,
        // which this directory does not have
        {"", "Can't load configuration file torvex.cfg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.installer);
        failing_installer = c.installer;
        std::string stopped_with;
        try {
            start_up();
        } catch (const FatalStop &stop) {
            stopped_with = stop.what();
        }
        EXPECT_EQ(stopped_with, c.message);
        allegro_exit();
    }
}

// A datafile of the given object types, DAT_END after them; each object's data points
// at a byte of its own.
struct MadeDatafile {
    explicit MadeDatafile(const std::vector<int> &types) {
        objects.resize(types.size() + 1);
        for (size_t i = 0; i < types.size(); ++i)
            objects[i] = DATAFILE{&bytes[i % 8], types[i], 1, nullptr};
        objects.back() = DATAFILE{nullptr, DAT_END, 0, nullptr};
    }
    std::vector<DATAFILE> objects;
    char bytes[8] = {};
};

TEST(StartUp, DatafileNeedsFontsAtObjectsZeroOneAndThree) {
    const struct {
        const char *what;
        std::vector<int> types;
        bool accepted;
    } cases[] = {
        // what                     object types                                   accepted
        {"fonts at 0, 1 and 3", {DAT_FONT, DAT_FONT, DAT_DATA, DAT_FONT}, true},
        {"five objects", {DAT_FONT, DAT_FONT, DAT_FONT, DAT_FONT, DAT_DATA}, true},
        {"empty", {}, false},
        {"three fonts only", {DAT_FONT, DAT_FONT, DAT_FONT}, false},
        {"object 0 no font", {DAT_DATA, DAT_FONT, DAT_DATA, DAT_FONT}, false},
        {"object 1 a bitmap", {DAT_FONT, DAT_BITMAP, DAT_DATA, DAT_FONT}, false},
        {"object 3 no font", {DAT_FONT, DAT_FONT, DAT_FONT, DAT_DATA}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MadeDatafile datafile(c.types);
        EXPECT_EQ(datafile_has_fonts(datafile.objects.data()), c.accepted);
    }
    MadeDatafile no_data({DAT_FONT, DAT_FONT, DAT_DATA, DAT_FONT});
    no_data.objects[1].dat = nullptr;
    EXPECT_FALSE(datafile_has_fonts(no_data.objects.data()));
}

TEST(StartUp, TheBuiltDatafileIsAccepted) {
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
    DATAFILE *datafile = load_datafile(TORVEX_DATAFILE);
    ASSERT_NE(datafile, nullptr);
    EXPECT_TRUE(datafile_has_fonts(datafile));
    unload_datafile(datafile);
    allegro_exit();
}

} // namespace
