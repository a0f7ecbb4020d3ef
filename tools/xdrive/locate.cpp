// Finding the program and its assets for the pilot and the probe (see locate.h).
#include "xdrive/locate.h"

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace xdrive {

// Both paths come from the TORVEX_INSTALLED_PROGRAM and TORVEX_INSTALLED_SHARE macros, which must
// be defined when this file is compiled.
const char INSTALLED_PROGRAM[] = TORVEX_INSTALLED_PROGRAM;
const char INSTALLED_SHARE[] = TORVEX_INSTALLED_SHARE;

// missing_assets checks the files in this order, so its list of missing files follows the same
// order.
const char *const ASSET_FILES[8] = {"S1.pcx", "S2.pcx", "S3.pcx",     "S4.pcx",
                                    "S5.pcx", "S6.pcx", "reward.wav", "punish.wav"};

// `path` made absolute against the current directory, `..` and `.` resolved.
static std::string absolute_path(const std::string &path) {
    std::error_code error;
    const fs::path made = fs::weakly_canonical(fs::absolute(path), error);
    // When the path cannot be resolved, it is returned as given instead of making the lookup fail.
    return error ? path : made.string();
}

// True for a regular file (or a link to one) the caller may execute.
static bool executable_file(const std::string &path) {
    std::error_code error;
    // is_regular_file follows symbolic links. The error_code overload turns a failed lookup into a
    // plain false instead of an exception.
    return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> locate_program(const std::string &given, const std::string &dir,
                                          const std::string &installed, std::string *error) {
    // A given program is never replaced by the fallbacks; if it is not executable, the lookup
    // fails. Every failure writes `error` without a null check, so callers must pass one.
    if (!given.empty()) {
        if (executable_file(given))
            return absolute_path(given);
        *error = given + " is not an executable file";
        return std::nullopt;
    }
    const std::string at_hand = (fs::path(dir) / "torvex").string();
    if (executable_file(at_hand))
        return absolute_path(at_hand);
    // The installed path is returned as it stands, not made absolute.
    if (executable_file(installed))
        return installed;
    *error = "no program: neither " + at_hand + " nor " + installed +
             " is an executable file (give one with --program)";
    return std::nullopt;
}

std::string missing_assets(const std::string &dir) {
    std::string missing;
    for (const char *name : ASSET_FILES) {
        std::error_code error;
        // A file that cannot be examined counts as missing. A folder lacking S2.pcx and punish.wav
        // gives "S2.pcx, punish.wav".
        if (!fs::is_regular_file(fs::path(dir) / name, error))
            missing += (missing.empty() ? "" : ", ") + std::string(name);
    }
    return missing;
}

std::optional<std::string> locate_assets(const std::string &given, const std::string &dir,
                                         const std::string &installed, std::string *error) {
    if (!given.empty()) {
        const std::string missing = missing_assets(given);
        if (missing.empty())
            return absolute_path(given);
        *error = given + " lacks " + missing;
        return std::nullopt;
    }
    const std::string missing_here = missing_assets(dir);
    if (missing_here.empty())
        return absolute_path(dir);
    // installed is checked only when dir lacks a file, and it is returned unchanged.
    if (missing_assets(installed).empty())
        return installed;
    *error = "no pictures and sounds: " + dir + " lacks " + missing_here + ", and " + installed +
             " does not hold them all (give a folder with --assets)";
    return std::nullopt;
}

} // namespace xdrive
