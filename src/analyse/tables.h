// The analysis outputs: trials.tsv, phases.tsv and subjects.tsv with their sidecars,
// and the BIDS behavioural dataset.
#pragma once

#include <string>
#include <vector>

#include "analyse/analysed_subject.h"
#include "analyse/output_file.h"

// Adds the three tables and their sidecars in `out_dir` to `outputs`.
void write_tables(OutputSet &outputs, const std::string &out_dir,
                  const std::vector<AnalysedSubject> &subjects);

// The BIDS label of identifier `id`: its ASCII letters and digits, in order.
std::string bids_label(const std::string &id);

// Adds the BIDS dataset in `bids_dir` to `outputs` (its sub-<label>/beh folders made on
// the way). Returns false (the reason in `error`) when a folder cannot be made.
bool write_bids(OutputSet &outputs, const std::string &bids_dir,
                const std::vector<AnalysedSubject> &subjects, std::string &error);
