// torvex-analyse's command line and bad input: usage errors (exit 2, nothing written;
// each option's value checked as a value, `--` ending the options), the output folders
// checked before the long work, subjects left out for a malformed line, an identifier in
// two places or a BIDS label clash (exit 1, named on standard error and in a closing
// line, the rest written), the summary check's three answers, identifiers in UTF-8 in
// the BIDS files, progress for many files and many fits, and what the group fit says
// needs reading with care.
#include "analyse/models/models.h"
#include "analyse_rig.h"

// A data file of subject `id` with `records` after the header.
static std::string data_of(const std::string &, const std::string &records) {
    return DATA_HEADER + records;
}

TEST_F(AnalyseTest, UsageErrorsExitTwoAndWriteNothing) {
    write(dir_ + "/data/S1data.txt", data_of("S1", practice("S1", 1)));
    std::filesystem::create_directories(dir_ + "/empty");
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{}, "--out DIR is required"},
        {{"--out"}, "--out needs a folder"},
        {{"--out", dir_ + "/out"}, "no DATA given"},
        {{"--out", dir_ + "/out", "--plots", dir_ + "/data"}, "unknown option --plots"},
        {{"--out", dir_ + "/out", dir_ + "/nowhere"}, "no such file or folder: "},
        {{"--out", dir_ + "/out", dir_ + "/data/S1_sumdata.txt"}, "is a summary, not a trial"},
        {{"--out", dir_ + "/out", dir_ + "/data/../data/S1data.txt", dir_ + "/empty/"},
         ""}, // a good run, as the control
        {{"--out", dir_ + "/out2", dir_ + "/empty"}, "no trial data files (<id>data.txt) in "},
        {{"--bids", dir_ + "/bids", dir_ + "/data"}, "--out DIR is required (or --report"},
        {{"--out", dir_ + "/out2", dir_ + "/data", "--report"}, "--report needs a file"},
        {{"--report", dir_ + "/out2/r.pdf", "--models", dir_ + "/data"},
         "--models needs --out DIR"},
        {{"--out", "--bids", dir_ + "/bids", dir_ + "/data"},
         "--out needs a folder, not --bids (a name that starts with - is written ./--bids)"},
        {{"--out", dir_ + "/out2", "--bids", "--seed", dir_ + "/data"},
         "--bids needs a folder, not --seed"},
        {{"--out", dir_ + "/out2", "--report", "--models", dir_ + "/data"},
         "--report needs a file, not --models"},
    };
    write(dir_ + "/data/S1_sumdata.txt", "x");
    const InFolder here(dir_); // where a value taken for a folder would be made
    for (const auto &c : cases) {
        int status = run(c.args);
        std::string joined;
        for (const std::string &arg : c.args)
            joined += arg + " ";
        if (*c.message == '\0') {
            EXPECT_EQ(status, 0) << joined << err_;
            continue;
        }
        EXPECT_EQ(status, 2) << joined;
        EXPECT_NE(err_.find(c.message), std::string::npos) << joined << "\n" << err_;
        EXPECT_NE(err_.find("usage: torvex-analyse [--out DIR]"), std::string::npos);
        EXPECT_FALSE(exists(dir_ + "/out2") || exists(dir_ + "/bids")) << joined;
        EXPECT_FALSE(exists("--bids") || exists("--seed") || exists("--models")) << joined;
    }
}

// After --, every argument is DATA: a data folder named --recovery is analysed, not taken
// for the recovery's option.
TEST_F(AnalyseTest, EveryArgumentAfterTwoDashesIsData) {
    write(dir_ + "/--recovery/S1data.txt", data_of("S1", practice("S1", 1)));
    const InFolder here(dir_);
    EXPECT_EQ(run({"--out", "out", "--", "--recovery"}), 0) << err_;
    EXPECT_NE(file_text(dir_ + "/out/subjects.tsv").find("\nS1\t"), std::string::npos);
}

