// EDFlib (Debian's libedf-dev) as a second, independent implementation of EDF+ and BDF+:
// files it writes are read by torvex's reader (signals, rate, annotations as markers, a
// Status with lines held high), and the test writer's files are read by EDFlib.
#include <edflib.h>

#include <cmath>
#include <string>
#include <vector>

#include "eeg_test_support.h"

namespace {

using Codes = std::vector<std::pair<int64_t, int>>;

// Each signal holds RATE * SECONDS = 2000 samples, and every code's sample in the test below lies
// inside them, the last at 1999.
constexpr int RATE = 500, SECONDS = 4;

// Writes a file through EDFlib: two signals (a sine, a ramp) in µV and, for BDF+, a
// Status holding `codes` for 5 samples each over lines 8-15 held high; EDF+ carries the
// codes as annotations "10", "Stimulus/S 20" ... and a comment.
void write_with_edflib(const std::string &path, bool bdf, const Codes &codes) {
    // The third signal, Status, is written only for BDF+; EDF+ carries the same codes as
    // annotations instead.
    const int signals = bdf ? 3 : 2;
    const int handle = edfopen_file_writeonly(
        path.c_str(), bdf ? EDFLIB_FILETYPE_BDFPLUS : EDFLIB_FILETYPE_EDFPLUS, signals);
    // An ASSERT here returns only from this function, so the test checks HasFatalFailure after
    // calling it.
    ASSERT_GE(handle, 0);
    // The top of each format's digital range: 2^23 - 1 for BDF's 24-bit samples, 2^15 - 1 for
    // EDF's 16-bit ones.
    const int digital = bdf ? 8388607 : 32767;
    for (int s = 0; s < signals; ++s) {
        ASSERT_EQ(edf_set_samplefrequency(handle, s, RATE), 0);
        const bool status = s == 2;
        // Status gets a physical range equal to its digital one, so its physical value is its
        // digital value; the data signals map ±3000 µV onto the whole digital range.
        ASSERT_EQ(edf_set_physical_maximum(handle, s, status ? digital : 3000), 0);
        ASSERT_EQ(edf_set_physical_minimum(handle, s, status ? -digital - 1 : -3000), 0);
        ASSERT_EQ(edf_set_digital_maximum(handle, s, digital), 0);
        ASSERT_EQ(edf_set_digital_minimum(handle, s, -digital - 1), 0);
        ASSERT_EQ(edf_set_label(handle, s, status ? "Status" : s == 0 ? "Cz" : "Pz"), 0);
        ASSERT_EQ(edf_set_physical_dimension(handle, s, status ? "" : "uV"), 0);
    }
    edf_set_startdatetime(handle, 2023, 11, 30, 9, 15, 0);
    // more annotations than records: room in three annotation signals (read as one list)
    ASSERT_EQ(edf_set_number_of_annotation_signals(handle, 3), 0);
    // One second of one signal. Each edfwrite_* call below fills the next signal of the current
    // record, so the calls must come Cz, Pz, then Status.
    std::vector<double> physical(RATE);
    std::vector<int> status(RATE);
    for (int second = 0; second < SECONDS; ++second) {
        // A 7 Hz sine of 100 µV. Its phase comes from the sample's place in the whole file, so the
        // seconds join without a jump.
        for (int i = 0; i < RATE; ++i)
            physical[i] = 100 * std::sin(2 * M_PI * 7 * (second * RATE + i) / RATE);
        ASSERT_EQ(edfwrite_physical_samples(handle, physical.data()), 0);
        // A ramp of 0.5 µV per sample from -1000: sample 0 is -1000 and sample 1999 is -0.5, well
        // inside ±3000.
        for (int i = 0; i < RATE; ++i)
            physical[i] = (second * RATE + i) * 0.5 - 1000;
        ASSERT_EQ(edfwrite_physical_samples(handle, physical.data()), 0);
        // EDF+ has no Status signal, so its second ends after the ramp.
        if (!bdf)
            continue;
        for (int i = 0; i < RATE; ++i) {
            const int64_t sample = second * RATE + i;
            // Bits 8-15 are set in every sample; these are the lines the reader should report as
            // held high.
            status[i] = 0xFF00;
            // A code is ORed in for 5 samples from its onset: {100, 10} gives 0xFF0A in samples
            // 100-104, and 202 still fits in the low byte.
            for (const auto &[at, code] : codes)
                if (sample >= at && sample < at + 5)
                    status[i] |= code;
        }
        // Written as digital values, since Status' physical and digital ranges coincide.
        ASSERT_EQ(edfwrite_digital_samples(handle, status.data()), 0);
    }
    if (!bdf) {
        for (size_t k = 0; k < codes.size(); ++k) {
            // Odd positions get the "Stimulus/S " form and even ones the bare number: codes[1]
            // becomes "Stimulus/S 20" and codes[0] becomes "10".
            const std::string text = k % 2 ? "Stimulus/S " + std::to_string(codes[k].second)
                                           : std::to_string(codes[k].second);
            // onsets in EDFlib's units of 100 us
            ASSERT_EQ(
                edfwrite_annotation_utf8(handle, codes[k].first * 10000 / RATE, -1, text.c_str()),
                0);
        }
        // 12345 units are 1.2345 s, sample 617.25 at 500 Hz. It falls between the codes at 251 and
        // 700, so it is the third marker read back.
        ASSERT_EQ(edfwrite_annotation_utf8(handle, 12345, -1, "Lights off"), 0);
    }
    ASSERT_EQ(edfclose_file(handle), 0);
}

TEST_F(EegFolder, FilesEdflibWritesAreReadAlike) {
    // 202 lies above 200, 41 comes twice at separate onsets, and 1999 is the file's last sample.
    const Codes codes = {{100, 10}, {251, 20}, {700, 202}, {1500, 41}, {1600, 41}, {1999, 60}};
    for (bool bdf : {false, true}) {
        const std::string file = path(bdf ? "edflib.bdf" : "edflib.edf");
        write_with_edflib(file, bdf, codes);
        // A failed ASSERT inside write_with_edflib only left that function; stop here rather than
        // read a half-written file.
        if (HasFatalFailure())
            return;
        eeg::Recording read;
        // read_recording returns an empty string on success and the problem's text otherwise.
        ASSERT_EQ(eeg::read_recording(file, read), "") << file;
        EXPECT_DOUBLE_EQ(read.sampling_frequency, RATE);
        EXPECT_EQ(read.samples, RATE * SECONDS);
        ASSERT_EQ(read.channels.size(), bdf ? 3u : 2u);
        EXPECT_EQ(read.channels[0].name, "Cz");
        EXPECT_EQ(read.channels[1].unit, "uV");
        // Only markers with a nonzero code are compared. For BDF+ they come from Status, for EDF+
        // from both annotation forms; the comment has code 0 and drops out.
        EXPECT_EQ(coded(read), codes) << file;
        EXPECT_EQ(read.start, "2023-11-30T09:15:00");
        if (bdf) {
            // Status bits 8-15 were high in every sample, and the reader reports them as held high
            // rather than as codes.
            EXPECT_EQ(read.held_high, 0xFF00u);
        } else {
            // Every code plus the one comment.
            ASSERT_EQ(read.markers.size(), codes.size() + 1);
            EXPECT_EQ(read.markers[2].description, "Lights off");
            EXPECT_EQ(read.markers[2].sample, 617); // 1.2345 s at 500 Hz, rounded
            EXPECT_EQ(read.markers[2].code, 0);
        }
        const std::vector<double> ramp = channel_values(read, 1);
        // The tolerance is one digital step: 6000 µV over 2 << 23 = 2^24 steps for BDF (about
        // 0.00036), or over 2 << 15 = 2^16 steps for EDF (about 0.092).
        for (int i : {0, 1, 999, 1999})
            EXPECT_NEAR(ramp[static_cast<size_t>(i)], i * 0.5 - 1000,
                        6000.0 / (2 << (bdf ? 23 : 15)))
                << file << " sample " << i;
    }
}

TEST_F(EegFolder, EdflibReadsTheTestWritersFiles) {
    fixture::Recording written = small_recording();
    fixture::BdfOptions held;
    held.held_high = 0xFF00;
    for (bool bdf : {false, true}) {
        const std::string file = bdf ? fixture::write_bdf(path("w.bdf"), written, held)
                                     : fixture::write_edf(path("w.edf"), written);
        edf_hdr_struct header{};
        // On failure EDFlib puts its error code in header.filetype, which is printed with the file
        // name.
        ASSERT_EQ(edfopen_file_readonly(file.c_str(), &header, EDFLIB_READ_ALL_ANNOTATIONS), 0)
            << file << " filetype " << header.filetype;
        // EDFlib does not count the annotation signal, so the count is 3 EEG channels and the
        // photodiode, plus Status for BDF. The BDF has no gaps and so no annotation signal.
        ASSERT_EQ(header.edfsignals, bdf ? 5 : 4);
        EXPECT_EQ(header.signalparam[0].smp_in_file, 2000);
        // Labels come back as the header holds them, padded with spaces to 16 characters.
        EXPECT_STREQ(header.signalparam[3].label, "Photodiode      ");
        std::vector<double> values(2000);
        ASSERT_EQ(edfread_physical_samples(header.handle, 0, 2000, values.data()), 2000);
        for (int i : {0, 5, 1999})
            EXPECT_NEAR(values[static_cast<size_t>(i)],
                        fixture::wave_value(written.channels[0].wave, 500, i), 0.06);
        if (bdf) {
            std::vector<int> status(2000);
            ASSERT_EQ(edfread_digital_samples(header.handle, 4, 2000, status.data()), 2000);
            EXPECT_EQ(status[400] & 0xFFFFFF, 0x10FFCA);
        } else {
            // The writer gives each of the 9 markers a TAL, the comment included.
            ASSERT_EQ(header.annotations_in_file, static_cast<long long>(written.markers.size()));
            edf_annotation_struct annotation{};
            // Sorted by sample, the third annotation is the code 202 at sample 400.
            ASSERT_EQ(edf_get_annotation(header.handle, 2, &annotation), 0);
            EXPECT_STREQ(annotation.annotation, "202");
            // Onsets are in EDFlib's units of 100 ns: 400 / 500 = 0.8 s, which is 8000000.
            EXPECT_EQ(annotation.onset, 400 * 10000000LL / 500);
        }
        edfclose_file(header.handle);
    }
}

} // namespace
