// The data folder's check at start-up: a missing folder is made, a folder that is there
// is written to and left as it was, and each way it can fail (no parent, a file in its
// place, a read-only file system, no permission, no space) is said with the folder's
// absolute path and the reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "disk_faults.h"
#include "recording/data_folder.h"
#include "recording/file_calls.h"
#include "recording_fixture.h"

namespace {

namespace fs = std::filesystem;

class DataFolderTest : public RecordingTest {
  protected:
    void TearDown() override {
        file_calls = real_file_calls();
        RecordingTest::TearDown();
    }
    // The message for `folder` below the working directory.
    std::string message(const std::string &folder, const std::string &what) const {
        return "Data folder " + (work_dir_ / folder).string() + " cannot be " + what;
    }
    // The names in `folder`.
    static std::vector<std::string> names_in(const std::string &folder) {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(DataFolderTest, AMissingFolderIsMadeAndAFolderThereIsLeftAsItWas) {
    EXPECT_EQ(data_folder_problem("fresh"), "");
    EXPECT_TRUE(fs::is_directory("fresh"));
    EXPECT_TRUE(names_in("fresh").empty()) << "the test file is removed again";

    write_file("data/S01data.txt", "SUBJECT\n");
    EXPECT_EQ(data_folder_problem("data"), "");
    EXPECT_EQ(names_in("data"), std::vector<std::string>{"S01data.txt"});

    fs::create_symlink("fresh", "linked"); // a link to a folder is a folder
    EXPECT_EQ(data_folder_problem("linked"), "");
}

TEST_F(DataFolderTest, WhatIsInTheWayIsSaid) {
    write_file("plain", "not a folder");
    fs::create_symlink("nowhere", "dangling");
    const struct {
        const char *folder;
        std::string said;
    } cases[] = {
        {"missing/data",
         message("missing/data", "made") + ": the folder it belongs in does not exist"},
        {"plain", message("plain", "used") + ": something that is not a folder is in its place"},
        {"dangling",
         message("dangling", "used") + ": something that is not a folder is in its place"},
        {"plain/data",
         message("plain/data", "made") + ": the folder it belongs in is not a folder"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(data_folder_problem(c.folder), c.said) << c.folder;
    EXPECT_FALSE(fs::exists("missing"));
}

// A folder the run could not write: the file system or the permissions refuse the file,
// or the disk has no room for it; the test file never stays behind.
TEST_F(DataFolderTest, AFolderThatCannotBeWrittenIsSaidWithTheReason) {
    using disk_faults::Call;
    const struct {
        disk_faults::Fault fault;
        std::string reason;
    } cases[] = {
        {{Call::open, 1, EROFS}, "the file system is read-only"},
        {{Call::open, 1, EACCES}, "permission denied for the user "},
        {{Call::write, 1, ENOSPC}, "no space is left on the disk"},
        {{Call::fsync, 1, ENOSPC}, "no space is left on the disk"},
        {{Call::fsync, 1, EDQUOT}, "the user's disk quota is used up"},
        {{Call::close, 1, EIO}, strerror(EIO)},
    };
    disk_faults::install();
    for (const auto &c : cases) {
        disk_faults::inject(c.fault);
        const std::string said = data_folder_problem("data");
        EXPECT_EQ(said.rfind(message("data", "written") + ": " + c.reason, 0), 0u) << said;
        EXPECT_TRUE(names_in("data").empty()) << c.reason;
    }
}

// Where the permissions apply (not for root), a folder without write permission is
// refused by the system itself.
TEST_F(DataFolderTest, AReadOnlyFolderIsRefused) {
    ASSERT_EQ(chmod("data", 0555), 0);
    if (access("data", W_OK) == 0) {
        chmod("data", 0755);
        GTEST_SKIP() << "this user may write in any folder (root): the permission case is "
                        "covered with the calls stood in";
    }
    EXPECT_EQ(data_folder_problem("data").rfind(
                  message("data", "written") + ": permission denied for the user ", 0),
              0u);
    chmod("data", 0755);
}

} // namespace
