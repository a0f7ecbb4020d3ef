// The EEG tables (--eeg with --out): eeg_sync.tsv, one row per recording matched (its
// counts, the clocks' offset and drift, the residuals, the photodiode's latency), and
// eeg_markers.tsv, one row per code sent while a recording ran and per marker, with their
// sidecars.
#pragma once

#include <string>
#include <vector>

#include "analyse/measures/analysed_subject.h"
#include "analyse/measures/eeg_sessions.h"
#include "analyse/output/output_file.h"

// Adds eeg_sync.tsv, eeg_markers.tsv and their sidecars in `out_dir` to `outputs`.
void write_eeg_tables(OutputSet &outputs, const std::string &out_dir,
                      const std::vector<AnalysedSubject> &subjects, const EegStudy &study);

// `value` with `digits` decimals, or n/a where it is not a number.
std::string fixed_text(double value, int digits);

// `mask` as hexadecimal bits ("0xFF00"), or "none" for 0.
std::string lines_text(unsigned mask);

// `text` for a TSV cell: a TAB, CR or LF in it (a path may hold one) becomes a space.
std::string tsv_cell(std::string text);
