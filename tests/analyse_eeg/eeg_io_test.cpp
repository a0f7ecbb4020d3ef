// What the EEG outputs rest on: a file copied into an output streamed and whole, or the
// run's outputs not written at all; an events file's rows read again as they were read
// first, or refused when the file changed since.
#include <fstream>

#include "analyse/input/events_file.h"
#include "analyse/output/output_file.h"
#include "eeg_rig.h"

namespace {

TEST_F(EegRun, ACopiedFileIsWholeOrNothingIsWritten) {
    const std::string source = dir_ + "/source.bin";
    // 3 << 20 is 3145728 bytes.
    std::string bytes(3 << 20, '\0'); // more than one buffer's worth
    // Adding i / 4096 to i * 7 makes each 4096-byte block differ from the one before, so a block
    // written out of place would show.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 4096);
    std::ofstream(source, std::ios::binary) << bytes;
    std::filesystem::create_directories(dir_ + "/folder");
    const int64_t size = static_cast<int64_t>(bytes.size());
    // A declared size one byte over or under, a missing source and a folder must each fail.
    const struct {
        std::string source;
        int64_t declared;
        const char *problem; // "" when the copy must succeed
    } cases[] = {
        {source, size, ""},
        {source, size + 1, "changed since it was read"},
        {source, size - 1, "changed since it was read"},
        {dir_ + "/missing.bin", size, "cannot copy"},
        {dir_ + "/folder", 0, "not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source + " " + std::to_string(c.declared));
        const std::string target = dir_ + "/copy.bin";
        // The target is removed first so that a file left by an earlier case cannot pass a later
        // check.
        std::filesystem::remove(target);
        std::string error;
        bool ok;
        {
            // The set lives only in this block, so the checks below see the folder after it is
            // destroyed.
            OutputSet outputs;
            outputs.add_text(dir_ + "/beside.txt", "beside");
            // The target is built from text, the copied file and more text, and the declared size
            // must equal the source's size at commit time.
            outputs.add(target).text("head:").copy_of(c.source, c.declared).text(":tail");
            // commit_all writes every output or none, so on a failure even beside.txt must be
            // absent.
            ok = outputs.commit_all(error);
        }
        if (*c.problem == '\0') {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(file_text(target), "head:" + bytes + ":tail");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.problem), std::string::npos) << error;
            EXPECT_FALSE(exists(target));
            EXPECT_FALSE(exists(dir_ + "/beside.txt")) << "no output of the run";
        }
        // Whether the copy succeeded or not, no .partial- file may be left in the folder.
        for (const auto &entry : std::filesystem::directory_iterator(dir_))
            EXPECT_EQ(entry.path().string().find(".partial-"), std::string::npos) << entry.path();
        std::filesystem::remove(dir_ + "/beside.txt");
    }
}

// The fixture loads the subject and its events first, so load_event_rows reads the events file a
// second time.
class EventRows : public EegRun {
  protected:
    void SetUp() override {
        EegRun::SetUp();
        session_ = session("P01", 4, 6);
        subject_.id = "P01";
        subject_.data_path = session_.data_path;
        ASSERT_EQ(load_subject(subject_), "");
        std::vector<std::string> warnings;
        ASSERT_EQ(load_events(subject_, events_, warnings), "");
    }
    eeg_study::Session session_;
    Subject subject_;
    SubjectEvents events_;
};

TEST_F(EventRows, EveryRowComesBackWithItsTextAndCode) {
    std::vector<EventRow> rows;
    ASSERT_EQ(load_event_rows(events_, rows), "");
    ASSERT_EQ(rows.size(), session_.rows.size());
    const auto cells = tsv_cells(file_text(session_.events_path));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].line, static_cast<long>(i + 2));
        EXPECT_EQ(rows[i].event, session_.rows[i].event);
        // A row with no value is compared as code 0.
        EXPECT_EQ(rows[i].value.value_or(0), session_.rows[i].code);
        // Only press_space rows lack a duration.
        EXPECT_EQ(rows[i].duration_s.has_value(), rows[i].event != "press_space");
        // A row's kept text, split again, gives the same cells as the file's row i + 1.
        EXPECT_EQ(tsv_cells(rows[i].text + "\n").at(0), cells[i + 1]);
    }
}

TEST_F(EventRows, AFileChangedSinceItWasReadIsRefused) {
    const std::string text = file_text(session_.events_path);
    const struct {
        std::string content;
        const char *problem;
    } cases[] = {
        {text.substr(0, text.size() / 2), ":0: changed since it was read"},
        {text.substr(0, text.find('\n') + 1) + "garbage\n" +
             text.substr(text.find('\n', text.find('\n') + 1) + 1),
         ":2: has 1 column, not 14"},
        {text + "99.000000\t0.5\tblank\tn/a\tn/a\tn/a\tn/a\t1\tpresent\t0\tn/a\tn/a\tn/a\tn/a\n",
         ""}, // rows after those read are not taken
    };
    for (const auto &c : cases) {
        std::ofstream(session_.events_path, std::ios::binary | std::ios::trunc) << c.content;
        std::vector<EventRow> rows;
        const std::string problem = load_event_rows(events_, rows);
        if (*c.problem == '\0') {
            EXPECT_EQ(problem, "");
            EXPECT_EQ(rows.size(), session_.rows.size());
        } else {
            // The problem begins with the file's path, followed by where it was found.
            EXPECT_EQ(problem, session_.events_path + c.problem);
        }
    }
}

} // namespace