// Every output folder (the models' derivative in the BIDS folder among them) is checked
// before the subjects are read and fitted: a run of many subjects stops at once, saying
// which folder and why, and writes nothing (25 subjects would show the reading's and the
// fits' progress).
TEST_F(AnalyseTest, OutputFoldersAreCheckedBeforeTheSubjectsAreReadAndFitted) {
    for (int i = 0; i < 25; ++i) {
        const std::string id = "P" + std::to_string(i);
        write(dir_ + "/data/" + id + "data.txt", data_of(id, practice(id, 1)));
    }
    write(dir_ + "/a-file", "");
    std::filesystem::create_directories(dir_ + "/folder.pdf");
    write(dir_ + "/lab/derivatives", ""); // where the models' derivative goes
    const std::string out = dir_ + "/out", file = dir_ + "/a-file";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--out", file + "/out"},
         "cannot make the folder " + file + "/out: " + file + " is not a folder"},
        {{"--out", out, "--bids", file + "/bids"},
         "cannot make the folder " + file + "/bids: " + file + " is not a folder"},
        {{"--out", out, "--bids", dir_ + "/lab"},
         "cannot make the folder " + dir_ + "/lab/derivatives/torvex: " + dir_ +
             "/lab/derivatives is not a folder"},
        {{"--out", out, "--report", file + "/r.pdf"},
         "cannot write into the folder " + file + ": something else is there"},
        {{"--out", out, "--report", dir_ + "/folder.pdf"},
         "cannot write " + dir_ + "/folder.pdf: a folder is there"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--models");
        args.push_back(dir_ + "/data");
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run(args), 1);
        EXPECT_EQ(err_, "torvex-analyse: " + c.message + "; nothing was written\n");
        EXPECT_EQ(out_, "");
        EXPECT_FALSE(exists(out));
        EXPECT_TRUE(report_calls.empty());
    }
}

// The models' fits of more than a screenful of subjects show their progress.
TEST_F(AnalyseTest, FitsOfManySubjectsShowTheirProgress) {
    for (int i = 0; i < 25; ++i) {
        const std::string id = "P" + std::to_string(i);
        write(dir_ + "/data/" + id + "data.txt", data_of(id, practice(id, 1)));
    }
    EXPECT_EQ(run({"--models", "--out", dir_ + "/out", dir_ + "/data"}), 0) << err_;
    const size_t fitting = err_.find("torvex-analyse: fitting 4 learning models to 25 subjects\n");
    EXPECT_NE(fitting, std::string::npos) << err_;
    EXPECT_GT(fitting, err_.find("read 25 of 25 data files\n"));
    EXPECT_NE(err_.find("torvex-analyse: fitted 3 of 25 subjects\n"), std::string::npos) << err_;
    EXPECT_NE(err_.find("torvex-analyse: fitted 25 of 25 subjects\n"), std::string::npos);
}

// --help anywhere before "--" prints the usage on standard output, exit 0, nothing read
// or written; after "--" it is a DATA argument like any other.
TEST_F(AnalyseTest, HelpPrintsTheUsageOnStandardOutputAndExitsZero) {
    write(dir_ + "/data/S1data.txt", data_of("S1", practice("S1", 1)));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--help"},
          {"-h"},
          {"--out", dir_ + "/out", "--help", dir_ + "/data"}}) {
        EXPECT_EQ(run(args), 0) << args[0];
        EXPECT_EQ(out_.rfind("usage: torvex-analyse [--out DIR]", 0), 0u) << out_;
        EXPECT_NE(out_.find("--report FILE.pdf"), std::string::npos);
        EXPECT_EQ(err_, "");
        EXPECT_FALSE(exists(dir_ + "/out"));
    }
    EXPECT_EQ(run({"--out", dir_ + "/out", "--", "--help"}), 2);
    EXPECT_NE(err_.find("no such file or folder: --help"), std::string::npos) << err_;
}

