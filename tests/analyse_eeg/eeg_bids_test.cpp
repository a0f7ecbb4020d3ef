// The BIDS-EEG dataset of a study recorded in every format: each recording under its
// subject's BIDS names (a session split over two recordings as run-1 and run-2), the data
// byte for byte, a BrainVision header and marker file changed in their file names only
// (CR LF and ANSI kept), the copy read back as the original, the sidecars, channels,
// events and scans; the behavioural export as it was without --eeg; the BIDS validator
// finds no error.
#include <nlohmann/json.hpp>

#include "analyse/bids/bids_eeg.h"
#include "analyse/eeg/recording.h"
#include "eeg_rig.h"
#include "eeg_scenarios.h"

namespace {

using namespace eeg_study;

// Splits text into lines that each keep their '\n' (and so any CR before it), so that CR LF
// endings survive the comparison; for example "a\r\nb" gives "a\r\n" and "b", and an empty text
// gives no lines.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    // Each newline found at `end` yields the piece from `start` through that newline, and `start`
    // then moves just past it.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end + 1 - start));
    // A last piece with no closing newline still counts as a line.
    if (start < text.size())
        out.push_back(text.substr(start));
    return out;
}

// The lines of `copy` that differ from `original`'s, which must have as many.
std::vector<std::string> changed_lines(const std::string &original, const std::string &copy) {
    // Lines are compared by position, so one inserted or removed line makes every later line count
    // as changed and also fails the size check.
    const std::vector<std::string> a = lines(original), b = lines(copy);
    // EXPECT rather than ASSERT lets the function still return a value, and the loop below
    // compares only as many lines as both texts have.
    EXPECT_EQ(a.size(), b.size());
    std::vector<std::string> changed;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            changed.push_back(b[i]);
    return changed;
}

// The fixture runs torvex-analyse twice on the same study: first without EEG into plain and
// plain_bids, then with --eeg into out and bids, so the tests can set the two exports side by
// side.
class BidsEeg : public EegRun {
  protected:
    void SetUp() override {
        EegRun::SetUp();
        // Returns one Made per recording written; its subject and the truth.header path drive
        // every per-recording check below.
        made_ = eeg_scenarios::write_mixed_study(dir_);
        // This run without --eeg is the baseline that TheBehaviouralExportStaysAsItWasWithoutEeg
        // compares against.
        ASSERT_EQ(run({"--out", dir_ + "/plain", "--bids", dir_ + "/plain_bids", dir_ + "/data"}),
                  0)
            << err_;
        // The photodiode name and the 50 Hz mains given here are what the sidecar's
        // PowerLineFrequency and the MISC channel type are checked against.
        ASSERT_EQ(run({"--out", dir_ + "/out", "--bids", dir_ + "/bids", "--eeg", dir_ + "/eeg",
                       "--photodiode", "Photodiode", "--line-frequency", "50", dir_ + "/data"}),
                  0)
            << err_;
    }

    // For example, id "M06" gives dir_/bids/sub-M06/eeg.
    std::string eeg_folder(const std::string &id) const {
        return dir_ + "/bids/sub-" + id + "/eeg";
    }

    std::vector<eeg_scenarios::Made> made_;
};

// Each recording's BIDS stem, by its source's header: M06's two parts are runs in time order.
std::string bids_stem(const eeg_scenarios::Made &m) {
    // The run entity comes from the source header's path: "part1" gives _run-1, "part2" gives
    // _run-2, and anything else gives no run, so a header containing "part2" for subject M06 gives
    // "sub-M06_task-reversal_run-2".
    const std::string run = m.truth.header.find("part1") != std::string::npos   ? "_run-1"
                            : m.truth.header.find("part2") != std::string::npos ? "_run-2"
                                                                                : "";
    return "sub-" + m.subject + "_task-reversal" + run;
}

