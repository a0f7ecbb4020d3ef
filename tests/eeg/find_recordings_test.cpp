// Finding recordings: a header given itself, or a folder searched with its subfolders
// for .vhdr, .bdf and .edf in any case; a BrainVision .vmrk or .eeg alone is no
// recording; each file once however it is reached; a header's data file that is no
// regular file (a FIFO) refused without waiting on it.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "eeg_test_support.h"

namespace {

TEST_F(EegFolder, FolderSearchFindsEveryHeaderOnce) {
    std::filesystem::create_directories(path("sub/deeper"));
    for (const char *name : {"a.vhdr", "a.vmrk", "a.eeg", "sub/B.VHDR", "sub/deeper/c.BDF", "d.edf",
                             "notes.txt", "e.eeg"})
        write_file(path(name), "x");
    ASSERT_EQ(symlink(path("d.edf").c_str(), path("sub/same.edf").c_str()), 0);
    std::vector<std::string> found;
    ASSERT_EQ(eeg::find_recordings(dir, found), "");
    EXPECT_EQ(found, (std::vector<std::string>{path("a.vhdr"), path("d.edf"), path("sub/B.VHDR"),
                                               path("sub/deeper/c.BDF")}));
}

TEST_F(EegFolder, WhatIsNoRecordingIsSaid) {
    write_file(path("a.vmrk"), "x");
    write_file(path("a.eeg"), "x");
    write_file(path("t.txt"), "x");
    std::filesystem::create_directories(path("empty"));
    struct Case {
        std::string given, reason;
    } cases[] = {
        {path("a.vmrk"), "is part of a BrainVision recording: give its header (.vhdr)"},
        {path("a.eeg"), "is part of a BrainVision recording"},
        {path("t.txt"), "is not an EEG recording"},
        {path("gone.vhdr"), "no such file or folder"},
        {path("empty"), "no EEG recording (.vhdr, .bdf, .edf) in the folder"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> found;
        const std::string problem = eeg::find_recordings(c.given, found);
        EXPECT_NE(problem.find(c.reason), std::string::npos) << c.given << ": " << problem;
        EXPECT_TRUE(found.empty());
    }
    std::vector<std::string> found;
    write_file(path("x.VHDR"), "x");
    EXPECT_EQ(eeg::find_recordings(path("x.VHDR"), found), "");
    EXPECT_EQ(found, std::vector<std::string>{path("x.VHDR")});
}

// A header naming a FIFO beside it as its data file: refused at once, not waited on.
TEST_F(EegFolder, DataFileThatIsNoRegularFileIsRefused) {
    const std::string vhdr = fixture::write_brainvision(path("r"), small_recording());
    std::filesystem::remove(path("r.eeg"));
    ASSERT_EQ(mkfifo(path("r.eeg").c_str(), 0600), 0);
    eeg::Recording read;
    EXPECT_EQ(eeg::read_recording(vhdr, read),
              path("r.eeg") + ": is not a regular file (the header's DataFile)");
}

} // namespace