// Each malformed data file: its content and the message on standard error after the
// file's path (file:line: reason).
TEST_F(AnalyseTest, MalformedFileLeavesItsSubjectOutOfEveryTableNamingFileAndLine) {
    const struct {
        std::string content;
        const char *message;
    } cases[] = {
        {"", ":0: empty: no trial data header"},
        {"SUBJECT\tTRL\n" + practice("M", 1), ":1: not the trial data header"},
        {data_of("M", practice("M", 1) + "M\tx\t-1\tPRAC\t0\t2\t1\tCOR\t$1\t400\n"),
         ":3: TRL is not a number: x"},
        {data_of("M", practice("M", 1) + "\n" + practice("M", 2) + "M\t3\t-1\n"),
         ":5: has 3 columns, not 10"},
        {data_of("M", practice("Q", 1)), ":2: SUBJECT Q is not the file's subject M"},
        {data_of("M", practice("M", 2)), ":2: TRL 2 where 1 comes next"},
        {data_of("M",
                 practice("M", 1) + "M\t1\t0\tREV\t2\t2\t1\tCOR\t$2\t400\n" + practice("M", 2)),
         ":4: PHASE -1 comes after PHASE 0"},
        {data_of("M", "M\t1\t-1\tREV\t0\t2\t1\tCOR\t$1\t400\n"),
         ":2: LABEL REV does not fit PHASE -1"},
        {data_of("M", "M\t1\t-2\tPRAC\t0\t2\t1\tCOR\t$1\t400\n"), ":2: PHASE -2 is outside"},
        {data_of("M",
                 "M\t1\t2\ttEXT\t4\t2\t1\tCOR\t$1\t400\nM\t1\t5\tEXT\t4\t2\t1\tINC\t$1\t400\n"),
         ":3: LABEL EXT at PHASE 5 does not fit the extinction phases before it"},
        {data_of("M",
                 "M\t1\t3\tREV\t2\t2\t1\tCOR\t$1\t400\nM\t1\t3\ttEXT\t4\t2\t1\tCOR\t$1\t400\n"),
         ":2: LABEL REV does not fit PHASE 3 (NumReversals 2)"},
        {data_of("M", "M\t1\t2\ttEXT\t4\t2\t1\tCOR\t$1\t400\nM\t1\t3\tEXT\t4\t2\t1\tCOR\t$2\t400\n"
                      "M\t1\t4\tREV\t4\t2\t1\tCOR\t$3\t400\n"),
         ":4: PHASE 4 is outside the phases"},
    };
    write(dir_ + "/data/Gdata.txt", data_of("G", practice("G", 1)));
    for (const auto &c : cases) {
        write(dir_ + "/data/Mdata.txt", c.content);
        EXPECT_EQ(run({"--out", dir_ + "/out", "--bids", dir_ + "/bids", dir_ + "/data"}), 1);
        std::string expected = dir_ + "/data/Mdata.txt" + c.message;
        EXPECT_EQ(err_.substr(0, expected.size()), expected) << err_;
        EXPECT_NE(err_.find("\ntorvex-analyse: left out of every table: M\n"), std::string::npos)
            << err_;
        for (const char *table : {"/out/trials.tsv", "/out/phases.tsv", "/out/subjects.tsv",
                                  "/bids/participants.tsv"}) {
            std::string text = file_text(dir_ + table);
            EXPECT_NE(text.find("\nG\t"),
                      text.find("sub-G\t") == std::string::npos ? std::string::npos : 12345)
                << table;
            EXPECT_EQ(text.find("\nM\t"), std::string::npos) << table;
            EXPECT_EQ(text.find("sub-M"), std::string::npos) << table;
        }
        EXPECT_FALSE(exists(dir_ + "/bids/sub-M"));
    }
}

TEST_F(AnalyseTest, SameIdentifierInTwoPlacesIsRefusedNamingBoth) {
    write(dir_ + "/machine1/S1data.txt", data_of("S1", practice("S1", 1)));
    write(dir_ + "/machine2/deeper/S1data.txt", data_of("S1", practice("S1", 1)));
    write(dir_ + "/machine2/S2data.txt", data_of("S2", practice("S2", 1)));
    EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/machine1", dir_ + "/machine2",
                   dir_ + "/machine1/S1data.txt"}),
              1);
    EXPECT_NE(err_.find("subject S1 is in two places: " + dir_ + "/machine1/S1data.txt and " +
                        dir_ + "/machine2/deeper/S1data.txt\n"),
              std::string::npos)
        << err_;
    EXPECT_NE(err_.find("left out of every table: S1\n"), std::string::npos);
    EXPECT_EQ(file_text(dir_ + "/out/subjects.tsv").find("\nS1\t"), std::string::npos);
    EXPECT_NE(file_text(dir_ + "/out/subjects.tsv").find("\nS2\t"), std::string::npos);
}