TEST_F(BidsEeg, EveryRecordingIsCopiedUnderItsBidsNamesAndReadsBackAsTheOriginal) {
    for (const eeg_scenarios::Made &m : made_) {
        SCOPED_TRACE(m.truth.header);
        // Every BIDS file of the recording is this stem plus a suffix: _eeg with the source's
        // extension, _eeg.json, _channels.tsv, _events.tsv and _events.json.
        const std::string stem = eeg_folder(m.subject) + "/" + bids_stem(m);
        eeg::Recording original, copy;
        // read_recording returns an empty string when it reads the file and a problem text
        // otherwise.
        ASSERT_EQ(eeg::read_recording(m.truth.header, original), "");
        const std::string ext = std::filesystem::path(m.truth.header).extension().string();
        ASSERT_EQ(eeg::read_recording(stem + "_eeg" + ext, copy), "");
        // The data file is compared as whole bytes, so no sample may be re-encoded.
        EXPECT_EQ(file_text(copy.layout.path), file_text(original.layout.path)) << "byte for byte";
        // For BrainVision, files[0] is the header and files[1] the marker file: the header may
        // differ only in its DataFile and MarkerFile lines, the marker file only in its DataFile
        // line, and both must keep CR LF.
        if (original.format == eeg::Format::brainvision) {
            const std::string name = bids_stem(m) + "_eeg";
            EXPECT_EQ(changed_lines(file_text(original.files[0]), file_text(copy.files[0])),
                      (std::vector<std::string>{"DataFile=" + name + ".eeg\r\n",
                                                "MarkerFile=" + name + ".vmrk\r\n"}));
            EXPECT_EQ(changed_lines(file_text(original.files[1]), file_text(copy.files[1])),
                      std::vector<std::string>{"DataFile=" + name + ".eeg\r\n"});
        }
        // Reading the copy must give back the same length, rate and marker positions as the
        // original.
        EXPECT_EQ(copy.samples, original.samples);
        EXPECT_EQ(copy.sampling_frequency, original.sampling_frequency);
        ASSERT_EQ(copy.markers.size(), original.markers.size());
        for (size_t i = 0; i < copy.markers.size(); ++i)
            EXPECT_EQ(copy.markers[i].sample, original.markers[i].sample);

        const auto sidecar = nlohmann::json::parse(file_text(stem + "_eeg.json"));
        EXPECT_EQ(sidecar["TaskName"], "reversal");
        EXPECT_EQ(sidecar["SamplingFrequency"].get<double>(), original.sampling_frequency);
        EXPECT_EQ(sidecar["PowerLineFrequency"], 50);
        EXPECT_EQ(sidecar["SoftwareFilters"], "n/a");
        EXPECT_TRUE(sidecar.contains("EEGReference"));
        // The duration is samples over rate; for example, 5000 samples at 500 Hz give 10 s.
        EXPECT_DOUBLE_EQ(sidecar["RecordingDuration"].get<double>(),
                         static_cast<double>(original.samples) / original.sampling_frequency);
        // More than one segment in the source makes the recording discontinuous.
        EXPECT_EQ(sidecar["RecordingType"],
                  original.segments.size() > 1 ? "discontinuous" : "continuous");
        // The six per-type counts must add up to the number of channels, so each channel is
        // counted under exactly one type.
        int counted = 0;
        for (const char *key : {"EEGChannelCount", "EOGChannelCount", "ECGChannelCount",
                                "EMGChannelCount", "MiscChannelCount", "TriggerChannelCount"})
            counted += sidecar[key].get<int>();
        EXPECT_EQ(counted, static_cast<int>(original.channels.size()));

        const auto channels = table(stem + "_channels.tsv");
        ASSERT_EQ(channels.size(), original.channels.size()) << "a row per channel of the data";
        for (size_t c = 0; c < channels.size(); ++c) {
            EXPECT_EQ(channels[c].at("name"), original.channels[c].name);
            // Photodiode was named with --photodiode and so is MISC, Status is TRIG, and every
            // other channel of this study is EEG.
            const std::string expected = original.channels[c].name == "Photodiode" ? "MISC"
                                         : original.channels[c].name == "Status"   ? "TRIG"
                                                                                   : "EEG";
            EXPECT_EQ(channels[c].at("type"), expected);
        }
        // Row 0 of the events table is its header, and every column named there must have an entry
        // in the events sidecar.
        const auto events = tsv_cells(file_text(stem + "_events.tsv"));
        const auto described = nlohmann::json::parse(file_text(stem + "_events.json"));
        for (const std::string &name : events[0])
            EXPECT_TRUE(described.contains(name)) << name << " is described";
        EXPECT_TRUE(described["value"].contains("Levels"));
        EXPECT_TRUE(described["StimulusPresentation"].contains("TriggerCodes"));
        // The third column is compared as a sample index, so it must lie below the recording's
        // sample count.
        for (size_t r = 1; r < events.size(); ++r)
            EXPECT_LT(std::stoll(events[r][2]), original.samples) << "no event past the end";
    }
    // M06's session was split over two recordings, so its scans table has two rows in run order;
    // acq_time is compared to the second.
    const auto scans = table(dir_ + "/bids/sub-M06/sub-M06_scans.tsv");
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(scans[0].at("filename"), "eeg/sub-M06_task-reversal_run-1_eeg.vhdr");
    EXPECT_EQ(scans[1].at("filename"), "eeg/sub-M06_task-reversal_run-2_eeg.vhdr");
    EXPECT_EQ(scans[0].at("acq_time").substr(0, 19), "2024-03-05T14:02:11");
    // eeg_sync.tsv has one row per recording: rows 5 and 6 carry M06's runs 1 and 2, and row 0, a
    // single recording, has n/a.
    const auto sync = table(dir_ + "/out/eeg_sync.tsv");
    ASSERT_EQ(sync.size(), made_.size());
    EXPECT_EQ(sync[5].at("run"), "1");
    EXPECT_EQ(sync[6].at("run"), "2");
    EXPECT_EQ(sync[0].at("run"), "n/a");
}

