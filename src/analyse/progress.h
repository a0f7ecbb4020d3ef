// How far a long step of torvex-analyse has come (reading many files, fitting many
// subjects, a recovery), shown on standard error so that a long run shows it is alive.
#pragma once

#include <cstddef>

// More items than this (a screenful of lines) and a step shows its progress.
constexpr size_t PROGRESS_ABOVE = 24;

// True when a step of `total` items shows its progress.
bool shows_progress(size_t total);

// Says "torvex-analyse: <verb> <done> of <total> <noun>" on standard error where
// `total` is above PROGRESS_ABOVE: in place on a terminal (each hundredth and the last),
// otherwise a line each tenth. Call with done 1, 2 ... total, from one thread at a time.
void show_progress(const char *verb, const char *noun, size_t done, size_t total);