TEST_F(AnalyseTest, BidsLabelsThatClashOrAreEmptyAreRefusedNamingBoth) {
    for (const char *id : {"S-1", "S_1", "S2", "--"})
        write(dir_ + "/data/" + id + "data.txt", data_of(id, practice(id, 1)));
    EXPECT_EQ(run({"--out", dir_ + "/out", "--bids", dir_ + "/bids", dir_ + "/data"}), 1);
    EXPECT_NE(err_.find("subjects S-1 and S_1 both have the BIDS label S1\n"), std::string::npos)
        << err_;
    EXPECT_NE(err_.find("subject -- has no letters or digits for a BIDS label\n"),
              std::string::npos);
    EXPECT_NE(err_.find("left out of every table: --, S-1, S_1\n"), std::string::npos);
    EXPECT_EQ(file_text(dir_ + "/bids/participants.tsv"),
              "participant_id\tidentifier\nsub-S2\tS2\n");
    // Without --bids, labels do not matter.
    EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data"}), 0) << err_;
}

TEST_F(AnalyseTest, SummaryCheckAgreesDiffersOrIsMissing) {
    copy_fixtures(dir_ + "/data");
    std::string summary = file_text(dir_ + "/data/A01_sumdata.txt");
    write(dir_ + "/data/A01_sumdata.txt", summary.substr(0, summary.size() - 2) + "3\n");
    std::filesystem::remove(dir_ + "/data/B-02_sumdata.txt");
    EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data"}), 0);
    std::string subjects = file_text(dir_ + "/out/subjects.tsv");
    EXPECT_NE(subjects.find("\t2\tdiffers\nB-02\t"), std::string::npos) << subjects;
    EXPECT_NE(subjects.find("\tmissing\n"), std::string::npos) << subjects;
    // B-02 reached no extinction phase: its layout is its summary's row count, as long as
    // the data fit it; a summary of five rows (NumReversals 1) is right too.
    std::string five_rows = "SUMMARY DATA FOR SUBJECT B-02 - REVERSAL LEARNING\n" +
                            file_text(dir_ + "/data/A01_sumdata.txt").substr(49, 161) +
                            "1(PRC)\t3\t1\t0\n2(REV)\t2\t0\t1\n3(REV)\t0\t0\t0\n"
                            "4(TEX)\t0\t0\t0\n5(EXT)\t0\t0\t0\n\n\n"
                            "Total Trials\t5\nTotal Commission Errors\t1\n"
                            "Total Omission Errors\t1\n"
                            "Number of Reversals Within 30 trials after Phase 2\t0\n";
    write(dir_ + "/data/B-02_sumdata.txt", five_rows);
    EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data"}), 0);
    EXPECT_NE(file_text(dir_ + "/out/subjects.tsv").find("\t0\tagrees\n"), std::string::npos)
        << five_rows;
}

// A subject that reached its last reversal phase (PHASE 1 with NumReversals 1) but no
// extinction phase: its summary's five rows give the layout, which the data just fit.
TEST_F(AnalyseTest, SummaryOfASubjectAtItsLastReversalGivesItsLayout) {
    std::string records = practice("R", 1) + "R\t1\t0\tREV\t2\t2\t1\tCOR\t$2\t400\n" +
                          "R\t1\t1\tREV\t3\t2\t1\tCOR\t$3\t400\n";
    write(dir_ + "/data/Rdata.txt", data_of("R", records));
    write(dir_ + "/data/R_sumdata.txt", "SUMMARY DATA FOR SUBJECT R - REVERSAL LEARNING\n"
                                        "TTC = Trials to criterion\nCOM = Commission Errors\n"
                                        "OM = Omission Errors\nPRC = Practice\nREV = Reversal\n"
                                        "TEX = Practice Extinction\nEXT = Extinction\n"
                                        "PHASE\tTTC\tCOM\tOM\n1(PRC)\t1\t0\t0\n2(REV)\t1\t0\t0\n"
                                        "3(REV)\t1\t0\t0\n4(TEX)\t0\t0\t0\n5(EXT)\t0\t0\t0\n\n\n"
                                        "Total Trials\t3\nTotal Commission Errors\t0\n"
                                        "Total Omission Errors\t0\n"
                                        "Number of Reversals Within 30 trials after Phase 2\t0\n");
    EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data"}), 0) << err_;
    EXPECT_NE(file_text(dir_ + "/out/subjects.tsv").find("\tagrees\n"), std::string::npos)
        << file_text(dir_ + "/out/subjects.tsv");
}

