// The BIDS behavioural dataset of the analysed subjects: each subject under the label
// made of its identifier's letters and digits, with its trials and its events file.
#pragma once

#include <string>
#include <vector>

#include "analyse/measures/analysed_subject.h"
#include "analyse/output/output_file.h"

// The BIDS label of identifier `id`: its ASCII letters and digits, in order.
std::string bids_label(const std::string &id);

// Adds the BIDS dataset in `bids_dir` to `outputs` (its sub-<label>/beh folders made on
// the way). Returns false (the reason in `error`) when a folder cannot be made.
bool write_bids(OutputSet &outputs, const std::string &bids_dir,
                const std::vector<AnalysedSubject> &subjects, std::string &error);
