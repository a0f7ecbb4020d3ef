// Writes the mixed EEG study (eeg_scenarios.h) into a folder, for bids_mne_check.py.
// Usage: eeg_study_make DIR
#include <cstdio>

#include "eeg_scenarios.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fputs("usage: eeg_study_make DIR\n", stderr);
        return 2;
    }
    for (const eeg_scenarios::Made &made : eeg_scenarios::write_mixed_study(argv[1]))
        printf("%s\t%s\n", made.subject.c_str(), made.truth.header.c_str());
    return 0;
}
