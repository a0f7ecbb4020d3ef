// The trial data file: path, header and record lines byte for byte, the disk sync of
// every line, creation that never empties or follows what is already there, and every
// disk fault: the one message, and only whole records of earlier trials left behind.
// Faults are injected through the recording module's table of system calls.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "disk_faults.h"
#include "recording/file_calls.h"
#include "recording/trial_log.h"
#include "recording_fixture.h"
#include "support/common_stub.h"

using disk_faults::Call;
using disk_faults::Fault;
using disk_faults::inject;

namespace {

// One call of fsync: the file it synced and that file's size at that moment.
struct SyncCall {
    std::string path;
    off_t size;
};
std::vector<SyncCall> sync_calls;

std::string path_of_descriptor(int fd) {
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return error ? std::string() : target.filename().string();
}

void record_sync(int fd) {
    struct stat status {};
    fstat(fd, &status);
    sync_calls.push_back({path_of_descriptor(fd), status.st_size});
}

int open_descriptor_count() {
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

} // namespace

// Runs `action` and returns the text fatal_stop was given, or "" when it returned.
template <typename Action> static std::string stop_text(Action action) {
    try {
        action();
    } catch (const FatalStop &stop) {
        return stop.what();
    }
    return "";
}

static const char HEADER[] = "SUBJECT\tTRL\tPHASE\tLABEL\tSTIM\tDUR\tRESP\tEVAL\tTOTAL\tRT\n";

class TrialLogTest : public RecordingTest {
  protected:
    void SetUp() override {
        RecordingTest::SetUp();
        sync_calls.clear();
        disk_faults::install();
        disk_faults::on_sync = record_sync;
    }
    void TearDown() override {
        file_calls = real_file_calls();
        disk_faults::on_sync = nullptr;
        RecordingTest::TearDown();
    }
};

TEST_F(TrialLogTest, PathIsTheIdentifierBetweenDataDirectoryAndSuffix) {
    EXPECT_EQ(trial_log_path("S07"), "data//S07data.txt");
    std::string longest(79, 'x');
    longest[0] = 'A';
    longest[78] = 'Z';
    EXPECT_EQ(trial_log_path(longest.c_str()), "data//" + longest + "data.txt");
}

TEST_F(TrialLogTest, HeaderIsTheTenColumnNamesJoinedByTabs) {
    create_trial_log();
    EXPECT_EQ(file_text("data/S07data.txt"), HEADER);
    EXPECT_STREQ(TRIAL_LOG_HEADER, HEADER);
}

// What may already be at the data file's path: creation must report the identifier as
// used and leave it, and what it points to, exactly as they were.
struct ExistingCase {
    const char *what;
    std::function<void()> make; // puts it at data/S07data.txt
};

TEST_F(TrialLogTest, CreationNeverEmptiesOrFollowsWhatIsAlreadyThere) {
    const std::string earlier = "SUBJECT\tTRL\nS07\t1\t-1\tPRAC\t0\t2\t1\tCOR\t$1\t412\n";
    const ExistingCase cases[] = {
        {"earlier subject's file", [&] { write_file("data/S07data.txt", earlier); }},
        {"file nobody may read",
         [&] {
             write_file("data/S07data.txt", earlier);
             chmod("data/S07data.txt", 0);
         }},
        {"directory", [] { mkdir("data/S07data.txt", 0755); }},
        {"dangling symbolic link",
         [] { std::filesystem::create_symlink("../gone.txt", "data/S07data.txt"); }},
        {"symbolic link to a file outside data",
         [&] {
             write_file("outside.txt", earlier);
             std::filesystem::create_symlink("../outside.txt", "data/S07data.txt");
         }},
    };
    for (const ExistingCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("data");
        std::filesystem::remove("outside.txt");
        mkdir("data", 0755);
        c.make();
        struct stat before {};
        ASSERT_EQ(lstat("data/S07data.txt", &before), 0);
        const std::string through_link = file_text("data/S07data.txt");

        EXPECT_FALSE(create_trial_log());

        struct stat after {};
        ASSERT_EQ(lstat("data/S07data.txt", &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(file_text("data/S07data.txt"), through_link);
        EXPECT_FALSE(std::filesystem::exists("gone.txt"));
    }
}

// One record and the line it must become (NumReversals 3, subject S07).
struct RecordCase {
    const char *what;
    TrialRecord record; // phase, trial, stimulus, window, responded, correct, score, RT
    const char *line;
};

// clang-format off
static const RecordCase record_cases[] = {
    // what                     phase trial stim window resp cor score   RT    line
    {"first practice trial",    {0,   0,    0,   2000,  1,   1,   1,   412},  "S07\t1\t-1\tPRAC\t0\t2\t1\tCOR\t$1\t412\n"},
    {"first reversal trial",    {1,   0,    5,   2000,  0,   0,   0,  2001},  "S07\t1\t0\tREV\t5\t2\t0\tINC\t$0\t2001\n"},
    {"phase 2",                 {2,   11,   3,   2000,  1,   1,   7,   350},  "S07\t12\t1\tREV\t3\t2\t1\tCOR\t$7\t350\n"},
    {"phase 3",                 {3,   4,    2,   2000,  1,   1,   8,   351},  "S07\t5\t2\tREV\t2\t2\t1\tCOR\t$8\t351\n"},
    {"phase 4",                 {4,   0,    2,   2000,  1,   1,   9,   352},  "S07\t1\t3\tREV\t2\t2\t1\tCOR\t$9\t352\n"},
    {"practice extinction",     {5,   0,    2,   2000,  1,   1,   6,   530},  "S07\t1\t4\ttEXT\t2\t2\t1\tCOR\t$6\t530\n"},
    {"extinction",              {6,   0,    2,   2000,  1,   0,   5,   610},  "S07\t1\t5\tEXT\t2\t2\t1\tINC\t$5\t610\n"},
    {"score minus one",         {1,   1,    1,   2000,  1,   0,  -1,   730},  "S07\t2\t0\tREV\t1\t2\t1\tINC\t$-1\t730\n"},
    {"score minus two",         {1,   2,    1,   2000,  1,   0,  -2,   731},  "S07\t3\t0\tREV\t1\t2\t1\tINC\t$-2\t731\n"},
    {"window of 1500 ms",       {0,   1,    3,   1500,  1,   0,   0,   388},  "S07\t2\t-1\tPRAC\t3\t1\t1\tINC\t$0\t388\n"},
    {"window of 999 ms",        {0,   1,    3,    999,  1,   0,   0,   388},  "S07\t2\t-1\tPRAC\t3\t0\t1\tINC\t$0\t388\n"},
    {"no response",             {0,   2,    3,   1500,  0,   1,   1,  1501},  "S07\t3\t-1\tPRAC\t3\t1\t0\tCOR\t$1\t1501\n"},
};
// clang-format on

TEST_F(TrialLogTest, EachRecordIsOneLineInTheFileFormat) {
    for (const RecordCase &c : record_cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove("data/S07data.txt");
        ASSERT_TRUE(create_trial_log());
        append_trial_record(c.record);
        EXPECT_EQ(file_text("data/S07data.txt"), std::string(HEADER) + c.line);
    }
}

TEST_F(TrialLogTest, RecordsFollowTheHeaderInTheOrderTheyCame) {
    create_trial_log();
    append_trial_record({0, 0, 0, 2000, 1, 1, 1, 412});
    append_trial_record({0, 1, 3, 1500, 1, 0, 0, 388});
    append_trial_record({0, 2, 3, 1500, 0, 1, 1, 1501});
    EXPECT_EQ(file_text("data/S07data.txt"), std::string(HEADER) +
                                                 "S07\t1\t-1\tPRAC\t0\t2\t1\tCOR\t$1\t412\n"
                                                 "S07\t2\t-1\tPRAC\t3\t1\t1\tINC\t$0\t388\n"
                                                 "S07\t3\t-1\tPRAC\t3\t1\t0\tCOR\t$1\t1501\n");
}

// Phase labels under other numbers of reversals: NumReversals, then the label of
// every phase index from 0 to the extinction phase.
struct LabelCase {
    int num_reversals;
    std::vector<std::string> labels;
};

TEST_F(TrialLogTest, LabelsFollowTheConfiguredPhases) {
    const LabelCase cases[] = {
        // NumReversals  labels of phases 0, 1, ...
        {1, {"PRAC", "REV", "REV", "tEXT", "EXT"}},
        {3, {"PRAC", "REV", "REV", "REV", "REV", "tEXT", "EXT"}},
        {5, {"PRAC", "REV", "REV", "REV", "REV", "REV", "REV", "tEXT", "EXT"}},
    };
    for (const LabelCase &c : cases) {
        SCOPED_TRACE(c.num_reversals);
        set_num_reversals(c.num_reversals);
        for (size_t phase = 0; phase < c.labels.size(); ++phase)
            EXPECT_EQ(phase_label(static_cast<int>(phase)), c.labels[phase]) << "phase " << phase;
    }
}

TEST_F(TrialLogTest, LongestIdentifierIsWrittenWholeInNameAndRecord) {
    std::string longest(79, 'q');
    longest[78] = 'Z';
    set_subject(longest);
    create_trial_log();
    append_trial_record({1, 0, 4, 2000, 1, 1, 3, 500});
    EXPECT_EQ(file_text("data/" + longest + "data.txt"),
              std::string(HEADER) + longest + "\t1\t0\tREV\t4\t2\t1\tCOR\t$3\t500\n");
}

TEST_F(TrialLogTest, EveryLineIsSyncedToDiskBeforeTheCallReturns) {
    const std::string record_line = "S07\t1\t-1\tPRAC\t0\t2\t1\tCOR\t$1\t412\n";
    create_trial_log();
    append_trial_record({0, 0, 0, 2000, 1, 1, 1, 412});
    append_trial_record({0, 0, 0, 2000, 1, 1, 1, 412});
    const off_t header = sizeof HEADER - 1;
    const off_t line = static_cast<off_t>(record_line.size());
    ASSERT_EQ(sync_calls.size(), 4u);
    EXPECT_EQ(sync_calls[0].path, "S07data.txt");
    EXPECT_EQ(sync_calls[0].size, header);
    EXPECT_EQ(sync_calls[1].path, "data"); // the new file's directory entry
    EXPECT_EQ(sync_calls[2].path, "S07data.txt");
    EXPECT_EQ(sync_calls[2].size, header + line);
    EXPECT_EQ(sync_calls[3].path, "S07data.txt");
    EXPECT_EQ(sync_calls[3].size, header + 2 * line);
}

TEST_F(TrialLogTest, FileIsNotHeldOpenBetweenCalls) {
    int before = open_descriptor_count();
    create_trial_log();
    append_trial_record({0, 0, 0, 2000, 1, 1, 1, 412});
    EXPECT_EQ(open_descriptor_count(), before);
    inject(Fault{Call::fsync, 1, EIO});
    EXPECT_NE(stop_text([] { append_trial_record({0, 1, 0, 2000, 1, 1, 2, 412}); }), "");
    EXPECT_EQ(open_descriptor_count(), before);
}

TEST_F(TrialLogTest, CreationFailsWithTheMessageWhenTheDataDirectoryIsAFile) {
    std::filesystem::remove("data");
    write_file("data", "not a directory\n");
    EXPECT_EQ(stop_text(create_trial_log), "Cannot open data file for writing data//S07data.txt");
    EXPECT_EQ(file_text("data"), "not a directory\n");
}

TEST_F(TrialLogTest, CreationFailsWithTheMessageForAnIdentifierThatIsNoFileName) {
    set_subject("no/such");
    EXPECT_EQ(stop_text(create_trial_log),
              "Cannot open data file for writing data//no/suchdata.txt");
}

// Lets the process open no further file while it lives.
class NoFreeDescriptors {
  public:
    NoFreeDescriptors() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        int lowest_free = dup(0);
        close(lowest_free);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~NoFreeDescriptors() { setrlimit(RLIMIT_NOFILE, &saved_); }

  private:
    rlimit saved_{};
};

TEST_F(TrialLogTest, AppendThatCannotOpenStopsWithTheMessageAndKeepsEarlierRecords) {
    create_trial_log();
    append_trial_record({0, 0, 0, 2000, 1, 1, 1, 412});
    append_trial_record({0, 1, 3, 1500, 1, 0, 0, 388});
    const std::string before = file_text("data/S07data.txt");
    std::string text;
    {
        NoFreeDescriptors limit;
        text = stop_text([] { append_trial_record({0, 2, 3, 1500, 0, 1, 1, 1501}); });
    }
    EXPECT_EQ(text, "Cannot open data file for writing data//S07data.txt");
    EXPECT_EQ(file_text("data/S07data.txt"), before);
    EXPECT_EQ(before, std::string(HEADER) + "S07\t1\t-1\tPRAC\t0\t2\t1\tCOR\t$1\t412\n"
                                            "S07\t2\t-1\tPRAC\t3\t1\t1\tINC\t$0\t388\n");
}

// The lines a run of three trials writes, in order.
static const TrialRecord RUN[] = {
    {0, 0, 0, 2000, 1, 1, 1, 412},
    {0, 1, 3, 1500, 1, 0, 0, 388},
    {0, 2, 3, 1500, 0, 1, 1, 1501},
};
static const char *const RUN_LINES[] = {
    "S07\t1\t-1\tPRAC\t0\t2\t1\tCOR\t$1\t412\n",
    "S07\t2\t-1\tPRAC\t3\t1\t1\tINC\t$0\t388\n",
    "S07\t3\t-1\tPRAC\t3\t1\t0\tCOR\t$1\t1501\n",
};

// Creates the file and appends the three records of RUN until the first stop; returns
// its text ("" when none came).
static std::string run_until_stop() {
    return stop_text([] {
        create_trial_log();
        for (const TrialRecord &record : RUN)
            append_trial_record(record);
    });
}

// A fault and what the file must hold after it: `records` whole records after the
// header, or no file at all when `records` is -1.
struct FaultCase {
    const char *what;
    Fault fault;
    int records;
};

// Call numbers: open 1 and 2 are the new file and its directory, open 2 + k the append
// of record k; write 1 is the header, write 1 + k record k (a short write takes one
// more); fsync and close 1 and 2 are the new file and its directory, 2 + k record k.
// With no stream buffer the write of a line is also its flush.
// clang-format off
static const FaultCase FAULT_CASES[] = {
    // what                                        fault                               records
    {"data directory read-only at creation",      {Call::open,  1, EROFS},             -1},
    {"data directory gone at creation",           {Call::open,  1, ENOENT},            -1},
    {"device full at the header",                 {Call::write, 1, ENOSPC},            -1},
    {"I/O error at the header",                   {Call::write, 1, EIO},               -1},
    {"device full halfway through the header",    {Call::write, 1, ENOSPC, 20},        -1},
    {"header's sync fails",                       {Call::fsync, 1, EIO},               -1},
    {"header's close fails",                      {Call::close, 1, EIO},               -1},
    {"directory cannot be opened for its sync",   {Call::open,  2, EIO},               -1},
    {"directory's sync fails",                    {Call::fsync, 2, EIO},               -1},
    {"record 2 cannot be opened (read-only)",     {Call::open,  4, EROFS},              1},
    {"record 2 cannot be opened (vanished)",      {Call::open,  4, ENOENT},             1},
    {"device full at record 2",                   {Call::write, 3, ENOSPC},             1},
    {"I/O error at record 2",                     {Call::write, 3, EIO},                1},
    {"device full halfway through record 2",      {Call::write, 3, ENOSPC, 9},          1},
    {"I/O error halfway through record 2",        {Call::write, 3, EIO, 1},             1},
    {"record 2's sync fails with an I/O error",   {Call::fsync, 4, EIO},                1},
    {"record 2's sync finds the device full",     {Call::fsync, 4, ENOSPC},             1},
    {"record 3's write fails",                    {Call::write, 4, ENOSPC},             2},
    // A close that fails after the sync succeeded leaves that record whole on the disk.
    {"record 2's close fails after its sync",     {Call::close, 4, EIO},                2},
};
// clang-format on

TEST_F(TrialLogTest, EveryDiskFaultStopsWithTheMessageAndLeavesOnlyWholeRecords) {
    for (const FaultCase &c : FAULT_CASES) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("data");
        mkdir("data", 0755);
        const int descriptors = open_descriptor_count();
        inject(c.fault);

        EXPECT_EQ(run_until_stop(), "Cannot open data file for writing data//S07data.txt");

        EXPECT_EQ(open_descriptor_count(), descriptors);
        if (c.records < 0) {
            EXPECT_FALSE(std::filesystem::exists("data/S07data.txt"));
            continue;
        }
        std::string expected = HEADER;
        for (int r = 0; r < c.records; ++r)
            expected += RUN_LINES[r];
        EXPECT_EQ(file_text("data/S07data.txt"), expected);
    }
}

// A file system that cannot sync a directory answers EINVAL: that is no disk fault, and
// the file is made as anywhere else.
TEST_F(TrialLogTest, DirectorySyncAnsweringEinvalIsNoFault) {
    inject(Fault{Call::fsync, 2, EINVAL});
    EXPECT_EQ(run_until_stop(), "");
    std::string expected = HEADER;
    for (const char *line : RUN_LINES)
        expected += line;
    EXPECT_EQ(file_text("data/S07data.txt"), expected);
}

TEST_F(TrialLogTest, DataDirectoryRemovedMidRunStopsWithoutMakingAFileAgain) {
    create_trial_log();
    append_trial_record(RUN[0]);
    std::filesystem::remove_all("data");
    EXPECT_EQ(stop_text([] { append_trial_record(RUN[1]); }),
              "Cannot open data file for writing data//S07data.txt");
    EXPECT_FALSE(std::filesystem::exists("data"));
}

TEST_F(TrialLogTest, SymbolicLinkPutInPlaceOfTheFileMidRunIsNotFollowed) {
    create_trial_log();
    write_file("outside.txt", "untouched\n");
    std::filesystem::remove("data/S07data.txt");
    std::filesystem::create_symlink("../outside.txt", "data/S07data.txt");
    EXPECT_EQ(stop_text([] { append_trial_record(RUN[0]); }),
              "Cannot open data file for writing data//S07data.txt");
    EXPECT_EQ(file_text("outside.txt"), "untouched\n");
}

// A real device that fills up: a 4 KiB tmpfs mounted for the test (root only). Records
// go on until the device is full; the record that did not fit is cut off again.
TEST_F(TrialLogTest, RealFullDeviceLeavesOnlyWholeRecords) {
    file_calls = real_file_calls();
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting the small file system needs root";
    const std::string mount_point = (work_dir_ / "tiny").string();
    ASSERT_EQ(mkdir(mount_point.c_str(), 0755), 0);
    if (mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=4k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    ASSERT_EQ(chdir(mount_point.c_str()), 0);
    ASSERT_EQ(mkdir("data", 0755), 0);

    std::string text;
    int appended = 0;
    std::string stop = stop_text([&] {
        create_trial_log();
        for (appended = 0; appended < 1000; ++appended)
            append_trial_record({1, appended, appended % 6, 2000, 1, 1, appended, 400});
    });
    text = file_text("data/S07data.txt");
    ASSERT_EQ(chdir(work_dir_.c_str()), 0);
    umount(mount_point.c_str());

    EXPECT_EQ(stop, "Cannot open data file for writing data//S07data.txt");
    EXPECT_GT(appended, 50);
    std::string expected = HEADER;
    for (int i = 0; i < appended; ++i)
        expected += "S07\t" + std::to_string(i + 1) + "\t0\tREV\t" + std::to_string(i % 6) +
                    "\t2\t1\tCOR\t$" + std::to_string(i) + "\t400\n";
    EXPECT_EQ(text, expected);
}
