// The trial data reader: the number rules, record lines read into all ten columns,
// every kind of line that is not a record as the program writes them, and whole files
// cut into lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "recording/trial_data_reader.h"

// Each case is a whole text that must be accepted or refused as a number. An optional leading
// minus is allowed, and so are leading zeros ("007" gives 7). A plus sign, spaces, a CR, a point,
// a hex prefix or a value outside int range are refused.
TEST(TrialDataNumber, AcceptsOnlyPlainSignedDecimalsWithinInt) {
    const struct {
        const char *text;
        bool accepted;
        int value;
    } cases[] = {
        // text            accepted  value
        {"0", true, 0},
        {"-1", true, -1},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1.0", false, 0},
        {"0x1", false, 0},
        {"--1", false, 0},
        {"1\r", false, 0},
        {"007", true, 7},
        {"9", true, 9},
        {"-1909", true, -1909},
    };
    for (const auto &c : cases) {
        // 12345 is a marker: a refused text must leave the output untouched, and the check below
        // relies on that.
        int value = 12345;
        // The quotes in the message make an empty text, a leading space or a trailing CR visible
        // when a case fails.
        EXPECT_EQ(parse_trial_data_number(c.text, value), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(value, c.accepted ? c.value : 12345) << '"' << c.text << '"';
    }
}

TEST(TrialDataRecordLine, ReadsAllTenColumns) {
    TrialDataRecord record;
    // An empty problem text means the line is a valid record and every field has been filled.
    EXPECT_EQ(record_line_problem("S07\t12\t-1\tPRAC\t5\t2\t0\tINC\t$-3\t2001", record), "");
    EXPECT_EQ(record.subject, "S07");
    EXPECT_EQ(record.trial, 12);
    EXPECT_EQ(record.phase, -1);
    EXPECT_EQ(record.label, "PRAC");
    EXPECT_EQ(record.stimulus, 5);
    EXPECT_EQ(record.duration_s, 2);
    EXPECT_EQ(record.responded, 0);
    EXPECT_EQ(record.eval, "INC");
    EXPECT_EQ(record.score, -3);
    EXPECT_EQ(record.response_time_ms, 2001);
}

// Values at the edge of what the program writes: a window below one second is DUR 0, a
// withheld response after a window of 0 ms RT 1, a score of 0.
TEST(TrialDataRecordLine, AcceptsTheSmallestValuesTheProgramWrites) {
    // The last line holds the top of each range, with STIM 5 as the highest picture number, while
    // the first two hold the lowest.
    const char *const lines[] = {
        "S07\t1\t-1\tPRAC\t0\t0\t0\tINC\t$0\t1",
        "S07\t1\t-1\tPRAC\t0\t0\t1\tCOR\t$-1\t0",
        "S07\t9\t9\tREV\t5\t9\t1\tCOR\t$9\t999",
    };
    for (const char *line : lines) {
        TrialDataRecord record;
        EXPECT_EQ(record_line_problem(line, record), "") << line;
    }
}

// Only the exact ten names give no problem. A trailing CR is named as CR_LF_PROBLEM only when the
// rest is exactly the header; any other line ending in CR gets the generic message.
TEST(TrialDataHeader, NamesCrLfLineEndsAndAnythingElse) {
    const struct {
        std::string line;
        std::string problem;
    } cases[] = {
        {"SUBJECT\tTRL\tPHASE\tLABEL\tSTIM\tDUR\tRESP\tEVAL\tTOTAL\tRT", ""},
        {"SUBJECT\tTRL\tPHASE\tLABEL\tSTIM\tDUR\tRESP\tEVAL\tTOTAL\tRT\r", CR_LF_PROBLEM},
        {"SUBJECT\tTRL\tPHASE\tLABEL\tSTIM\tDUR\tRESP\tEVAL\tTOTAL\tR\r",
         "not the trial data header"},
        {"SUBJECT\tTRL\tPHASE\tLABEL\tSTIM\tDUR\tRESP\tEVAL\tTOTAL", "not the trial data header"},
        {"\r", "not the trial data header"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(header_line_problem(c.line), c.problem) << c.line;
}

// Each line carries a single fault. Columns are split on every tab, so an empty line is 1 column
// and a trailing tab makes 11. Numbers must pass the same rules as parse_trial_data_number, and
// TOTAL must also begin with "$".
TEST(TrialDataRecordLine, NamesTheFirstProblemOfALineThatIsNoRecord) {
    const struct {
        std::string line;
        const char *problem;
    } cases[] = {
        {"", "has 1 column, not 10"},
        {"S07\t1\t0\tREV\t2\t2\t1\tCOR\t$1", "has 9 columns, not 10"},
        {"S07\t1\t0\tREV\t2\t2\t1\tCOR\t$1\t500\t", "has 11 columns, not 10"},
        {"S07\tx\t0\tREV\t2\t2\t1\tCOR\t$1\t500", "TRL is not a number: x"},
        {"S07\t1\t\tREV\t2\t2\t1\tCOR\t$1\t500", "PHASE is not a number: "},
        {"S07\t1\t0\tREV\t2.5\t2\t1\tCOR\t$1\t500", "STIM is not a number: 2.5"},
        {"S07\t1\t0\tREV\t2\t+2\t1\tCOR\t$1\t500", "DUR is not a number: +2"},
        {"S07\t1\t0\tREV\t2\t2\ty\tCOR\t$1\t500", "RESP is not a number: y"},
        {"S07\t1\t0\tREV\t2\t2\t1\tCOR\t1\t500", "TOTAL is not \"$\" and a number: 1"},
        {"S07\t1\t0\tREV\t2\t2\t1\tCOR\t$\t500", "TOTAL is not \"$\" and a number: $"},
        {"S07\t1\t0\tREV\t2\t2\t1\tCOR\t$1\t500\r", "RT is not a number: 500\r"},
        {"S07\t1\t0\tREV\t2\t2\t1\tCOR\t$1\t" + std::string(50, '9'),
         "RT is not a number: 9999999999999999999999999999999999999999..."},
        {"S07\t1\t0\trev\t2\t2\t1\tCOR\t$1\t500", "LABEL is none of PRAC, REV, tEXT, EXT: rev"},
        {"S07\t1\t0\tREV\t2\t2\t1\tINCORRECT\t$1\t500", "EVAL is neither COR nor INC: INCORRECT"},
        {"\t1\t0\tREV\t2\t2\t1\tCOR\t$1\t500", "SUBJECT is empty"},
        {"S07\t0\t0\tREV\t2\t2\t1\tCOR\t$1\t500", "TRL is below 1: 0"},
        {"S07\t1\t0\tREV\t6\t2\t1\tCOR\t$1\t500", "STIM is not a picture number 0 to 5: 6"},
        {"S07\t1\t0\tREV\t-1\t2\t1\tCOR\t$1\t500", "STIM is not a picture number 0 to 5: -1"},
        {"S07\t1\t0\tREV\t2\t2\t2\tINC\t$1\t500", "RESP is neither 0 nor 1: 2"},
        {"S07\t1\t0\tREV\t2\t-1\t1\tCOR\t$1\t500", "DUR is negative: -1"},
        {"S07\t1\t0\tREV\t2\t2\t1\tCOR\t$1\t-5", "RT is negative: -5"},
    };
    // A fresh record for each case keeps a partly filled record from one case out of the next.
    for (const auto &c : cases) {
        TrialDataRecord record;
        EXPECT_EQ(record_line_problem(c.line, record), c.problem) << c.line;
    }
}

// parse_record_line does not stop at the first bad number. It sets one bit per unreadable column,
// here TRL, STIM and TOTAL ("z" after no "$"), while PHASE and RESP stay readable.
TEST(TrialDataRecordLine, ParseMarksEachUnreadableNumberAndCountsColumns) {
    TrialDataRecord record;
    RecordParse parse = parse_record_line("S\tx\t0\tREV\ty\t2\t1\tCOR\tz\t500", record);
    EXPECT_TRUE(parse.has_ten_columns());
    EXPECT_EQ(parse.unreadable_mask,
              column_bit(COLUMN_TRL) | column_bit(COLUMN_STIM) | column_bit(COLUMN_TOTAL));
    EXPECT_TRUE(parse.numbers_readable(column_bit(COLUMN_PHASE) | column_bit(COLUMN_RESP)));
    // A 100000-character line without tabs is still counted as a single column.
    EXPECT_EQ(parse_record_line(std::string(100000, 'y'), record).columns, 1);
}

// for_each_line strips only the "\n". A CR stays in the line, empty content gives no lines, and a
// final "\n" adds no empty last line.
TEST(TrialDataFile, LinesAreNumberedWithoutTheirEndsAndALastLineNeedsNoEnd) {
    const struct {
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},           {"\n", {""}}, {"a\nb\n", {"a", "b"}}, {"a\n\nb", {"a", "", "b"}},
        {"a\r\n", {"a\r"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> lines;
        for_each_line(c.content, [&](long number, std::string_view line) {
            // Numbers start at 1 and rise by one per line, blank lines included.
            EXPECT_EQ(number, static_cast<long>(lines.size()) + 1);
            lines.emplace_back(line);
        });
        EXPECT_EQ(lines, c.lines) << c.content;
    }
}

// 200000 bytes followed by a last line with no newline must come back byte for byte.
TEST(TrialDataFile, ReadsAFileWholeAndRefusesWhatIsNoReadableFile) {
    std::string path = testing::TempDir() + "/trial_data_reader_whole.txt";
    std::string text(200000, 'q');
    text += "\nend";
    FILE *file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs(text.c_str(), file);
    fclose(file);
    // "old" shows that a successful read replaces the content rather than appending to it.
    std::string content = "old";
    EXPECT_TRUE(read_whole_file(path, content));
    EXPECT_EQ(content, text);
    remove(path.c_str());
    // The same path after removal is no file, and a directory is not a readable file either.
    EXPECT_FALSE(read_whole_file(path, content));
    EXPECT_FALSE(read_whole_file(testing::TempDir(), content));
}
