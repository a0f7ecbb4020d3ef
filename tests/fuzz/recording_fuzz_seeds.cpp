// Writes the seed corpus of the EEG recording fuzz targets: small real-shaped recordings
// from the test writer in each variant, a BrainVision one as its three files joined at
// the target's SPLIT. Usage: recording_fuzz_seeds brainvision|bdf|edf DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "eeg/recording_writer.h"

namespace {

// Reads in binary mode so a seed keeps every byte of the written file, line ends included.
std::string bytes_of(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void save(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Builds one standard channel at `rate` with six markers; the last is placed from `samples`, so it
// moves with the recording's length.
fixture::Recording small(double rate, int64_t samples) {
    fixture::Recording recording;
    recording.sampling_frequency = rate;
    recording.samples = samples;
    recording.channels = fixture::standard_channels(1);
    recording.markers = {{3, 10, 2, ""},  {20, 202, 2, ""}, {21, 0, 1, "note"},
                         {40, 41, 2, ""}, {50, 41, 2, ""},  {samples - 1, 60, 1, ""}};
    return recording;
}

} // namespace

int main(int argc, char **argv) {
    // A wrong argument count, like an unknown kind at the end, exits with 2.
    if (argc != 3)
        return 2;
    const std::string kind = argv[1], dir = argv[2];
    // BrainVision's three files are written here and then joined into one seed; the folder is
    // removed once every seed is saved.
    const std::string work = dir + "/.work";
    std::filesystem::create_directories(work);
    int n = 0;
    if (kind == "brainvision") {
        using O = fixture::BrainVisionOptions;
        // variants[0] keeps the default options, and each of the six variants gives one seed.
        O variants[6];
        variants[1].vectorized = true, variants[1].binary = O::float32;
        variants[2].ansi = true, variants[2].crlf = false, variants[2].binary = O::int32;
        variants[3].split = O::nibbles;
        variants[4].split = O::bytes, variants[4].first_line = 2;
        variants[5].data_points = false;
        for (const O &options : variants) {
            fixture::Recording recording = small(100, 64);
            // n is 5 only for the sixth variant, which turns off data_points and also gets a gap
            // at sample 32.
            if (n == 5)
                recording.gaps = {{32, 1.5}};
            fixture::write_brainvision(work + "/rec", recording, options);
            // Joins the files in the order the fuzz target cuts them (.vhdr, .vmrk, .eeg), with
            // the same four bytes as its SPLIT between them.
            save(dir + "/seed" + std::to_string(n++),
                 bytes_of(work + "/rec.vhdr") + "\xF1\xF2\xF3\xF4" + bytes_of(work + "/rec.vmrk") +
                     "\xF1\xF2\xF3\xF4" + bytes_of(work + "/rec.eeg"));
        }
    } else if (kind == "bdf") {
        fixture::BdfOptions held;
        held.held_high = 0xFF00;
        held.battery_low = {{10, 30}};
        held.cms_out_of_range = {{60, 64}};
        fixture::BdfOptions plain;
        plain.record_samples = 16;
        fixture::Recording gapped = small(32, 64);
        gapped.gaps = {{32, 0.5}};
        // BDF seeds go straight into DIR as single files; seed2 uses the default options with the
        // gapped recording.
        fixture::write_bdf(dir + "/seed0", small(32, 64), held);
        fixture::write_bdf(dir + "/seed1", small(32, 64), plain);
        fixture::write_bdf(dir + "/seed2", gapped);
    } else if (kind == "edf") {
        fixture::EdfOptions numbers;
        fixture::EdfOptions texts;
        texts.text = fixture::EdfOptions::stimulus;
        texts.record_samples = 16;
        fixture::Recording gapped = small(32, 64);
        gapped.gaps = {{32, 0.5}};
        // Same pattern as BDF: numeric annotations, stimulus text with 16-sample records, and a
        // gap.
        fixture::write_edf(dir + "/seed0", small(32, 64), numbers);
        fixture::write_edf(dir + "/seed1", small(32, 64), texts);
        fixture::write_edf(dir + "/seed2", gapped);
    } else {
        return 2;
    }
    std::filesystem::remove_all(work);
    return 0;
}
