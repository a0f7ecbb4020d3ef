// The analysis outputs: trials.tsv, phases.tsv and subjects.tsv with their sidecars,
// and the BIDS behavioural dataset.
#pragma once

#include <string>
#include <vector>

#include "analyse/measures.h"
#include "analyse/output_file.h"
#include "analyse/subject_data.h"

// A subject that passed every check, with its measures and its BIDS label.
struct AnalysedSubject {
    Subject subject;
    SubjectMeasures measures;
    std::string bids_label; // letters and digits of the identifier
};

// Adds the three tables and their sidecars in `out_dir` to `outputs`.
void write_tables(OutputSet &outputs, const std::string &out_dir,
                  const std::vector<AnalysedSubject> &subjects);

// The BIDS label of identifier `id`: its ASCII letters and digits, in order.
std::string bids_label(const std::string &id);

// Adds the BIDS dataset in `bids_dir` to `outputs` (its sub-<label>/beh folders made on
// the way). Returns false (the reason in `error`) when a folder cannot be made.
bool write_bids(OutputSet &outputs, const std::string &bids_dir,
                const std::vector<AnalysedSubject> &subjects, std::string &error);
