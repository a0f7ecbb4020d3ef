// BrainVision recordings read back exactly in every variant the recorders write
// (INT_16, INT_32, IEEE_FLOAT_32; multiplexed and vectorized; UTF-8 and ANSI; CR LF and
// LF; the three first lines; codes split over S and R; New Segment gaps), and every
// faulty header, marker file or data file refused with its reason and nothing returned.
#include <cmath>
#include <string>
#include <vector>

#include "eeg_test_support.h"

namespace {

using fixture::BrainVisionOptions;

// Each variant pairs the suffix its test name gets with the options the fixture writes the
// recording with. All variants then go through the same read-back checks.
struct Variant {
    const char *name;
    BrainVisionOptions options;
};

// Joins the folder fixture, whose path() names files inside it, with the Variant parameter.
class BrainVisionVariants : public EegFolder, public ::testing::WithParamInterface<Variant> {};

TEST_P(BrainVisionVariants, ReadsBackChannelsMarkersAndValues) {
    // This is a copy, because the expectations below branch on its codepage, binary format and
    // code split.
    const BrainVisionOptions options = GetParam().options;
    fixture::Recording written = small_recording();
    written.channels[1].name = "C\xC3\xA4, left"; // "Cä, left": a comma and a non-ASCII letter
    // Only the header's path comes back. The marker and data files are written beside it under the
    // same stem, as the file list checked below expects.
    const std::string vhdr = fixture::write_brainvision(path("rec"), written, options);

    eeg::Recording read;
    // An empty string means the recording was read. Any other text is the reason it was refused,
    // so ASSERT stops here instead of checking an empty result.
    ASSERT_EQ(eeg::read_recording(vhdr, read), "");
    EXPECT_EQ(read.format, eeg::Format::brainvision);
    // The codepage read back follows what the header declared. The checks below show that names
    // and units come back as UTF-8 either way.
    EXPECT_EQ(read.codepage, options.ansi ? "ANSI" : "UTF-8");
    EXPECT_DOUBLE_EQ(read.sampling_frequency, 500);
    EXPECT_EQ(read.samples, 2000);
    // The files are listed in a fixed order: header, then marker file, then data file.
    EXPECT_EQ(read.files, (std::vector<std::string>{vhdr, path("rec.vmrk"), path("rec.eeg")}));
    ASSERT_EQ(read.channels.size(), 4u);
    EXPECT_EQ(read.channels[1].name, "C\xC3\xA4, left");
    EXPECT_EQ(read.channels[3].name, "Photodiode");
    for (const eeg::Channel &channel : read.channels) {
        EXPECT_EQ(channel.unit, "\xC2\xB5V");
        EXPECT_DOUBLE_EQ(channel.resolution, 0.1);
    }
    // coded() reduces both recordings to their codes. In the split variants, the halves written as
    // S and R must join back into the codes that were written whole.
    EXPECT_EQ(coded(read), coded(written));
    // codes below 256 split into bytes leave every R empty: nothing to put together
    EXPECT_EQ(read.code_split, options.split == BrainVisionOptions::nibbles
                                   ? eeg::CodeSplit::nibbles
                                   : eeg::CodeSplit::none);
    // No gaps were written, so the single segment starts at the header's recording date.
    ASSERT_EQ(read.segments.size(), 1u);
    EXPECT_EQ(read.segments[0].start, "2024-03-05T14:02:11");
    EXPECT_EQ(read.start, "2024-03-05T14:02:11");

    // Every channel, the photodiode included, is compared at five samples: the first two, an odd
    // one, the middle one and the last of the 2000.
    for (size_t c = 0; c < read.channels.size(); ++c) {
        const std::vector<double> values = channel_values(read, c);
        ASSERT_EQ(values.size(), 2000u);
        for (int64_t i : {0, 1, 7, 999, 1999}) {
            // wave_value recomputes each written value from the channel's wave at 500 Hz, so the
            // check does not depend on the data file's bytes. At a resolution of 0.1, the integer
            // formats hold a value to within 0.05, and the extra 1e-9 absorbs rounding in the
            // double arithmetic.
            const double truth = fixture::wave_value(written.channels[c].wave, 500, i);
            // integers hold the value to half a step; floats to their precision
            EXPECT_NEAR(values[static_cast<size_t>(i)], truth,
                        options.binary == BrainVisionOptions::float32 ? 1e-4 : 0.05 + 1e-9)
                << "channel " << c << " sample " << i;
        }
    }
}

// Builds default options and applies one change, so each variant below states only what differs.
// Captureless lambdas, the generic ones included, convert to this function pointer, and a comma
// joins two changes into one expression.
BrainVisionOptions with(void (*change)(BrainVisionOptions &)) {
    BrainVisionOptions options;
    change(options);
    return options;
}

// The last lambda returns each variant's name, which becomes its test's suffix. Int16Multiplexed
// uses the fixture's defaults. Version2 also turns data_points off, yet the read must still find
// 2000 samples.
INSTANTIATE_TEST_SUITE_P(
    Recorders, BrainVisionVariants,
    ::testing::Values(
        Variant{"Int16Multiplexed", {}},
        Variant{"Int16Vectorized", with([](auto &o) { o.vectorized = true; })},
        Variant{"Int32Lf",
                with([](auto &o) { o.binary = BrainVisionOptions::int32, o.crlf = false; })},
        Variant{"Float32Vectorized",
                with([](auto &o) { o.binary = BrainVisionOptions::float32, o.vectorized = true; })},
        Variant{"AnsiCrLf", with([](auto &o) { o.ansi = true; })},
        Variant{"AnsiLfFirstLineWithoutSpace",
                with([](auto &o) { o.ansi = true, o.crlf = false, o.first_line = 1; })},
        Variant{"Version2", with([](auto &o) { o.first_line = 2, o.data_points = false; })},
        Variant{"SplitBytes", with([](auto &o) { o.split = BrainVisionOptions::bytes; })},
        Variant{"SplitNibbles", with([](auto &o) { o.split = BrainVisionOptions::nibbles; })}),
    [](const auto &info) { return std::string(info.param.name); });

// Codes written as an S and an R marker at one sample come back whole, and so does a
// code whose low half is 0 (an R alone): 16-line codes split into bytes, 8-line codes
// into 4-bit halves.
TEST_F(EegFolder, SplitCodesComeBackWhole) {
    // Each case gives the split the writer uses, the codes it must carry over S and R markers, and
    // the split the reader should detect on its own.
    struct Case {
        BrainVisionOptions::Split split;
        std::vector<int> codes;
        eeg::CodeSplit found;
        const char *joined; // the first code's description
    } cases[] = {
        {BrainVisionOptions::bytes, {0x1234, 0x0300, 7, 255}, eeg::CodeSplit::bytes, "S 52+R 18"},
        {BrainVisionOptions::nibbles, {202, 0x20, 15, 0xF1}, eeg::CodeSplit::nibbles, "S 10+R 12"},
    };
    for (const Case &c : cases) {
        fixture::Recording written = small_recording();
        written.markers.clear();
        // Markers at samples 10, 20, 30 and 40 replace the recording's own, so only the split
        // codes are compared.
        for (size_t i = 0; i < c.codes.size(); ++i)
            written.markers.push_back({int64_t(10 + 10 * i), c.codes[i], 1, ""});
        BrainVisionOptions options;
        options.split = c.split;
        eeg::Recording read;
        ASSERT_EQ(
            eeg::read_recording(fixture::write_brainvision(path("r"), written, options), read), "");
        EXPECT_EQ(coded(read), coded(written));
        // read_recording is given only the header path, so it must work out the split from the
        // markers themselves.
        EXPECT_EQ(read.code_split, c.found);
        ASSERT_GE(read.markers.size(), 2u);
        EXPECT_EQ(read.markers[1].type, "Stimulus/Response"); // [0] is the New Segment
        // With bytes, 0x1234 goes out as S 52 (low byte 0x34) plus R 18 (high byte 0x12). With
        // nibbles, 202 = 0xCA goes out as S 10 (0xA) plus R 12 (0xC). 0x0300 and 0x20 have a low
        // half of 0 and go as an R alone.
        EXPECT_EQ(read.markers[1].description, c.joined);
    }
}

// New Segment gaps: each starts a segment at its sample with its date and its time on
// the recorder's clock; the markers keep their samples.
TEST_F(EegFolder, NewSegmentsStartSegmentsWithTheirDates) {
    fixture::Recording written = small_recording();
    // A 2.5 s gap at sample 1000 and a 0.25 s gap at sample 1500 cut the 2000 samples into
    // segments of 1000, 500 and 500.
    written.gaps = {{1000, 2.5}, {1500, 0.25}};
    eeg::Recording read;
    ASSERT_EQ(eeg::read_recording(fixture::write_brainvision(path("r"), written), read), "");
    ASSERT_EQ(read.segments.size(), 3u);
    EXPECT_EQ(read.segments[1].first_sample, 1000);
    EXPECT_EQ(read.segments[1].samples, 500);
    EXPECT_EQ(read.segments[2].samples, 500);
    // 1000 samples at 500 Hz are 2 s, and the 2.5 s gap adds to that. So the segment starts at
    // 14:02:11 + 4.5 s = 14:02:15.5, written to the microsecond.
    EXPECT_EQ(read.segments[1].start, "2024-03-05T14:02:15.500000");
    EXPECT_DOUBLE_EQ(read.segments[1].time_s, 4.5);
    // Segment 2 starts after 1500 samples (3 s) and both gaps: 2 + 2.5 + 1 + 0.25 = 5.75 s.
    EXPECT_DOUBLE_EQ(read.segments[2].time_s, 2 + 2.5 + 1 + 0.25);
    EXPECT_EQ(coded(read), coded(written));
    int new_segments = 0;
    for (const eeg::Marker &marker : read.markers)
        new_segments += marker.type == "New Segment";
    // One New Segment marker opens the recording, and one more marks each of the two gaps.
    EXPECT_EQ(new_segments, 3);
}

// A header without a Codepage line: UTF-8 where its text is, ANSI otherwise.
TEST_F(EegFolder, HeaderWithoutCodepageIsReadByItsBytes) {
    // ß is two bytes in UTF-8 and one byte in ANSI. With the Codepage line gone, the reader must
    // choose the codepage by whether the header's bytes are valid UTF-8.
    for (bool ansi : {false, true}) {
        BrainVisionOptions options;
        options.ansi = ansi;
        fixture::Recording written = small_recording();
        written.channels[0].name = "\xC3\x9F"; // ß
        const std::string vhdr = fixture::write_brainvision(path("r"), written, options);
        // Only the line's text is removed; an empty line stays where it was.
        replace_in_file(vhdr, ansi ? "Codepage=ANSI" : "Codepage=UTF-8", "");
        eeg::Recording read;
        ASSERT_EQ(eeg::read_recording(vhdr, read), "");
        // Whichever codepage was used, the name comes back in UTF-8.
        EXPECT_EQ(read.channels[0].name, "\xC3\x9F");
        EXPECT_EQ(read.codepage, ansi ? "ANSI" : "UTF-8");
    }
}

// What is wrong, how to make it from a good recording, the file named and the reason.
struct Fault {
    const char *name;
    const char *file; // the file whose text changes: vhdr, vmrk, eeg
    const char *from; // "" with `size` set: the file cut to `size` bytes
    const char *to;
    // -1 means `from` is replaced by `to`; 0 or more means the file is cut to that size.
    long size;
    const char *blamed; // the file the reason names
    const char *reason; // a part of the reason
};

// Joins the folder fixture with the Fault parameter.
class BrainVisionFaults : public EegFolder, public ::testing::WithParamInterface<Fault> {};

TEST_P(BrainVisionFaults, AreRefusedWithTheirReasonAndNothingReturned) {
    const Fault &fault = GetParam();
    fixture::Recording written = small_recording();
    // Each case spoils one file of a recording that otherwise reads back, so the refusal comes
    // from that one change.
    const std::string vhdr = fixture::write_brainvision(path("rec"), written);
    const std::string changed = path(std::string("rec.") + fault.file);
    // A size of 0 or more truncates the named file; -1 selects the text replacement.
    if (fault.size >= 0)
        resize_file(changed, static_cast<std::uintmax_t>(fault.size));
    else
        replace_in_file(changed, fault.from, fault.to);

    eeg::Recording read;
    read.samples = 12345; // must stay as it is
    const std::string problem = eeg::read_recording(vhdr, read);
    // rfind at position 0 matches only a prefix, so the reason must begin with the blamed file's
    // full path and ": ". For the missing-file cases, that path is the file that could not be
    // opened, not the header.
    EXPECT_EQ(problem.rfind(path(fault.blamed) + ": ", 0), 0u) << problem;
    EXPECT_NE(problem.find(fault.reason), std::string::npos) << problem;
    EXPECT_EQ(read.samples, 12345);
    // No channel may have been filled in before the refusal.
    EXPECT_TRUE(read.channels.empty());
}

// 2000 samples x 4 channels x 2 bytes = 16000 bytes of data
INSTANTIATE_TEST_SUITE_P(
    Recordings, BrainVisionFaults,
    ::testing::Values(
        Fault{"DataFileWithPath", "vhdr", "DataFile=rec.eeg", "DataFile=../torvex-eeg-outside.eeg",
              -1, "rec.vhdr", "not a bare file name"},
        Fault{"DataFileParent", "vhdr", "DataFile=rec.eeg", "DataFile=..", -1, "rec.vhdr",
              "not a bare file name"},
        Fault{"DataFileAbsolute", "vhdr", "DataFile=rec.eeg", "DataFile=/etc/passwd", -1,
              "rec.vhdr", "not a bare file name"},
        Fault{"DataFileWindowsPath", "vhdr", "DataFile=rec.eeg", "DataFile=C:\\data\\rec.eeg", -1,
              "rec.vhdr", "not a bare file name"},
        Fault{"MarkerFileWithPath", "vhdr", "MarkerFile=rec.vmrk", "MarkerFile=sub/rec.vmrk", -1,
              "rec.vhdr", "not a bare file name"},
        Fault{"MarkerFileMissing", "vhdr", "MarkerFile=rec.vmrk", "MarkerFile=gone.vmrk", -1,
              "gone.vmrk", "cannot be opened"},
        Fault{"NoMarkerFileLine", "vhdr", "MarkerFile=rec.vmrk", "", -1, "rec.vhdr",
              "no MarkerFile"},
        Fault{"DataFileMissing", "vhdr", "DataFile=rec.eeg", "DataFile=gone.eeg", -1, "gone.eeg",
              "cannot be opened"},
        Fault{"DataShorterThanDataPoints", "eeg", "", "", 15984, "rec.eeg", "DataPoints says 2000"},
        Fault{"DataNotWholeSamples", "eeg", "", "", 15999, "rec.eeg",
              "not a whole number of samples"},
        Fault{"DataEmpty", "eeg", "", "", 0, "rec.eeg", "no samples"},
        Fault{"NoChannels", "vhdr", "NumberOfChannels=4", "NumberOfChannels=0", -1, "rec.vhdr",
              "NumberOfChannels 0 is not 1 to"},
        Fault{"BillionChannels", "vhdr", "NumberOfChannels=4", "NumberOfChannels=1000000000", -1,
              "rec.vhdr", "NumberOfChannels 1000000000 is not 1 to"},
        Fault{"ChannelsOverflow", "vhdr", "NumberOfChannels=4",
              "NumberOfChannels=99999999999999999999999", -1, "rec.vhdr", "NumberOfChannels"},
        Fault{"ChannelLineMissing", "vhdr", "NumberOfChannels=4", "NumberOfChannels=5", -1,
              "rec.vhdr", "no Ch5"},
        Fault{"ChannelBeyondCount", "vhdr", "NumberOfChannels=4", "NumberOfChannels=3", -1,
              "rec.vhdr", "Ch4 beyond NumberOfChannels 3"},
        Fault{"ChannelTwice", "vhdr", "Ch2=", "Ch1=", -1, "rec.vhdr", "given twice"},
        Fault{"ResolutionNotNumber", "vhdr", "Ch1=Fp1,,0.1", "Ch1=Fp1,,abc", -1, "rec.vhdr",
              "resolution \"abc\""},
        Fault{"RateZero", "vhdr", "SamplingInterval=2000", "SamplingInterval=0", -1, "rec.vhdr",
              "not a positive number of microseconds"},
        Fault{"RateNegative", "vhdr", "SamplingInterval=2000", "SamplingInterval=-2000", -1,
              "rec.vhdr", "not a positive number of microseconds"},
        Fault{"RateNaN", "vhdr", "SamplingInterval=2000", "SamplingInterval=nan", -1, "rec.vhdr",
              "not a positive number of microseconds"},
        Fault{"RateAbsurd", "vhdr", "SamplingInterval=2000", "SamplingInterval=1e-9", -1,
              "rec.vhdr", "a rate outside"},
        Fault{"UnknownBinaryFormat", "vhdr", "BinaryFormat=INT_16", "BinaryFormat=UINT_16", -1,
              "rec.vhdr", "BinaryFormat UINT_16 is not read"},
        Fault{"AsciiData", "vhdr", "DataFormat=BINARY", "DataFormat=ASCII", -1, "rec.vhdr",
              "DataFormat ASCII is not read"},
        Fault{"UnknownOrientation", "vhdr", "DataOrientation=MULTIPLEXED",
              "DataOrientation=SIDEWAYS", -1, "rec.vhdr", "neither MULTIPLEXED nor VECTORIZED"},
        Fault{"NotAHeader", "vhdr", "Brain Vision Data Exchange Header File Version 1.0",
              "Some other file", -1, "rec.vhdr", "is not a BrainVision header"},
        Fault{"UnknownCodepage", "vhdr", "Codepage=UTF-8", "Codepage=KOI8-R", -1, "rec.vhdr",
              "neither UTF-8 nor ANSI"},
        Fault{"Utf8CodepageButLatin1Name", "vhdr", "Ch1=Fp1", "Ch1=Fp\xE9", -1, "rec.vhdr",
              "not UTF-8 text"},
        Fault{"MarkerBeyondData", "vmrk", "Mk10=Stimulus,S 60,2000", "Mk10=Stimulus,S 60,2001", -1,
              "rec.vmrk", "beyond the data's 2000 samples"},
        Fault{"MarkerAtPositionZero", "vmrk", "Mk2=Stimulus,S 10,101", "Mk2=Stimulus,S 10,0", -1,
              "rec.vmrk", "not a sample number from 1"},
        Fault{"MarkerTwice", "vmrk", "Mk3=", "Mk2=", -1, "rec.vmrk", "given twice"},
        Fault{"MarkerFieldsMissing", "vmrk", "Mk2=Stimulus,S 10,101,5,0", "Mk2=Stimulus,S 10", -1,
              "rec.vmrk", "has 2 fields"},
        Fault{"MarkerChannelBeyond", "vmrk", "Mk2=Stimulus,S 10,101,5,0",
              "Mk2=Stimulus,S 10,101,5,9", -1, "rec.vmrk", "channel \"9\""},
        Fault{"NotAMarkerFile", "vmrk", "Brain Vision Data Exchange Marker File, Version 1.0",
              "garbage", -1, "rec.vmrk", "is not a BrainVision marker file"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