// participants.tsv is UTF-8: an identifier's bytes above 127 are read as ISO 8859-1.
TEST_F(AnalyseTest, IdentifierWithAByteAbove127IsUtf8InParticipants) {
    std::string id = "Jos\xe9";
    write(dir_ + "/data/" + id + "data.txt", data_of(id, practice(id, 1)));
    EXPECT_EQ(run({"--out", dir_ + "/out", "--bids", dir_ + "/bids", dir_ + "/data"}), 0) << err_;
    EXPECT_EQ(file_text(dir_ + "/bids/participants.tsv"),
              "participant_id\tidentifier\nsub-Jos\tJos\xc3\xa9\n");
}

// The BIDS derivative's rows join participants.tsv's: its identifiers are in UTF-8 too
// (the --out tables keep the data file's bytes, as trials.tsv does).
TEST_F(AnalyseTest, IdentifierWithAByteAbove127IsUtf8InTheModelsDerivative) {
    const std::string id = "Jos\xe9";
    write(dir_ + "/data/" + id + "data.txt", data_of(id, practice(id, 1) + practice(id, 2)));
    EXPECT_EQ(run({"--models", "--out", dir_ + "/out", "--bids", dir_ + "/bids", dir_ + "/data"}),
              0)
        << err_;
    const auto participants = tsv_rows(file_text(dir_ + "/bids/participants.tsv"));
    ASSERT_EQ(participants.size(), 1u);
    EXPECT_EQ(participants[0].at("identifier"), "Jos\xc3\xa9");
    const auto derived = tsv_rows(file_text(dir_ + "/bids/derivatives/torvex/models.tsv"));
    ASSERT_EQ(derived.size(), 4u);
    for (const auto &row : derived)
        EXPECT_EQ(row.at("subject"), participants[0].at("identifier")) << row.at("model");
    for (const auto &row : tsv_rows(file_text(dir_ + "/out/models.tsv")))
        EXPECT_EQ(row.at("subject"), id);
}

// The last write of a table happens at its close; /dev/full refuses it. The run then
// writes nothing at all.
TEST_F(AnalyseTest, OutputWhoseCloseFailsLeavesNothingWritten) {
    copy_fixtures(dir_ + "/data");
    std::filesystem::create_directories(dir_ + "/out");
    std::filesystem::create_symlink("/dev/full",
                                    dir_ + "/out/subjects.tsv.partial-" + std::to_string(getpid()));
    EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data"}), 1);
    EXPECT_NE(err_.find("cannot write " + dir_ + "/out/subjects.tsv: No space left on device"),
              std::string::npos)
        << err_;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ + "/out"),
                            std::filesystem::directory_iterator()),
              0);
}

TEST_F(AnalyseTest, ProgressOnlyForMoreThanAScreenfulOfFiles) {
    for (int i = 0; i < 25; ++i) {
        std::string id = "P" + std::to_string(i);
        write(dir_ + "/data/" + id + "data.txt", data_of(id, practice(id, 1)));
    }
    EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data"}), 0);
    EXPECT_NE(err_.find("torvex-analyse: reading 25 data files\n"), std::string::npos) << err_;
    EXPECT_NE(err_.find("read 25 of 25 data files\n"), std::string::npos);
    EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data/P1data.txt", dir_ + "/data/P2data.txt"}),
              0);
    EXPECT_EQ(err_, "");
    EXPECT_NE(out_.find("2 subjects: " + dir_ + "/out/trials.tsv"), std::string::npos) << out_;
}

TEST_F(AnalyseTest, OutputThatCannotBeWrittenLeavesNoPartialTable) {
    copy_fixtures(dir_ + "/data");
    write(dir_ + "/out/phases.tsv/blocker", ""); // a folder where phases.tsv belongs
    EXPECT_EQ(run({"--out", dir_ + "/out", dir_ + "/data"}), 1);
    EXPECT_NE(err_.find("cannot write " + dir_ + "/out/phases.tsv"), std::string::npos) << err_;
    EXPECT_NE(err_.find("nothing was written"), std::string::npos);
    EXPECT_FALSE(exists(dir_ + "/out/trials.tsv"));
    EXPECT_FALSE(exists(dir_ + "/out/subjects.tsv"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ + "/out"),
                            std::filesystem::directory_iterator()),
              1); // no temporary file left
}