TEST_F(BidsEeg, TheBehaviouralExportStaysAsItWasWithoutEeg) {
    std::map<std::string, std::string> plain = files_under(dir_ + "/plain_bids");
    std::map<std::string, std::string> with = files_under(dir_ + "/bids");
    size_t eeg_files = 0;
    // Erasing through the iterator that erase returns keeps the loop valid; every file in an eeg
    // folder and every scans table is removed and counted.
    for (auto it = with.begin(); it != with.end();)
        if (it->first.find("/eeg/") != std::string::npos ||
            it->first.find("_scans.tsv") != std::string::npos) {
            it = with.erase(it);
            ++eeg_files;
        } else {
            ++it;
        }
    // five BrainVision recordings of 3 files, a BDF and an EDF of one, each with its sidecar,
    // channels, events and their sidecar; the six subjects' scans
    EXPECT_EQ(eeg_files, 5u * 7 + 2 * 5 + 6);
    ASSERT_TRUE(with.count("README"));
    // The README with EEG must begin with the README without it, and may only add text after it.
    EXPECT_EQ(with["README"].substr(0, plain["README"].size()), plain["README"]);
    with.erase("README");
    plain.erase("README");
    // With the README set aside, every other file must match in name and content.
    EXPECT_EQ(with, plain);
    for (const char *table_name : {"trials.tsv", "phases.tsv", "subjects.tsv"})
        EXPECT_EQ(file_text(dir_ + "/out/" + table_name), file_text(dir_ + "/plain/" + table_name));
}

