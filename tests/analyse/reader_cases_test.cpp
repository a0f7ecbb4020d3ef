// What a lab brings that is not a clean file: a last line cut short by a power loss,
// line ends turned into CR LF, an identifier ending in "_sum" (its data file is named
// like a summary), one file named twice, and every phase layout the program can write
// (NumReversals below 0 included), read with the program's own phase-kind rule.
#include "analyse_rig.h"
#include "recording/phase_kind.h"
#include "recording/summary_text.h"
#include "analyse/input/subject_data.h"

// The subjects.tsv row of `id` cut to its first `columns` columns, or "" when absent.
static std::string subject_row(const std::string &table, const std::string &id, int columns) {
    size_t at = table.find("\n" + id + "\t");
    if (at == std::string::npos)
        return "";
    std::string row = table.substr(at + 1, table.find('\n', at + 1) - at - 1);
    size_t end = 0;
    for (int c = 0; c < columns && end != std::string::npos; ++c)
        end = row.find('\t', end + (c > 0));
    return row.substr(0, end);
}

// A data file whose end a power loss cut: the records before the cut line stay, the
// subject counts in, and standard error names the file and the line.
TEST_F(AnalyseTest, LastLineCutShortKeepsTheRecordsBeforeItAndWarns) {
    const struct {
        const char *what;
        std::string tail; // after two whole records
        const char *warning;
        int trials;
    } cases[] = {
        {"cut in its middle", "C\t3\t-1\tPR", ":4: the last line is cut short", 2},
        {"zero bytes a power loss left", std::string("\0\0\0\0", 4),
         ":4: the last line is cut short", 2},
        {"cut in its last column", "C\t3\t-1\tPRAC\t0\t2\t1\tCOR\t$3\t40",
         ":4: the last line has no line end (cut short?); taken as a record", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write(dir_ + "/data/Cdata.txt", DATA_HEADER + practice("C", 1) + practice("C", 2) + c.tail);
        EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data"}), 0) << err_;
        EXPECT_EQ(err_.rfind(dir_ + "/data/Cdata.txt" + c.warning, 0), 0u) << err_;
        EXPECT_EQ(err_.find("left out of every table"), std::string::npos) << err_;
        EXPECT_EQ(subject_row(file_text(dir_ + "/out/subjects.tsv"), "C", 2),
                  "C\t" + std::to_string(c.trials));
    }
    // A line without its end that is not the last one's is no cut: the file is malformed.
    write(dir_ + "/data/Cdata.txt",
          DATA_HEADER + practice("C", 1) + "C\t2\t-1\tPR\n" + practice("C", 3));
    EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data"}), 1);
    EXPECT_NE(err_.find("Cdata.txt:3: has 4 columns, not 10"), std::string::npos) << err_;
}

TEST_F(AnalyseTest, CrLfLineEndsAreNamedAsSuch) {
    std::string crlf;
    for (char c : DATA_HEADER + practice("W", 1) + practice("W", 2))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const struct {
        std::string content;
        const char *where;
    } cases[] = {
        {crlf, ":1: line ends are CR LF, not the LF the program writes"},
        {DATA_HEADER + practice("W", 1) + "W\t2\t-1\tPRAC\t0\t2\t1\tCOR\t$2\t400\r\n",
         ":3: line ends are CR LF, not the LF the program writes"},
    };
    for (const auto &c : cases) {
        write(dir_ + "/data/Wdata.txt", c.content);
        EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data"}), 1);
        EXPECT_EQ(err_.rfind(dir_ + "/data/Wdata.txt" + c.where, 0), 0u) << err_;
    }
}

// Identifier "X_sum" writes X_sumdata.txt, the name of subject X's summary. The content
// tells them apart; a file that is neither is read as data when no X is beside it.
TEST_F(AnalyseTest, DataFileNamedLikeASummaryIsReadByItsContent) {
    write(dir_ + "/data/Xdata.txt", DATA_HEADER + practice("X", 1));
    write(dir_ + "/data/X_sumdata.txt", DATA_HEADER + practice("X_sum", 1) + practice("X_sum", 2));
    write(dir_ + "/data/Ydata.txt", DATA_HEADER + practice("Y", 1));
    write(dir_ + "/data/Y_sumdata.txt", "SUMMARY DATA FOR SUBJECT Y - REVERSAL LEARNING\n");
    write(dir_ + "/data/Z_sumdata.txt", "written by hand\n");
    EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data"}), 1);
    EXPECT_NE(err_.find(dir_ + "/data/X_sumdata.txt is named like a summary but taken as the "
                               "trial data file of subject X_sum\n"),
              std::string::npos)
        << err_;
    EXPECT_NE(err_.find(dir_ + "/data/Z_sumdata.txt:1: not the trial data header"),
              std::string::npos)
        << err_;
    EXPECT_NE(err_.find("left out of every table: Z_sum\n"), std::string::npos) << err_;
    EXPECT_EQ(err_.find("Y_sumdata"), std::string::npos) << err_;
    std::string subjects = file_text(dir_ + "/out/subjects.tsv");
    EXPECT_EQ(subject_row(subjects, "X_sum", 2), "X_sum\t2");
    EXPECT_NE(subject_row(subjects, "X", 15).find("\tmissing"), std::string::npos) << subjects;
    EXPECT_NE(subject_row(subjects, "Y", 15).find("\tdiffers"), std::string::npos) << subjects;
    // Named on its own it is taken too; a true summary stays refused.
    EXPECT_EQ(run({"--out", dir_ + "/one", dir_ + "/data/X_sumdata.txt"}), 0) << err_;
    EXPECT_EQ(run({"--out", dir_ + "/two", dir_ + "/data/Y_sumdata.txt"}), 2);
    EXPECT_NE(err_.find("is a summary, not a trial data file"), std::string::npos);
}

TEST_F(AnalyseTest, OneFileNamedTwiceAsFolderAndAsFileIsTakenOnce) {
    write(dir_ + "/data/S1data.txt", DATA_HEADER + practice("S1", 1));
    EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data", dir_ + "/data/S1data.txt"}), 0) << err_;
    EXPECT_EQ(err_, "");
    std::string subjects = file_text(dir_ + "/out/subjects.tsv");
    EXPECT_EQ(std::count(subjects.begin(), subjects.end(), '\n'), 2) << subjects;
}

// Every NumReversals the configuration can store, from -3 (extinction alone) to 3: a
// data file with two records a phase, labelled by the program's phase-kind rule, and
// the summary the program writes for it. Each is read whole and its summary agrees.
TEST_F(AnalyseTest, EveryPhaseLayoutTheProgramWritesIsRead) {
    static const char *const WRITTEN[] = {"PRAC", "REV", "tEXT", "EXT"};
    static const char *const ROWS[] = {"PRC", "REV", "TEX", "EXT"};
    for (int num_reversals = -3; num_reversals <= 3; ++num_reversals) {
        SCOPED_TRACE(num_reversals);
        std::string id = "L" + std::to_string(num_reversals + 3);
        ExperimentConfig config = phase_layout(num_reversals);
        std::string data = DATA_HEADER, phases;
        std::vector<TrialDataRecord> records;
        for (int index = 0; index < config.phase_count; ++index) {
            PhaseKind kind = phase_kind(index, config);
            for (int trial = 1; trial <= 2; ++trial) {
                records.push_back({id, trial, index - 1, WRITTEN[kind], 0, 2, 1, "COR",
                                   static_cast<int>(records.size()) + 1, 400});
                data += id + "\t" + std::to_string(trial) + "\t" + std::to_string(index - 1) +
                        "\t" + WRITTEN[kind] + "\t0\t2\t1\tCOR\t$" +
                        std::to_string(records.size()) + "\t400\n";
            }
            phases += id + "\t" + std::to_string(index + 1) + "\t" + ROWS[kind] + "\t2\n";
        }
        std::filesystem::remove_all(dir_ + "/data");
        write(dir_ + "/data/" + id + "data.txt", data);
        write(dir_ + "/data/" + id + "_sumdata.txt", summary_report_text(id, config, records));
        EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data"}), 0) << err_;
        EXPECT_NE(file_text(dir_ + "/out/subjects.tsv").find("\tagrees\n"), std::string::npos)
            << file_text(dir_ + "/out/subjects.tsv");
        std::string table = file_text(dir_ + "/out/phases.tsv"), got;
        for (size_t at = table.find('\n'); at + 1 < table.size(); at = table.find('\n', at + 1)) {
            std::string row = table.substr(at + 1, table.find('\n', at + 1) - at - 1);
            size_t fourth = row.find('\t');
            for (int c = 0; c < 3; ++c)
                fourth = row.find('\t', fourth + 1);
            got += row.substr(0, fourth) + "\n";
        }
        EXPECT_EQ(got, phases);
    }
}
