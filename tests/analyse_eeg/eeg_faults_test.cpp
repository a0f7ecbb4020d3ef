// Recordings torvex-analyse must not take, and recordings it must take by content: a
// faulty recording is named with its reason and left out, nothing of it written, the
// other subject's recording and every subject's behavioural export as they would be, exit
// status 1; a recording named like another subject goes to the one whose codes it holds,
// with a warning; one that matches no subject, one that two subjects' codes fit alike and
// two copies of one recording are left out; usage errors stop before anything is written.
#include <fstream>

#include "eeg_rig.h"

namespace {

using namespace eeg_study;

// Replaces the first `from` in the file at `path` by `to`.
void patch(const std::string &path, const std::string &from, const std::string &to) {
    // If `from` is not in the file, the ASSERT ends patch early and the file stays as it was; only
    // the first match is replaced.
    std::string text = file_text(path);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << path;
    text.replace(at, from.size(), to);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Shortens the file by `bytes` taken from its end.
void cut(const std::string &path, std::uintmax_t bytes) {
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - bytes);
}

// One way of spoiling P01's recording: the format it is written in, the change made to it, the
// extension of the file the error must name, and a fragment of the reason.
struct Fault {
    const char *name;
    Format format;
    std::function<void(const std::string &stem)> spoil; // given the stem of P01's recording
    const char *file;                                   // the file named: its extension
    const char *reason;
};

const Fault FAULTS[] = {
    {"data_file_with_a_path", Format::brainvision,
     [](const std::string &stem) { patch(stem + ".vhdr", "DataFile=", "DataFile=../eeg/"); },
     ".vhdr", "is not a bare file name beside the header"},
    {"data_file_going_up", Format::brainvision,
     [](const std::string &stem) { patch(stem + ".vhdr", "DataFile=P01.eeg", "DataFile=.."); },
     ".vhdr", "\"..\" is not a bare file name"},
    {"marker_file_missing", Format::brainvision,
     [](const std::string &stem) { std::filesystem::remove(stem + ".vmrk"); }, ".vmrk",
     "(the header's MarkerFile)"},
    {"data_file_shorter_than_its_header_says", Format::brainvision,
     [](const std::string &stem) { cut(stem + ".eeg", 2 * 2); }, ".eeg", "the header's DataPoints"},
    {"absurd_channel_count", Format::brainvision,
     [](const std::string &stem) {
         // 2000000 is far past the 1 to 4096 range that the expected message names.
         patch(stem + ".vhdr", "NumberOfChannels=2", "NumberOfChannels=2000000");
     },
     ".vhdr", "NumberOfChannels 2000000 is not 1 to 4096"},
    {"absurd_sampling_interval", Format::brainvision,
     [](const std::string &stem) {
         // BrainVision gives the interval in microseconds, so 1000 means 1000 Hz and 0.0001 would
         // be a rate far out of range.
         patch(stem + ".vhdr", "SamplingInterval=1000", "SamplingInterval=0.0001");
     },
     ".vhdr", "is a rate outside"},
    {"bdf_without_status", Format::bdf,
     [](const std::string &stem) { patch(stem + ".bdf", "Status          ", "Other           "); },
     ".bdf", "has no Status channel"},
    {"edf_cut_short", Format::edf, [](const std::string &stem) { cut(stem + ".edf", 100); }, ".edf",
     "(cut short)"},
};

// Each test gets P01's and P02's sessions plus a baseline run without EEG to compare the
// behavioural export against.
class EegFaults : public EegRun {
  protected:
    void SetUp() override {
        EegRun::SetUp();
        p01_ = session("P01", 1, 20);
        p02_ = session("P02", 2, 20);
        ASSERT_EQ(run({"--out", dir_ + "/plain", "--bids", dir_ + "/plain_bids", dir_ + "/data"}),
                  0);
    }

    // Runs torvex-analyse on `eeg` with --out and --bids into fresh folders named `name`.
    int run_on(const std::string &eeg, const std::string &name) {
        // Output folders are named after `name`, so each case in a loop writes to folders of its
        // own.
        return run({"--out", dir_ + "/" + name, "--bids", dir_ + "/" + name + "_bids", "--eeg", eeg,
                    dir_ + "/data"});
    }

    // The behavioural export of run `name` is the one without --eeg.
    void expect_behaviour_as_without_eeg(const std::string &name) {
        // Both subjects' beh folders and trials.tsv must equal the baseline's, so a left-out
        // recording changes nothing else.
        for (const char *id : {"P01", "P02"}) {
            const std::string beh = std::string("/sub-") + id + "/beh";
            EXPECT_EQ(files_under(dir_ + "/" + name + "_bids" + beh),
                      files_under(dir_ + "/plain_bids" + beh))
                << id;
        }
        EXPECT_EQ(file_text(dir_ + "/" + name + "/trials.tsv"),
                  file_text(dir_ + "/plain/trials.tsv"));
    }

