// One channel streamed from the data file: the same values whatever the layout
// (multiplexed, vectorized, EDF/BDF records), any span of it, in blocks whose size does
// not grow with the recording; a data file changed after it was read is said, not read
// past.
#include <algorithm>
#include <string>
#include <vector>

#include "eeg_test_support.h"

namespace {

// 70,000 samples of 12 channels: more than one block of any layout; BDF's one-second
// records wide enough to be read a channel's span at a time.
fixture::Recording long_recording() {
    fixture::Recording recording;
    // 1000 Hz for 70,000 samples gives 70 s of data.
    recording.sampling_frequency = 1000;
    recording.samples = 70000;
    recording.channels = fixture::standard_channels(11);
    // Channel 1 becomes a ramp rising 0.1 per sample and restarting every 20,000 samples, so each
    // value reveals its position. For example, sample 12345 reads 1234.5.
    recording.channels[1].wave.custom = [](int64_t sample) { return (sample % 20000) * 0.1; };
    return recording;
}

// The same recording is written four ways: multiplexed BrainVision, vectorized BrainVision, BDF
// with default records, and EDF with 100-sample records.
TEST_F(EegFolder, EveryLayoutStreamsTheSameValuesInBoundedBlocks) {
    const fixture::Recording written = long_recording();
    fixture::BrainVisionOptions vectorized;
    vectorized.vectorized = true;
    fixture::EdfOptions short_records;
    short_records.record_samples = 100;
    const std::vector<std::string> files = {
        fixture::write_brainvision(path("mux"), written),
        fixture::write_brainvision(path("vec"), written, vectorized),
        fixture::write_bdf(path("r.bdf"), written),
        fixture::write_edf(path("r.edf"), written, short_records)};
    for (const std::string &file : files) {
        eeg::Recording read;
        ASSERT_EQ(eeg::read_recording(file, read), "") << file;
        size_t largest = 0;
        std::vector<double> ramp;
        // Blocks must arrive in order with no gap: each block's first sample equals the number of
        // values gathered so far.
        ASSERT_EQ(eeg::read_channel(read, 1,
                                    [&](int64_t first, const double *v, size_t n) {
                                        EXPECT_EQ(first, int64_t(ramp.size()));
                                        largest = std::max(largest, n);
                                        ramp.insert(ramp.end(), v, v + n);
                                    }),
                  "");
        ASSERT_EQ(ramp.size(), 70000u) << file;
        // Every 997th sample is checked to within 0.06, a little over half of a 0.1 step.
        for (size_t i = 0; i < ramp.size(); i += 997)
            ASSERT_NEAR(ramp[i], (i % 20000) * 0.1, 0.06) << file << " sample " << i;
        // No single block may exceed 2^19 values.
        EXPECT_LE(largest, size_t(1) << 19) << file;

        // a span within: the same values
        std::vector<double> span;
        // The span starts at sample 12345 and covers 101 samples, ending before 12446. Its values
        // must equal the same stretch of the whole read.
        ASSERT_EQ(eeg::read_channel(
                      read, 1,
                      [&](int64_t first, const double *v, size_t n) {
                          EXPECT_EQ(first, 12345 + int64_t(span.size()));
                          span.insert(span.end(), v, v + n);
                      },
                      12345, 101),
                  "");
        EXPECT_EQ(span, std::vector<double>(ramp.begin() + 12345, ramp.begin() + 12446)) << file;
    }
}

TEST_F(EegFolder, SpansOutsideTheDataAndChangedFilesAreRefused) {
    eeg::Recording read;
    ASSERT_EQ(eeg::read_recording(fixture::write_brainvision(path("r"), small_recording()), read),
              "");
    auto nothing = [](int64_t, const double *, size_t) { FAIL() << "no value expected"; };
    // Index 4 is past the four channels, and the reason counts channels from 1.
    EXPECT_NE(eeg::read_channel(read, 4, nothing).find("no channel 5"), std::string::npos);
    // 1990 + 11 = 2001, one sample past the 2000.
    EXPECT_NE(eeg::read_channel(read, 0, nothing, 1990, 11).find("outside its 2000"),
              std::string::npos);
    EXPECT_NE(eeg::read_channel(read, 0, nothing, -1, 5).find("outside"), std::string::npos);
    // An empty span at the very end is accepted, and the callback is never called.
    EXPECT_EQ(eeg::read_channel(read, 0, nothing, 2000, 0), "");

    // Cutting the data file to half its size after the read makes read_channel refuse, without
    // calling back, once it finds the size changed.
    resize_file(path("r.eeg"), 8000);
    EXPECT_EQ(eeg::read_channel(read, 0, nothing), path("r.eeg") +
                                                       ": its size changed since it was read "
                                                       "(8000 bytes now)");
}

// read_raw_channel hands back the stored integers without calibration.
TEST_F(EegFolder, RawValuesAreTheStoredIntegers) {
    fixture::Recording written = small_recording();
    eeg::Recording read;
    ASSERT_EQ(eeg::read_recording(fixture::write_brainvision(path("r"), written), read), "");
    std::vector<int32_t> raw;
    ASSERT_EQ(
        eeg::read_raw_channel(
            read, 3, [&](int64_t, const int32_t *v, size_t n) { raw.insert(raw.end(), v, v + n); }),
        "");
    ASSERT_EQ(raw.size(), 2000u);
    EXPECT_EQ(raw[0], 10000); // the photodiode's 1000 µV at 0.1 µV a step
    // The photodiode stores 0 at sample 200.
    EXPECT_EQ(raw[200], 0);

    fixture::BrainVisionOptions floats;
    floats.binary = fixture::BrainVisionOptions::float32;
    ASSERT_EQ(eeg::read_recording(fixture::write_brainvision(path("f"), written, floats), read),
              "");
    // Float32 data holds no stored integers, so the raw read is refused. The second read_recording
    // refills `read` before this call.
    EXPECT_NE(eeg::read_raw_channel(read, 0, [](int64_t, const int32_t *, size_t) {})
                  .find("floating point"),
              std::string::npos);
}

} // namespace