// --group-fit and --groups: each used without what it needs, a groups file that cannot be
// read or that lacks its columns, repeats a subject or leaves a cell empty, is a usage
// error (exit 2, nothing written) naming the file and line.
TEST_F(AnalyseTest, GroupFitAndGroupsFileUsageErrors) {
    write(dir_ + "/data/S1data.txt", data_of("S1", practice("S1", 1)));
    const struct {
        const char *name, *content, *message;
    } files[] = {
        {"none.tsv", nullptr, "--groups " /* path */},
        {"header.tsv", "id\tgroup\nS1\tc\n", "header.tsv:1: the header has no subject columns"},
        {"twice.tsv", "subject\tgroup\tsubject\nS1\tc\tS1\n",
         "twice.tsv:1: the header has two subject columns"},
        {"short.tsv", "group\tnote\tsubject\nc\tx\n",
         "short.tsv:2: 2 cells, the subject and group columns need 3"},
        {"empty-cell.tsv", "subject\tgroup\nS1\t\n", "empty-cell.tsv:2: the group is empty"},
        {"repeat.tsv", "subject\tgroup\r\nS1\tc\r\n\r\nS1\tp\r\n",
         "repeat.tsv:4: subject S1 is named twice (lines 2 and 4)"},
        {"rows.tsv", "subject\tgroup\n\n", "rows.tsv: no row names a subject"},
    };
    for (const auto &f : files)
        if (f.content)
            write(dir_ + "/" + f.name, f.content);
    std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--out", dir_ + "/out", "--group-fit", dir_ + "/data"}, "--group-fit needs --models"},
        {{"--models", "--out", dir_ + "/out", "--groups", dir_ + "/header.tsv", dir_ + "/data"},
         "--groups needs --group-fit"},
        {{"--models", "--group-fit", "--out", dir_ + "/out", "--groups"}, "--groups needs a file"},
    };
    for (const auto &f : files)
        cases.push_back({{"--models", "--group-fit", "--groups", dir_ + "/" + f.name, "--out",
                          dir_ + "/out", dir_ + "/data"},
                         f.content ? std::string(f.message)
                                   : "--groups " + dir_ + "/none.tsv: cannot be read"});
    for (const auto &[args, message] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(run(args), 2);
        EXPECT_NE(err_.find(message), std::string::npos) << err_;
        EXPECT_NE(err_.find("usage: torvex-analyse [--out DIR]"), std::string::npos);
        EXPECT_FALSE(exists(dir_ + "/out"));
    }
}

// A subject the groups file gives no group stops the run before the fits (exit 1,
// nothing written, every such subject named); names in the file that no subject
// analysed has are said plainly and the run goes on: a subject left out of the analysis,
// and one without a data file. A subject is found by its identifier in UTF-8 too.
TEST_F(AnalyseTest, GroupsFileMustNameEverySubjectAnalysed) {
    for (const char *id : {"S1", "S2", "S3"})
        write(dir_ + "/data/" + std::string(id) + "data.txt", data_of(id, practice(id, 1)));
    write(dir_ + "/data/Jos\xe9"
                 "data.txt",
          data_of("Jos\xe9", practice("Jos\xe9", 1)));
    write(dir_ + "/data/BADdata.txt", "not a data file\n");
    write(dir_ + "/partial.tsv", "subject\tgroup\nS1\tc\nJos\xc3\xa9\tp\n");
    EXPECT_EQ(run({"--models", "--group-fit", "--groups", dir_ + "/partial.tsv", "--out",
                   dir_ + "/out", dir_ + "/data"}),
              1);
    EXPECT_NE(err_.find("torvex-analyse: " + dir_ +
                        "/partial.tsv gives no group for subjects "
                        "S2, S3: every subject analysed needs one; nothing was written\n"),
              std::string::npos)
        << err_;
    EXPECT_FALSE(exists(dir_ + "/out/models.tsv"));

    write(dir_ + "/groups.tsv",
          "group\tsubject\nc\tS1\np\tS2\nc\tS3\np\tJos\xe9\nc\tBAD\np\tGHOST\n");
    EXPECT_EQ(run({"--models", "--group-fit", "--groups", dir_ + "/groups.tsv", "--out",
                   dir_ + "/out", dir_ + "/data"}),
              1) // BAD is left out
        << err_;
    EXPECT_NE(err_.find("torvex-analyse: " + dir_ +
                        "/groups.tsv names subjects left out of the analysis: BAD\n"),
              std::string::npos)
        << err_;
    EXPECT_NE(err_.find("torvex-analyse: " + dir_ +
                        "/groups.tsv names subjects with no data file here: GHOST\n"),
              std::string::npos)
        << err_;
    const auto priors = tsv_rows(file_text(dir_ + "/out/model_priors.tsv"));
    std::map<std::string, std::string> subjects;
    for (const auto &row : priors)
        subjects[row.at("group")] = row.at("subjects");
    EXPECT_EQ(subjects, (std::map<std::string, std::string>{{"c", "2"}, {"p", "2"}}));
    EXPECT_TRUE(exists(dir_ + "/out/model_groups.tsv"));
    EXPECT_NE(out_.find("/out/model_priors.tsv, " + dir_ + "/out/model_groups.tsv"),
              std::string::npos)
        << out_;
}