    Session p01_, p02_;
};

TEST_F(EegFaults, AFaultyRecordingIsNamedAndLeftOutWithNothingOfItWritten) {
    for (const Fault &f : FAULTS) {
        SCOPED_TRACE(f.name);
        // A folder per fault keeps one case's spoiled files away from the next run.
        const std::string folder = dir_ + "/eeg_" + f.name;
        std::filesystem::create_directories(folder);
        RecordingOptions o;
        o.format = f.format;
        write_recording(folder + "/P01", p01_, o);
        // P02 is always written in the default format and left intact, so it is what must still
        // get through.
        write_recording(folder + "/P02", p02_, RecordingOptions{});
        // The stem has no extension, and each spoil appends the extension of the file it changes.
        f.spoil(folder + "/P01");
        // Status 1 means the run finished and wrote its outputs but left a recording out.
        EXPECT_EQ(run_on(folder, f.name), 1);
        // The message must name the spoiled file itself, its path followed by the fault's
        // extension and ": ".
        const std::string named = folder + "/P01" + f.file + ": ";
        EXPECT_NE(err_.find("torvex-analyse: " + named), std::string::npos) << err_;
        EXPECT_NE(err_.find(f.reason), std::string::npos) << err_;
        EXPECT_NE(err_.find("; the recording is left out"), std::string::npos) << err_;
        EXPECT_NE(err_.find("1 EEG recordings left out"), std::string::npos) << err_;
        // Nothing of P01's EEG may be written, neither its eeg folder nor its scans table, while
        // P02's copy is.
        EXPECT_FALSE(exists(dir_ + "/" + f.name + "_bids/sub-P01/eeg")) << "nothing of it";
        EXPECT_FALSE(exists(dir_ + "/" + f.name + "_bids/sub-P01/sub-P01_scans.tsv"));
        EXPECT_TRUE(
            exists(dir_ + "/" + f.name + "_bids/sub-P02/eeg/sub-P02_task-reversal_eeg.eeg"));
        // The sync and marker tables hold rows of P02 only.
        const auto sync = table(dir_ + "/" + f.name + "/eeg_sync.tsv");
        ASSERT_EQ(sync.size(), 1u);
        EXPECT_EQ(sync[0].at("subject"), "P02");
        for (const auto &row : table(dir_ + "/" + f.name + "/eeg_markers.tsv"))
            EXPECT_EQ(row.at("subject"), "P02");
        expect_behaviour_as_without_eeg(f.name);
    }
}

TEST_F(EegFaults, ARecordingWithoutTriggerMarkersIsLeftOut) {
    fixture::Recording r;
    r.samples = 5000;
    r.channels = fixture::standard_channels(2);
    // The recording's only marker is a comment that has no trigger code.
    r.markers.push_back({100, 0, 1, "a comment, no code"});
    fixture::write_brainvision(dir_ + "/eeg/P01", r);
    write_recording(dir_ + "/eeg/P02", p02_, RecordingOptions{});
    EXPECT_EQ(run_on(dir_ + "/eeg", "out"), 1);
    EXPECT_NE(err_.find(dir_ + "/eeg/P01.vhdr: holds no trigger markers"), std::string::npos)
        << err_;
    EXPECT_FALSE(exists(dir_ + "/out_bids/sub-P01/eeg"));
    expect_behaviour_as_without_eeg("out");
}

TEST_F(EegFaults, ARecordingNamedLikeAnotherSubjectGoesToTheOneWhoseCodesItHolds) {
    // P01's session is written under P02's name, so only the codes can say whose it is.
    write_recording(dir_ + "/eeg/P02", p01_, RecordingOptions{}); // P01's codes, P02's name
    // A mismatched name is a warning, not a fault, so the status is 0.
    EXPECT_EQ(run_on(dir_ + "/eeg", "out"), 0) << err_;
    EXPECT_NE(err_.find(dir_ + "/eeg/P02.vhdr: named like subject P02, but it holds the codes of "
                               "subject P01: matched to P01"),
              std::string::npos)
        << err_;
    EXPECT_TRUE(exists(dir_ + "/out_bids/sub-P01/eeg/sub-P01_task-reversal_eeg.vhdr"));
    EXPECT_FALSE(exists(dir_ + "/out_bids/sub-P02/eeg"));
    EXPECT_EQ(table(dir_ + "/out/eeg_sync.tsv").at(0).at("subject"), "P01");
}

TEST_F(EegFaults, ARecordingOfNoSubjectGivenIsLeftOut) {
    std::filesystem::create_directories(dir_ + "/other");
    SessionOptions o;
    o.id = "P03";
    o.seed = 3;
    // P03's data is written outside dir_/data, so the run is never given that subject.
    const Session p03 = write_session(dir_ + "/other", o); // not among the data given
    write_recording(dir_ + "/eeg/P03", p03, RecordingOptions{});
    EXPECT_EQ(run_on(dir_ + "/eeg", "out"), 1);
    EXPECT_NE(err_.find(dir_ + "/eeg/P03.vhdr: its "), std::string::npos) << err_;
    EXPECT_NE(err_.find("trigger markers match no subject's codes"), std::string::npos) << err_;
    // The sync table exists but has no rows.
    EXPECT_EQ(table(dir_ + "/out/eeg_sync.tsv").size(), 0u);
    expect_behaviour_as_without_eeg("out");
}

TEST_F(EegFaults, TwoCopiesOfOneRecordingAreBothLeftOut) {
    write_recording(dir_ + "/eeg/P01", p01_, RecordingOptions{});
    std::filesystem::create_directories(dir_ + "/eeg/copy");
    // An identical copy sits in a subfolder, so reading --eeg folder finds both.
    for (const char *ext : {".vhdr", ".vmrk", ".eeg"})
        std::filesystem::copy_file(dir_ + "/eeg/P01" + ext, dir_ + "/eeg/copy/P01" + ext);
    EXPECT_EQ(run_on(dir_ + "/eeg", "out"), 1);
    EXPECT_NE(err_.find(dir_ + "/eeg/P01.vhdr: holds the same codes of subject P01 as " + dir_ +
                        "/eeg/copy/P01.vhdr"),
              std::string::npos)
        << err_;
    // Neither copy can be picked over the other, so both count as left out.
    EXPECT_NE(err_.find("2 EEG recordings left out"), std::string::npos) << err_;
    EXPECT_FALSE(exists(dir_ + "/out_bids/sub-P01/eeg"));
}

TEST_F(EegFaults, ARecordingTwoSubjectsCodesFitAlikeIsLeftOut) {
    // P09's events file is P01's: the same codes at the same times
    std::string data = file_text(p01_.data_path);
    // Each pass replaces one "P01\t", so the loop ends when none is left; 3 characters are
    // replaced, which keeps the tab.
    for (size_t at; (at = data.find("P01\t")) != std::string::npos;)
        data.replace(at, 3, "P09");
    std::ofstream(dir_ + "/data/P09data.txt", std::ios::binary) << data;
    // The same events and sidecar give P09 the same codes at the same times as P01.
    std::filesystem::copy_file(p01_.events_path, dir_ + "/data/P09_events.tsv");
    std::filesystem::copy_file(p01_.sidecar_path, dir_ + "/data/P09_events.json");
    // The name "rec" matches no subject, so only the codes could decide, and they fit two subjects
    // alike.
    write_recording(dir_ + "/eeg/rec", p01_, RecordingOptions{});
    EXPECT_EQ(run_on(dir_ + "/eeg", "out"), 1);
    EXPECT_NE(err_.find(dir_ + "/eeg/rec.vhdr: its markers match the codes of subjects "),
              std::string::npos)
        << err_;
    EXPECT_NE(err_.find("which one it belongs to cannot be told"), std::string::npos) << err_;
}

TEST_F(EegRun, UsageErrorsStopBeforeAnythingIsWritten) {
    // Writes a session so that dir_/data exists for the cases that are given it.
    session("P01", 1, 5);
    std::filesystem::create_directories(dir_ + "/empty");
    // A marker file with no header beside it.
    std::ofstream(dir_ + "/eeg/alone.vmrk") << "x";
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--photodiode", "PD"}, "--photodiode needs --eeg PATH"},
        {{"--line-frequency", "50"}, "--line-frequency needs --eeg PATH"},
        {{"--eeg", dir_ + "/eeg", "--line-frequency", "0"}, "--line-frequency needs the mains"},
        {{"--eeg", dir_ + "/eeg", "--line-frequency", "fifty"}, "--line-frequency needs the mains"},
        {{"--eeg"}, "--eeg needs a recording or a folder"},
        {{"--eeg", dir_ + "/nowhere"}, "no such file or folder: "},
        {{"--eeg", dir_ + "/empty"}, "no EEG recording (.vhdr, .bdf, .edf) in the folder"},
        {{"--eeg", dir_ + "/eeg/alone.vmrk"}, "give its header (.vhdr)"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"--out", dir_ + "/out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The data folder is appended except after a lone --eeg, which must stay the last argument
        // with no path to take.
        if (c.args.size() > 1 || c.args[0] != "--eeg")
            args.push_back(dir_ + "/data");
        // Usage errors exit with status 2, and --out must not even be created.
        EXPECT_EQ(run(args), 2) << c.message;
        EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
        EXPECT_FALSE(exists(dir_ + "/out")) << c.message;
    }
}

} // namespace
