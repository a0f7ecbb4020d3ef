// The analysis tables: trials.tsv, phases.tsv and subjects.tsv with their JSON sidecars,
// one row per trial, per phase reached and per subject.
#pragma once

#include <string>
#include <vector>

#include "analyse/measures/analysed_subject.h"
#include "analyse/output/output_file.h"

// Adds the three tables and their sidecars in `out_dir` to `outputs`.
void write_tables(OutputSet &outputs, const std::string &out_dir,
                  const std::vector<AnalysedSubject> &subjects);
