// Where the pilot and the probe find the program and its pictures and sounds: what the
// command line names, else what lies at hand in a folder (a study folder holds both),
// else what the Debian package installed.
#pragma once

#include <optional>
#include <string>

namespace xdrive {

// The eight files the program loads from its working directory.
extern const char *const ASSET_FILES[8];

// Where the Debian package installs the program (/usr/bin/torvex) and the pictures,
// sounds and example configurations (/usr/share/torvex).
extern const char INSTALLED_PROGRAM[];
extern const char INSTALLED_SHARE[];

// The program to run, as an absolute path: `given` when it is not empty (relative to
// the current directory); else `dir`/torvex when that is an executable file; else
// `installed` when that is. Returns nothing, and says in `error` where it looked,
// when none of them is there and executable.
std::optional<std::string> locate_program(const std::string &given, const std::string &dir,
                                          const std::string &installed, std::string *error);

// The folder holding the eight ASSET_FILES, as an absolute path: `given` when it is not
// empty; else `dir` when it holds all eight; else `installed` when that does. Returns
// nothing, and names the first missing file in `error`, when the folder chosen lacks
// one or none holds them all.
std::optional<std::string> locate_assets(const std::string &given, const std::string &dir,
                                         const std::string &installed, std::string *error);

// The files missing from `dir` among ASSET_FILES, in their order, joined with ", ";
// empty when it holds them all.
std::string missing_assets(const std::string &dir);

} // namespace xdrive
