// The trial data file: path, header, record lines byte for byte, the disk sync of every
// line, and the one message for every way the file cannot be written.
// fsync is interposed here: it records what was on the file when it was synced and can
// be made to fail; otherwise it syncs for real.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "recording_fixture.h"
#include "recording/trial_log.h"
#include "support/common_stub.h"

namespace {

// One call of fsync: the file it synced and that file's size at that moment.
struct SyncCall {
    std::string path;
    off_t size;
};
std::vector<SyncCall> sync_calls;
bool fail_sync = false; // when set, fsync fails with EIO and syncs nothing

std::string path_of_descriptor(int fd) {
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return error ? std::string() : target.filename().string();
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

extern "C" int fsync(int fd) {
    struct stat status {};
    fstat(fd, &status);
    sync_calls.push_back({path_of_descriptor(fd), status.st_size});
    if (fail_sync) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

static const char HEADER[] = "SUBJECT\tTRL\tPHASE\tLABEL\tSTIM\tDUR\tRESP\tEVAL\tTOTAL\tRT\n";

class TrialLogTest : public RecordingTest {
  protected:
    void SetUp() override {
        RecordingTest::SetUp();
        sync_calls.clear();
        fail_sync = false;
    }
    void TearDown() override {
        fail_sync = false;
        RecordingTest::TearDown();
    }

    // Runs `action` and returns the text fatal_stop was given, or "" when it returned.
    template <typename Action> static std::string stop_text(Action action) {
        try {
            action();
        } catch (const FatalStop &stop) {
            return stop.what();
        }
        return "";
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
    EXPECT_EQ(read_file("data/S07data.txt"), HEADER);
    EXPECT_STREQ(TRIAL_LOG_HEADER, HEADER);
}

TEST_F(TrialLogTest, CreatingAgainEmptiesTheFileAndWritesAFreshHeader) {
    write_file("data/S07data.txt", "old contents that run longer than the header line does\n"
                                   "and a second line\n");
    create_trial_log();
    EXPECT_EQ(read_file("data/S07data.txt"), HEADER);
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
        create_trial_log();
        append_trial_record(c.record);
        EXPECT_EQ(read_file("data/S07data.txt"), std::string(HEADER) + c.line);
    }
}

TEST_F(TrialLogTest, RecordsFollowTheHeaderInTheOrderTheyCame) {
    create_trial_log();
    append_trial_record({0, 0, 0, 2000, 1, 1, 1, 412});
    append_trial_record({0, 1, 3, 1500, 1, 0, 0, 388});
    append_trial_record({0, 2, 3, 1500, 0, 1, 1, 1501});
    EXPECT_EQ(read_file("data/S07data.txt"), std::string(HEADER) +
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
    EXPECT_EQ(read_file("data/" + longest + "data.txt"),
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
    fail_sync = true;
    EXPECT_NE(stop_text([] { append_trial_record({0, 1, 0, 2000, 1, 1, 2, 412}); }), "");
    EXPECT_EQ(open_descriptor_count(), before);
}

TEST_F(TrialLogTest, CreationFailsWithTheMessageWhenTheDataDirectoryIsAFile) {
    std::filesystem::remove("data");
    write_file("data", "not a directory\n");
    EXPECT_EQ(stop_text(create_trial_log), "Cannot open data file for writing data//S07data.txt");
    EXPECT_EQ(read_file("data"), "not a directory\n");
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
    const std::string before = read_file("data/S07data.txt");
    std::string text;
    {
        NoFreeDescriptors limit;
        text = stop_text([] { append_trial_record({0, 2, 3, 1500, 0, 1, 1, 1501}); });
    }
    EXPECT_EQ(text, "Cannot open data file for writing data//S07data.txt");
    EXPECT_EQ(read_file("data/S07data.txt"), before);
    EXPECT_EQ(before, std::string(HEADER) + "S07\t1\t-1\tPRAC\t0\t2\t1\tCOR\t$1\t412\n"
                                            "S07\t2\t-1\tPRAC\t3\t1\t1\tINC\t$0\t388\n");
}

// A line that was opened for but did not reach the disk is a lost record: a failed
// write (a full device) or a failed sync stops the run with the same message.
TEST_F(TrialLogTest, WriteThatDoesNotReachTheDiskStopsWithTheMessage) {
    std::filesystem::create_symlink("/dev/full", "data/S07data.txt");
    EXPECT_EQ(stop_text(create_trial_log), "Cannot open data file for writing data//S07data.txt");
    EXPECT_EQ(stop_text([] {
                  append_trial_record({0, 0, 0, 2000, 1, 1, 1, 412});
              }),
              "Cannot open data file for writing data//S07data.txt");
}

TEST_F(TrialLogTest, SyncFailureStopsWithTheMessage) {
    fail_sync = true;
    EXPECT_EQ(stop_text(create_trial_log), "Cannot open data file for writing data//S07data.txt");
    fail_sync = false;
    create_trial_log();
    fail_sync = true;
    EXPECT_EQ(stop_text([] {
                  append_trial_record({0, 0, 0, 2000, 1, 1, 1, 412});
              }),
              "Cannot open data file for writing data//S07data.txt");
}