TEST_F(BidsEeg, TheBidsValidatorFindsNoError) {
    // BIDS_VALIDATOR is a path fixed at build time; when nothing is there, the test is skipped
    // rather than failed.
    if (!std::filesystem::exists(BIDS_VALIDATOR))
        GTEST_SKIP() << "bids-validator is not installed at " << BIDS_VALIDATOR
                     << " (scripts/install-deps test installs it)";
    const std::string report = dir_ + "/validator.json";
    // The validator's JSON goes to a file and its stderr is discarded; status is checked after the
    // errors so that a failure prints them first.
    const int status = std::system(
        (std::string(BIDS_VALIDATOR) + " --json " + dir_ + "/bids > " + report + " 2>/dev/null")
            .c_str());
    const auto issues = nlohmann::json::parse(file_text(report))["issues"];
    EXPECT_EQ(issues["errors"].size(), 0u) << issues["errors"].dump(2);
    EXPECT_EQ(status, 0);
    // Warnings are allowed, except an events column that has no description.
    for (const auto &warning : issues["warnings"])
        EXPECT_NE(warning["key"], "CUSTOM_COLUMN_WITHOUT_DESCRIPTION") << warning.dump(2);
}

// A header's and a marker file's bytes outside their file names as they were: ANSI (µ is
// one byte), CR LF, a key spelt in another case with spaces around it.
TEST_F(EegRun, ABrainVisionCopyChangesOnlyItsFileNamesInTheFilesOwnCodepage) {
    const Session s = session("P01", 3, 20);
    RecordingOptions o;
    o.brainvision.ansi = true;
    const RecordingTruth t = write_recording(dir_ + "/eeg/P01", s, o);
    std::string vhdr = file_text(t.header);
    // "DataFile=" is 9 characters; it is replaced by a lower-case key with spaces so the copy must
    // find the key regardless of case and spacing.
    const size_t at = vhdr.find("DataFile=");
    ASSERT_NE(at, std::string::npos);
    vhdr.replace(at, 9, " datafile = ");
    // Written back in binary so that CR LF and the one-byte µ stay as they are.
    std::ofstream(t.header, std::ios::binary) << vhdr;
    ASSERT_NE(vhdr.find("\xB5V"), std::string::npos) << "µV in Windows-1252";
    // --eeg is given the header file itself here, not a folder.
    ASSERT_EQ(
        run({"--out", dir_ + "/out", "--bids", dir_ + "/bids", "--eeg", t.header, dir_ + "/data"}),
        0)
        << err_;
    const std::string copy = file_text(dir_ + "/bids/sub-P01/eeg/sub-P01_task-reversal_eeg.vhdr");
    // The key is kept as written up to its '=', and everything after it, including the space, is
    // replaced by the new name.
    EXPECT_EQ(changed_lines(vhdr, copy),
              (std::vector<std::string>{" datafile =sub-P01_task-reversal_eeg.eeg\r\n",
                                        "MarkerFile=sub-P01_task-reversal_eeg.vmrk\r\n"}));
    eeg::Recording back;
    EXPECT_EQ(eeg::read_recording(dir_ + "/bids/sub-P01/eeg/sub-P01_task-reversal_eeg.vhdr", back),
              "");
    // The copy must still read as the same codepage, ANSI.
    EXPECT_EQ(back.codepage, "ANSI");
}

TEST(ChannelType, TheNameGivesTheType) {
    // The cases include lower-case and prefixed names such as veog_up and LEOG that must be EOG,
    // and Geo, which must stay EEG.
    const std::pair<const char *, const char *> cases[] = {
        {"Fp1", "EEG"},  {"Cz", "EEG"},  {"HEOG", "EOG"}, {"veog_up", "EOG"},  {"EOG1", "EOG"},
        {"LEOG", "EOG"}, {"EKG", "ECG"}, {"ECG+", "ECG"}, {"EMG_chin", "EMG"}, {"Geo", "EEG"}};
    for (const auto &[name, type] : cases)
        EXPECT_STREQ(channel_type(name), type) << name;
}

} // namespace
