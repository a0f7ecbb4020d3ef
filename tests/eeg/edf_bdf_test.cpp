// BDF and EDF+ read back: BDF's Status with lines held high found and masked (202
// arriving as 0xFFCA), the amplifier's battery and CMS spans, BDF+D and EDF+D gaps as
// segments, EDF+'s annotations as markers; and every faulty header or data area refused
// with its reason and nothing returned.
#include <cmath>
#include <string>
#include <vector>

#include "analyse/eeg/fields.h"
#include "eeg_test_support.h"

namespace {

using Codes = std::vector<std::pair<int64_t, int>>;

// Where signal `i` of `n`'s field starts in an EDF/BDF header (the field lists follow
// the 256-byte main header, each field for every signal in turn).
long signal_field(long n, long i, long before_width_sum, long width) {
    // For 5 signals, signal 1's samples-per-record field sits at 256 + 216 × 5 + 8 × 1 = 1344.
    return 256 + before_width_sum * n + width * i;
}
// Label is the first list, at 16 bytes a signal. Samples-per-record comes after transducer,
// dimension, the four range fields and prefiltering, which take 216 bytes a signal in all.
constexpr long LABEL = 0, SAMPLES = 216; // sums of the widths before each list
// Each signal's digital minimum field follows 120 bytes of earlier fields; its physical minimum
// follows 104.
constexpr long DIGITAL_MIN = 120, PHYSICAL_MIN = 104;

TEST_F(EegFolder, BdfStatusWithLinesHeldHighGivesTheCodesMasked) {
    fixture::Recording written = small_recording();
    fixture::BdfOptions options;
    options.held_high = 0xFF00; // an 8-line cable: the pull-ups read 1
    const std::string bdf = fixture::write_bdf(path("rec.bdf"), written, options);

    eeg::Recording read;
    ASSERT_EQ(eeg::read_recording(bdf, read), "");
    EXPECT_EQ(read.format, eeg::Format::bdf);
    EXPECT_DOUBLE_EQ(read.sampling_frequency, 500);
    EXPECT_EQ(read.samples, 2000);
    // The four signals plus Status, which the reader keeps as a channel of its own kind.
    ASSERT_EQ(read.channels.size(), 5u);
    EXPECT_EQ(read.channels[4].name, "Status");
    EXPECT_EQ(read.channels[4].kind, eeg::ChannelKind::status);
    // Compared through coded(), the codes equal those written, so the held-high bits have been
    // masked off.
    EXPECT_EQ(coded(read), coded(written));
    EXPECT_EQ(read.held_high, 0xFF00u);
    int used = 0;
    for (const auto &marker : written.markers)
        used |= marker.code;
    // held_low covers each of the 16 lines that no written code ever set and that is not held
    // high.
    EXPECT_EQ(read.held_low, ~(static_cast<uint32_t>(used) | 0xFF00u) & 0xFFFFu);
    ASSERT_EQ(read.markers.size(), 8u);
    EXPECT_EQ(read.markers[2].raw, 0x10FFCAu); // 202 as it arrives, CMS in range
    EXPECT_EQ(read.markers[2].description, "0x10FFCA");
    EXPECT_EQ(read.markers[2].duration, 1); // the comment's 0 came one sample later
    EXPECT_EQ(read.markers[0].duration, 5);
    // The single warning names the held lines.
    ASSERT_EQ(read.warnings.size(), 1u);
    EXPECT_NE(read.warnings[0].find("Status bits 8-15"), std::string::npos) << read.warnings[0];
    // No battery or CMS flags were written, so there are no spans.
    EXPECT_TRUE(read.flag_spans.empty());
    EXPECT_EQ(read.start, "2024-03-05T14:02:11");

    // the signals calibrated, the Status raw
    const std::vector<double> fp1 = channel_values(read, 0);
    ASSERT_EQ(fp1.size(), 2000u);
    for (size_t i : {0u, 13u, 1999u})
        EXPECT_NEAR(fp1[i], fixture::wave_value(written.channels[0].wave, 500, int64_t(i)), 0.06);
    // The callback copies each block at its first sample, so the vector fills with the whole
    // Status in order.
    std::vector<int32_t> status(2000);
    ASSERT_EQ(eeg::read_raw_channel(read, 4,
                                    [&](int64_t first, const int32_t *v, size_t n) {
                                        std::copy(v, v + n, status.begin() + first);
                                    }),
              "");
    // Sample 399 carries only the held-high lines and the upper bits; code 202 (0xCA) first
    // appears at 400.
    EXPECT_EQ(status[399], 0x10FF00);
    EXPECT_EQ(status[400], 0x10FFCA);
}

TEST_F(EegFolder, BdfAmplifierFlagsAreSpansAndWarnings) {
    fixture::Recording written = small_recording();
    fixture::BdfOptions options;
    // Spans are given as first sample and end sample, with the end sample excluded.
    options.battery_low = {{300, 700}};
    options.cms_out_of_range = {{1500, 1600}, {1990, 2000}};
    eeg::Recording read;
    ASSERT_EQ(eeg::read_recording(fixture::write_bdf(path("r.bdf"), written, options), read), "");
    ASSERT_EQ(read.flag_spans.size(), 3u);
    EXPECT_EQ(read.flag_spans[0].kind, eeg::FlagSpan::battery_low);
    EXPECT_EQ(read.flag_spans[0].first_sample, 300);
    EXPECT_EQ(read.flag_spans[0].end_sample, 700);
    EXPECT_EQ(read.flag_spans[1].kind, eeg::FlagSpan::cms_out_of_range);
    EXPECT_EQ(read.flag_spans[1].first_sample, 1500);
    EXPECT_EQ(read.flag_spans[2].end_sample, 2000); // open to the end
    std::string said;
    for (const std::string &warning : read.warnings)
        said += warning + "\n";
    // 300 and 700 samples at 500 Hz are 0.6 s and 1.4 s. The samples named stop at 699, one before
    // the span's end.
    EXPECT_NE(said.find("battery low from 0.600 s to 1.400 s (samples 300 to 699)"),
              std::string::npos)
        << said;
    // 1500 and 1600 samples are 3.000 s and 3.200 s.
    EXPECT_NE(said.find("CMS out of range from 3.000 s to 3.200 s"), std::string::npos) << said;
    EXPECT_EQ(coded(read), coded(written)); // the flags are not codes
    EXPECT_EQ(read.held_high, 0u);

    // a Status that never sets the CMS bit carries no CMS flag: no span, no warning
    options.cms_flag = false;
    options.cms_out_of_range.clear();
    ASSERT_EQ(eeg::read_recording(fixture::write_bdf(path("r.bdf"), written, options), read), "");
    ASSERT_EQ(read.flag_spans.size(), 1u);
    // Only the battery span remains.
    EXPECT_EQ(read.flag_spans[0].kind, eeg::FlagSpan::battery_low);
}

// A code on the lines at the first sample was sent before the recording: no marker.
TEST_F(EegFolder, BdfCodeAtTheFirstSampleIsNoMarker) {
    fixture::Recording written = small_recording();
    // Code 7 is already on the lines at sample 0; code 9 arrives at sample 50.
    written.markers = {{0, 7, 3, ""}, {50, 9, 3, ""}};
    eeg::Recording read;
    ASSERT_EQ(eeg::read_recording(fixture::write_bdf(path("r.bdf"), written), read), "");
    // Only the code at 50 becomes a marker; the one at 0 gives a warning instead.
    EXPECT_EQ(coded(read), (Codes{{50, 9}}));
    ASSERT_EQ(read.warnings.size(), 1u);
    EXPECT_NE(read.warnings[0].find("held 7 at the first sample"), std::string::npos);
}

TEST_F(EegFolder, DiscontinuousRecordsStartSegments) {
    fixture::Recording written = small_recording();
    // One 3.25 s gap at sample 1000 splits the 2000 samples into two segments of 1000, for BDF+D
    // and EDF+D alike.
    written.gaps = {{1000, 3.25}};
    for (bool bdf : {true, false}) {
        const std::string file = bdf ? fixture::write_bdf(path("r.bdf"), written)
                                     : fixture::write_edf(path("r.edf"), written);
        eeg::Recording read;
        ASSERT_EQ(eeg::read_recording(file, read), "") << file;
        ASSERT_EQ(read.segments.size(), 2u) << file;
        EXPECT_EQ(read.segments[1].first_sample, 1000);
        EXPECT_EQ(read.segments[1].samples, 1000);
        EXPECT_DOUBLE_EQ(read.segments[1].time_s, 2 + 3.25);
        // 1000 samples at 500 Hz are 2 s. Adding the 3.25 s gap, the second segment starts 5.25 s
        // after 14:02:11, at 14:02:16.25.
        EXPECT_EQ(read.segments[1].start, "2024-03-05T14:02:16.250000");
        EXPECT_EQ(coded(read), coded(written)) << file;
    }
}

// Codes are written as annotation text in two ways, as plain numbers and as BrainVision-style
// names, and both must give back the written codes.
TEST_F(EegFolder, EdfPlusAnnotationsNameCodesAndComments) {
    fixture::Recording written = small_recording();
    for (auto text : {fixture::EdfOptions::number, fixture::EdfOptions::stimulus}) {
        fixture::EdfOptions options;
        options.text = text;
        // 2000 samples make eight such records.
        options.record_samples = 250; // half-second records
        eeg::Recording read;
        ASSERT_EQ(eeg::read_recording(fixture::write_edf(path("r.edf"), written, options), read),
                  "");
        EXPECT_EQ(read.format, eeg::Format::edf);
        EXPECT_DOUBLE_EQ(read.sampling_frequency, 500);
        EXPECT_EQ(read.samples, 2000);
        ASSERT_EQ(read.channels.size(), 4u); // the annotation signal is none
        EXPECT_EQ(read.channels[0].unit, "uV");
        EXPECT_EQ(coded(read), coded(written));
        ASSERT_EQ(read.markers.size(), 9u);
        // Marker 3 is the recording's comment: its text is kept and it carries no code.
        EXPECT_EQ(read.markers[3].description, "a note");
        EXPECT_EQ(read.markers[3].code, 0);
        // The description keeps the annotation text as it was written.
        EXPECT_EQ(read.markers[0].description,
                  text == fixture::EdfOptions::number ? "10" : "Stimulus/S 10");
        EXPECT_EQ(read.markers[0].duration, 5);
        ASSERT_EQ(read.segments.size(), 1u);
        const std::vector<double> photodiode = channel_values(read, 3);
        EXPECT_NEAR(photodiode[10], 1000, 0.06);
        EXPECT_NEAR(photodiode[200], 0, 0.06);
    }
}

// A code sent as a plain number in EDF+: which texts are codes.
TEST(AnnotationCodes, PlainNumbersAndBrainVisionNamesAreCodes) {
    struct Case {
        const char *text;
        int code; // 0: none
    } cases[] = {{"202", 202},
                 {" 7 ", 7},
                 {"S 10", 10},
                 {"Stimulus/S  1", 1},
                 {"Response/R  2", 512},
                 {"0", 0},
                 {"70000", 0},
                 {"-3", 0},
                 {"12a", 0},
                 {"Lights off", 0},
                 {"Stimulus/R 3", 0},
                 {"S", 0}};
    // "Response/R  2" shows a response code moved up a byte: 2 × 256 = 512. A prefix whose letter
    // does not match, zero, a negative, trailing letters, 70000 or a bare letter all give no code.
    for (const Case &c : cases) {
        std::vector<eeg::PendingMarker> pending(1);
        // annotation_code classifies the text and writes its number into the pending marker.
        // assign_codes then turns the pending list into codes and reports the split it chose in
        // `split`.
        pending[0].kind = eeg::annotation_code(c.text, pending[0].number);
        eeg::CodeSplit split;
        EXPECT_EQ(eeg::assign_codes(pending, split)[0].code, c.code) << c.text;
    }
}

// How to spoil a good file, the reason expected.
struct Fault {
    const char *name;
    bool bdf;
    // Changes the written file in place, given its path and its signal count.
    std::function<void(const std::string &path, long signals)> spoil;
    const char *reason;
};

class EdfFaults : public EegFolder, public ::testing::WithParamInterface<Fault> {};

TEST_P(EdfFaults, AreRefusedWithTheirReasonAndNothingReturned) {
    const Fault &fault = GetParam();
    fixture::Recording written = small_recording();
    const std::string file = fault.bdf ? fixture::write_bdf(path("rec.bdf"), written)
                                       : fixture::write_edf(path("rec.edf"), written);
    // With 5 signals the header is 6 × 256 = 1536 bytes, which the offsets in the cases below
    // build on.
    fault.spoil(file, 5); // both: 4 signals and Status or the annotations
    eeg::Recording read;
    read.samples = 12345;
    const std::string problem = eeg::read_recording(file, read);
    // The reason must begin with the file's path and ": ".
    EXPECT_EQ(problem.rfind(file + ": ", 0), 0u) << problem;
    EXPECT_NE(problem.find(fault.reason), std::string::npos) << problem;
    EXPECT_EQ(read.samples, 12345);
}

// 2000 samples in 4 records; BDF records 5 x 500 x 3 bytes, the header 6 x 256 bytes.
INSTANTIATE_TEST_SUITE_P(Files, EdfFaults,
                         ::testing::Values(Fault{"BdfWithoutStatus", true,
                                                 [](const std::string &p, long n) {
                                                     // Signal 4's label, at 256 + 16 × 4 = 320, is
                                                     // overwritten, so no signal is called Status.
                                                     patch_file(p, signal_field(n, 4, LABEL, 16),
                                                                padded("Trigger", 16));
                                                 },
                                                 "no Status channel"},
                                           Fault{"CutShort", true,
                                                 [](const std::string &p, long) {
                                                     // A BDF record is 5 signals × 500 samples × 3 bytes
                                                     // = 7500 bytes. The header plus 3 records plus 100
                                                     // bytes falls short of the 4 records the header
                                                     // gives.
                                                     resize_file(p, 1536 + 3 * 7500 + 100);
                                                 },
                                                 "cut short"},
                                           Fault{"LongerThanItsRecords", true,
                                                 [](const std::string &p, long) {
                                                     // Five whole records where the header gives four.
                                                     resize_file(p, 1536 + 5 * 7500);
                                                 },
                                                 "more than that"},
                                           Fault{"HeaderSizeWrong", true,
                                                 [](const std::string &p, long) {
                                                     // The 8-byte header-size field at offset 184 now
                                                     // says 1280, 256 less than the 1536 bytes a 5-signal
                                                     // header takes.
                                                     patch_file(p, 184, padded("1280", 8));
                                                 },
                                                 "header size"},
                                           Fault{"NoSignals", true,
                                                 [](const std::string &p, long) {
                                                     // Offset 252 holds the 4-byte signal count.
                                                     patch_file(p, 252, padded("0", 4));
                                                 },
                                                 "number of signals \"0\""},
                                           Fault{"AbsurdSignals", false,
                                                 [](const std::string &p, long) {
                                                     patch_file(p, 252, padded("9999", 4));
                                                 },
                                                 "number of signals \"9999\""},
                                           Fault{"RecordsZero", true,
                                                 [](const std::string &p, long) {
                                                     // Offset 236 holds the 8-byte record count.
                                                     patch_file(p, 236, padded("0", 8));
                                                 },
                                                 "number of records \"0\""},
                                           Fault{"RecordsTooMany", true,
                                                 [](const std::string &p, long) {
                                                     // 99,999,999 records of 7500 bytes are far more than
                                                     // the file holds.
                                                     patch_file(p, 236, padded("99999999", 8));
                                                 },
                                                 "cut short"},
                                           Fault{"DurationZero", true,
                                                 [](const std::string &p, long) {
                                                     // Offset 244 holds the 8-byte record duration in
                                                     // seconds.
                                                     patch_file(p, 244, padded("0", 8));
                                                 },
                                                 "record duration \"0\""},
                                           Fault{"DurationNaN", false,
                                                 [](const std::string &p, long) {
                                                     patch_file(p, 244, padded("nan", 8));
                                                 },
                                                 "record duration \"nan\""},
                                           Fault{"RateAbsurd", true,
                                                 [](const std::string &p, long) {
                                                     // 500 samples in 0.000001 s would be 500,000,000 Hz.
                                                     patch_file(p, 244, padded("0.000001", 8));
                                                 },
                                                 "outside 1 to 100000 Hz"},
                                           Fault{"MixedRates", true,
                                                 [](const std::string &p, long n) {
                                                     // Signals 1 and 2 now have 250 and 750 samples per
                                                     // record, against 500 for the rest; their fields sit
                                                     // at 1344 and 1352.
                                                     patch_file(p, signal_field(n, 1, SAMPLES, 8),
                                                                padded("250", 8));
                                                     patch_file(p, signal_field(n, 2, SAMPLES, 8),
                                                                padded("750", 8));
                                                 },
                                                 "different rates"},
                                           Fault{"SamplesPerRecordNotNumber", false,
                                                 [](const std::string &p, long n) {
                                                     patch_file(p, signal_field(n, 0, SAMPLES, 8),
                                                                padded("x", 8));
                                                 },
                                                 "samples per record \"x\""},
                                           Fault{"DigitalRangeBeyond16Bits", false,
                                                 [](const std::string &p, long n) {
                                                     // -99999 lies outside the range of the 16 bits an
                                                     // EDF sample holds.
                                                     patch_file(p,
                                                                signal_field(n, 0, DIGITAL_MIN, 8),
                                                                padded("-99999", 8));
                                                 },
                                                 "digital minimum and maximum"},
                                           Fault{
                                               "PhysicalRangeEmpty", false,
                                               [](const std::string &p, long n) {
                                                   // Signal 0's physical minimum sits at 256 + 104 × 5
                                                   // = 776.
                                                   patch_file(p,
                                                              signal_field(n, 0, PHYSICAL_MIN, 8),
                                                              padded("3276.7", 8));
                                               },
                                               "physical minimum and maximum"},
                                           Fault{"BdfNamedEdf", true,
                                                 [](const std::string &p, long) {
                                                     // The first 8 bytes become an EDF version field, "0"
                                                     // padded with spaces.
                                                     patch_file(p, 0, "0       ");
                                                 },
                                                 "is an EDF file, not BDF"},
                                           Fault{"NotEdfAtAll", false,
                                                 [](const std::string &p, long) {
                                                     patch_file(p, 0, "PK\x03\x04");
                                                 },
                                                 "is not an EDF file"},
                                           Fault{"AnnotationOutsideTheData", false,
                                                 [](const std::string &p, long) {
                                                     // The onset +0.2 of annotation "10" becomes +9.2 s,
                                                     // past the 4 s of data. In an EDF+ TAL, 0x15
                                                     // separates the onset from the duration.
                                                     replace_in_file(p, std::string("+0.2\x15", 5),
                                                                     std::string("+9.2\x15", 5));
                                                 },
                                                 "the annotation \"10\" at 9.200 s lies outside "
                                                 "the recorded data"},
                                           Fault{"TalTextNotEnded", false,
                                                 [](const std::string &p, long) {
                                                     // The 0x14 that closes the text "10" becomes a 0
                                                     // byte, leaving the TAL's text unclosed.
                                                     replace_in_file(p,
                                                                     std::string("\x14"
                                                                                 "10\x14",
                                                                                 4),
                                                                     std::string("\x14"
                                                                                 "10\0",
                                                                                 4));
                                                 },
                                                 "record 1's EDF Annotations: a TAL's text is not "
                                                 "ended by 0x14"},
                                           Fault{"NoTimeKeepingTal", false,
                                                 [](const std::string &p, long) {
                                                     // Record 1's first TAL is the time-keeping one, with
                                                     // empty text. Giving it the text "a" makes it an
                                                     // ordinary annotation.
                                                     replace_in_file(p,
                                                                     std::string("+0\x14\x14\0", 5),
                                                                     std::string("+0\x14"
                                                                                 "a\x14",
                                                                                 5));
                                                 },
                                                 "record 1's EDF Annotations: its first TAL is not "
                                                 "the record's time-keeping"},
                                           Fault{"ContinuousFileWithAGap", false,
                                                 [](const std::string &p, long) {
                                                     // Record 2's time-keeping onset changes from +1 to
                                                     // +5, a 4 s jump that a continuous file may not
                                                     // contain.
                                                     replace_in_file(p,
                                                                     std::string("+1\x14\x14", 4),
                                                                     std::string("+5\x14\x14", 4));
                                                 },
                                                 "record 2 starts at 5.000 s, not 1.000 s"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The recorder stopped before writing its record count: the whole records are read.
TEST_F(EegFolder, UnknownRecordCountIsTakenFromTheFile) {
    const std::string file = fixture::write_bdf(path("r.bdf"), small_recording());
    // The reader then counts the records from the file's size, 4 whole ones here, and warns about
    // the -1.
    patch_file(file, 236, padded("-1", 8));
    eeg::Recording read;
    ASSERT_EQ(eeg::read_recording(file, read), "");
    EXPECT_EQ(read.samples, 2000);
    ASSERT_FALSE(read.warnings.empty());
    EXPECT_NE(read.warnings[0].find("-1"), std::string::npos);
    // One byte past 4 records leaves a partial record, which is refused even though the count is
    // unknown.
    resize_file(file, 1536 + 7500 * 3 + 1);
    EXPECT_NE(eeg::read_recording(file, read).find("not whole records"), std::string::npos);
}

} // namespace
