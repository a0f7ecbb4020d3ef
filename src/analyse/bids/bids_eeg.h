// The BIDS-EEG part of the dataset (--eeg with --bids): for each recording matched to a
// subject, sub-<label>/eeg/sub-<label>_task-reversal[_run-<index>]_eeg.* (the data copied
// byte for byte; a BrainVision header's and marker file's names of its files rewritten,
// nothing else), the recording's sidecar, its channels, its events (every row of the
// subject's events file inside the recording, through the clocks' line) with their
// sidecar, and the subject's scans table.
#pragma once

#include <string>
#include <vector>

#include "analyse/measures/analysed_subject.h"
#include "analyse/measures/eeg_sessions.h"
#include "analyse/output/output_file.h"

// What the BIDS README says of the EEG files.
extern const char BIDS_EEG_README[];

// Adds the BIDS-EEG files of every recording in `study` to `outputs` in `bids_dir`;
// `line_frequency_hz` is the sidecars' PowerLineFrequency (NaN: n/a). Returns false (the
// reason in `error`) when a folder cannot be made or a recording's file no longer reads
// as it did.
bool write_bids_eeg(OutputSet &outputs, const std::string &bids_dir,
                    const std::vector<AnalysedSubject> &subjects, const EegStudy &study,
                    double line_frequency_hz, std::string &error);

// The BIDS channel type of a signal called `name`: EEG, or EOG, ECG, EMG where its name
// holds that word (EKG: ECG; HEOG and VEOG: EOG), in any case.
const char *channel_type(const std::string &name);

// A key of BrainVision's [Common Infos] whose value a copy replaces.
struct RenamedKey {
    std::string key;   // in lower case: "datafile", "markerfile"
    std::string shown; // as a message names it: "DataFile"
    std::string value; // the new value
    bool required;     // the file must have the key
};

// Copies the BrainVision text file `source` (a .vhdr or .vmrk) to `out` with the value of
// the first line of each of `values` in [Common Infos] replaced; every other byte, line
// ends and codepage included, as it is. Returns "" or the reason: the file cannot be
// read, or a required key is not there (the file changed since it was read).
std::string copy_renamed(const std::string &source, const std::vector<RenamedKey> &values,
                         OutputFile &out);
