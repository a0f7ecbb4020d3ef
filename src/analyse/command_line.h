// What torvex-analyse's two command lines share: an option's value read as a value, so
// that another option in its place is never taken for a folder, a file or a number.
#pragma once

#include <string>

// Takes the argument after the option argv[i] into `value` and moves i on to it.
// Returns the empty text, or what is wrong, saying what the option `needs` ("a
// folder"): none was given ("--out needs a folder"), or an option stands in its place
// ("--out needs a folder, not --seed (...)"); a name that starts with a dash is written
// ./-name.
std::string option_value(int argc, char **argv, int &i, const char *needs, std::string &value);

// Takes the argument after the option argv[i] as a whole decimal number from `lowest` to
// `highest` into `value` and moves i on to it. Returns the empty text, or what is wrong
// after what the option needs: "--seed needs a whole number of 0 or more: 2x is not a
// whole number" (none given, an option in its place, too small, too large).
std::string option_number(int argc, char **argv, int &i, const char *needs,
                          unsigned long long lowest, unsigned long long highest,
                          unsigned long long &value);