// What the group fit says on standard error needs reading with care: a model fitted to
// subjects that did not settle, each group's parameters whose spread is held at its
// floor, and the subjects without standard errors; nothing for a sound fit, nor for a
// model that had no subject to settle on.
TEST(GroupFitNotes, EachCautionIsSaidOfItsModelAndGroup) {
    auto gng_fit = [](void (*edit)(models::StudyGroupFit &)) {
        models::StudyGroupFit study;
        study.kinds = {models::ModelKind::gng};
        models::GroupModelFit fit;
        fit.kind = models::ModelKind::gng;
        fit.priors.push_back({{0, 0, 0, 0}, {1, 1, 1, 1}, std::vector<bool>(4, false), 6});
        fit.fitted = 6;
        fit.iterations = 31;
        fit.converged = true;
        study.fits.push_back(fit);
        edit(study);
        return study;
    };
    const std::string lead = "torvex-analyse: the group fit of gng";
    const struct {
        const char *what;
        models::StudyGroupFit study;
        std::string said;
    } cases[] = {
        {"sound", gng_fit([](models::StudyGroupFit &) {}), ""},
        {"not settled", gng_fit([](models::StudyGroupFit &s) {
             s.fits[0].converged = false;
             s.fits[0].iterations = 200;
         }),
         lead + " did not settle in 200 iterations: its group estimates and iBIC are a first "
                "look (model_priors.tsv converged 0)\n"},
        {"no subject to settle on", gng_fit([](models::StudyGroupFit &s) {
             s.fits[0].converged = false;
             s.fits[0].fitted = 0;
         }),
         ""},
        {"two spreads at their floor in the second group", gng_fit([](models::StudyGroupFit &s) {
             s.groups = {"control", "patient"};
             s.fits[0].priors.push_back(s.fits[0].priors[0]);
             s.fits[0].priors[1].at_floor = {false, true, false, true};
         }),
         lead + " in group patient holds the spread of rho, lapse at its floor: the subjects "
                "do not differ in them by more than their data can tell (model_priors.tsv "
                "at_floor 1)\n"},
        {"one spread at its floor, one prior for all",
         gng_fit([](models::StudyGroupFit &s) { s.fits[0].priors[0].at_floor[2] = true; }),
         lead + " holds the spread of bias at its floor: the subjects do not differ in it by "
                "more than their data can tell (model_priors.tsv at_floor 1)\n"},
        {"a subject without standard errors",
         gng_fit([](models::StudyGroupFit &s) { s.fits[0].hessian_failures = 1; }),
         lead + ": 1 subject's posterior does not curve down at the estimate: no standard "
                "errors (models.tsv hessian_positive 0)\n"},
        {"two subjects without",
         gng_fit([](models::StudyGroupFit &s) { s.fits[0].hessian_failures = 2; }),
         lead + ": 2 subjects' posterior does not curve down at the estimate: no standard "
                "errors (models.tsv hessian_positive 0)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        say_group_fit_notes(c.study);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    }
}
