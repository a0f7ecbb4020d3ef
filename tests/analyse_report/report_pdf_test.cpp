// torvex-analyse --report drawn for real and read back with poppler-utils: the study
// page (its response windows in milliseconds), the data-quality table (with what an
// events file shows of its session), the reversal-aligned numbers of three hand-worked
// subjects, the subjects table continued with its header, the page count, embedded
// fonts, the same bytes for the same input (the creation date only from
// SOURCE_DATE_EPOCH), nothing left behind where the report cannot be written, and the
// learning models' page and each subject's best model with --models.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "report_rig.h"

namespace {

const std::string HEADER = "SUBJECT\tTRL\tPHASE\tLABEL\tSTIM\tDUR\tRESP\tEVAL\tTOTAL\tRT\n";

// A data file's records of subject `id` from one string a phase, 'c' correct and 'w'
// wrong, each a press to picture 2 (RT 400).
std::string data_of(const std::string &id, const std::vector<std::string> &phases) {
    std::string data = HEADER;
    int score = 0;
    for (size_t p = 0; p < phases.size(); ++p)
        for (size_t t = 0; t < phases[p].size(); ++t) {
            bool correct = phases[p][t] == 'c';
            score += correct ? 1 : -1;
            data += id + "\t" + std::to_string(t + 1) + "\t" + std::to_string(int(p) - 1) + "\t" +
                    (p == 0 ? "PRAC" : "REV") + "\t2\t2\t1\t" + (correct ? "COR" : "INC") + "\t$" +
                    std::to_string(score) + "\t400\n";
        }
    return data;
}

} // namespace

// The three subjects of AlignedAccuracy (report_model_test.cpp): A reached two reversal
// phases (3 and 2 trials), B one (4 trials), C none; practice 2, 3 and 1 trials.
TEST_F(ReportTest, DrawsTheAlignedNumbersWorkedOutByHandAndEverySection) {
    write(dir_ + "/data/Adata.txt", data_of("A", {"cw", "cc", "wcc", "cw"}));
    write(dir_ + "/data/Bdata.txt", data_of("B", {"ccw", "ccc", "wwcc"}));
    write(dir_ + "/data/Cdata.txt", data_of("C", {"w", "cw"}));
    ASSERT_EQ(run({"--report", dir_ + "/study.pdf", dir_ + "/data"}), 0) << err_;
    EXPECT_EQ(out_, "torvex-analyse: 3 subjects: report " + dir_ + "/study.pdf\n");
    const std::vector<std::string> pages = pages_of(dir_ + "/study.pdf");
    // study, data quality, the group (two pages), subjects, one page per subject
    ASSERT_EQ(pages.size(), 8u);
    EXPECT_NE(squeezed(output_of("pdfinfo " + dir_ + "/study.pdf")).find("Pages: 8\n"),
              std::string::npos);
    EXPECT_NE(pages[0].find("torvex study report"), std::string::npos);
    EXPECT_NE(squeezed(pages[0]).find(dir_ + "/data 3\n"), std::string::npos) << pages[0];
    EXPECT_NE(pages[0].find("3 subjects analysed, 0 left out."), std::string::npos);
    EXPECT_NE(pages[0].find("page 1 of 8"), std::string::npos);
    EXPECT_NE(squeezed(pages[1]).find("C no summary file beside the data"), std::string::npos);
    const std::string group = squeezed(pages[2]);
    EXPECT_NE(group.find("PRC 0.67 (3) 0.50 (2) 0.00 (1)\n"), std::string::npos) << group;
    EXPECT_NE(group.find("REV 2 0.00 (2) 0.50 (2) 1.00 (2) 1.00 (1)\n"), std::string::npos);
    EXPECT_NE(group.find("REV 3 1.00 (1) 0.00 (1)\n"), std::string::npos);
    EXPECT_NE(group.find("REV 2 (2)"), std::string::npos); // the figure's legend
    EXPECT_NE(squeezed(pages[4]).find("\nC 3 2 1 2 "), std::string::npos) << pages[4];
    EXPECT_NE(pages[7].find("Subject C"), std::string::npos);
    EXPECT_NE(pages[7].find("Learning curve of subject C"), std::string::npos);
    // every font embedded
    std::string fonts = output_of("pdffonts " + dir_ + "/study.pdf | tail -n +3");
    EXPECT_FALSE(fonts.empty());
    for (size_t at = 0; at < fonts.size(); at = fonts.find('\n', at) + 1)
        EXPECT_NE(fonts.substr(at, fonts.find('\n', at) - at).find(" yes yes yes "),
                  std::string::npos)
            << fonts;
}

TEST_F(ReportTest, LongSubjectsTableRepeatsItsHeaderOnEachPage) {
    for (int i = 0; i < 90; ++i) {
        std::string id = "P" + std::to_string(100 + i);
        write(dir_ + "/data/" + id + "data.txt", data_of(id, {"cc"}));
    }
    ASSERT_EQ(run({"--report", dir_ + "/study.pdf", dir_ + "/data"}), 0) << err_;
    int table_pages = 0, rows = 0;
    for (const std::string &page : pages_of(dir_ + "/study.pdf")) {
        if (page.find("P1") == std::string::npos || page.find("Ph 1") == std::string::npos)
            continue;
        ++table_pages;
        EXPECT_NE(squeezed(page).find("Subject Trials Phases Ph 1 COM OM PER REG"),
                  std::string::npos);
        for (size_t at = page.find("\nP1"); at != std::string::npos; at = page.find("\nP1", at + 1))
            ++rows;
    }
    EXPECT_GE(table_pages, 2);
    EXPECT_EQ(rows, 90);
}

TEST_F(ReportTest, SameInputGivesTheSameBytesWithACreationDateOnlyWhenAskedFor) {
    std::string data = FIXTURES + "/data", events = FIXTURES + "/events";
    ASSERT_EQ(run({"--report", dir_ + "/a.pdf", data, events}), 0) << err_;
    ASSERT_EQ(run({"--report", dir_ + "/b.pdf", data, events}), 0) << err_;
    std::string other_process = std::string(ANALYSE_PROGRAM) + " --report " + dir_ + "/c.pdf " +
                                data + " " + events + " >/dev/null";
    ASSERT_EQ(std::system(other_process.c_str()), 0);
    const std::string a = file_text(dir_ + "/a.pdf");
    EXPECT_EQ(a.substr(0, 5), "%PDF-");
    EXPECT_EQ(a, file_text(dir_ + "/b.pdf"));
    EXPECT_EQ(a, file_text(dir_ + "/c.pdf"));
    EXPECT_EQ(output_of("pdfinfo " + dir_ + "/a.pdf").find("CreationDate"), std::string::npos);

    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    ASSERT_EQ(run({"--report", dir_ + "/d.pdf", data, events}), 0) << err_;
    EXPECT_NE(output_of("TZ=UTC pdfinfo " + dir_ + "/d.pdf").find("Tue Nov 14 22:13:20 2023 UTC"),
              std::string::npos)
        << output_of("pdfinfo " + dir_ + "/d.pdf");
    ASSERT_EQ(run({"--report", dir_ + "/e.pdf", data, events}), 0) << err_;
    EXPECT_EQ(file_text(dir_ + "/d.pdf"), file_text(dir_ + "/e.pdf"));
    setenv("SOURCE_DATE_EPOCH", "yesterday", 1);
    EXPECT_EQ(run({"--report", dir_ + "/f.pdf", data}), 2);
    EXPECT_NE(err_.find("SOURCE_DATE_EPOCH is not a whole number of seconds: yesterday"),
              std::string::npos);
    EXPECT_FALSE(exists(dir_ + "/f.pdf"));
    unsetenv("SOURCE_DATE_EPOCH");
}

// Where the report cannot be written, nothing is: no report, no temporary file, and no
// table either (the outputs go together).
TEST_F(ReportTest, UnwritablePathLeavesNothingBehind) {
    write(dir_ + "/not-a-folder", "");
    std::filesystem::create_directories(dir_ + "/taken.pdf");
    const std::string cases[] = {dir_ + "/not-a-folder/study.pdf", dir_ + "/taken.pdf"};
    for (const std::string &path : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(run({"--out", dir_ + "/out", "--report", path, FIXTURES + "/data"}), 1);
        EXPECT_NE(err_.find("nothing was written"), std::string::npos) << err_;
        EXPECT_FALSE(exists(dir_ + "/out/trials.tsv"));
        std::vector<std::string> left;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(dir_))
            if (entry.is_regular_file() && entry.path().filename() != "not-a-folder")
                left.push_back(entry.path());
        EXPECT_EQ(left, std::vector<std::string>{});
    }
}

// The session of a lab's first day, as its events file and sidecar record it: the normal
// priority, an irregular refresh, a picture a refresh late, a code 14.4 ms after its frame.
// The data-quality page lists the subject with each of them, says the limits, and names
// the trigger device and pulse.
TEST_F(ReportTest, DataQualityPageSaysWhatTheEventsFileShows) {
    const std::string events = FIXTURES + "/events/";
    for (const char *name : {"E01data.txt", "E01_sumdata.txt"})
        write(dir_ + "/data/" + name, file_text(events + name));
    std::string json = file_text(events + "E01_events_triggers.json");
    json = replaced(json, "\"SCHED_FIFO 10, the library's threads 11; memory locked\"",
                    "\"normal (no right to raise it); memory not locked\"");
    json = replaced(json, "\"RefreshIntervalSDMs\": 0.004", "\"RefreshIntervalSDMs\": 2.5");
    json = replaced(json, "\"RefreshRegular\": true", "\"RefreshRegular\": false");
    write(dir_ + "/data/E01_events.json", json);
    std::string tsv = file_text(events + "E01_events_triggers.tsv");
    tsv = replaced(tsv, "\t50\t3.700141\tsent", "\t50\t3.714429\tsent");
    tsv = replaced(tsv, "\t48765\tpresent\t0\t", "\t48765\tpresent\t1\t");
    write(dir_ + "/data/E01_events.tsv", tsv);
    ASSERT_EQ(run({"--report", dir_ + "/study.pdf", dir_ + "/data"}), 0) << err_;
    std::string quality;
    for (const std::string &page : pages_of(dir_ + "/study.pdf"))
        if (page.find("Data quality") != std::string::npos && quality.empty())
            quality = flowing(page);
    ASSERT_FALSE(quality.empty());
    for (const char *text :
         {"1 of 1 subject needs a look", "went out more than 1 ms after its onset",
          "1 of 13 EEG trigger codes went out later than 1 ms after their onsets (the largest "
          "14.400 ms after)",
          "2 of 31 frames missed their refresh (came on a later one than asked for), 1 of them a "
          "picture",
          "the run's scheduling priority was not raised",
          "the start-up check found the refresh irregular (16.667 ms, SD 2.500 ms;",
          "E01 serial /dev/ttyUSB0 500 14 1 2 1 0.108 14.400"})
        EXPECT_NE(quality.find(text), std::string::npos) << text << "\n" << quality;
    EXPECT_EQ(quality.find("No subject needs a look"), std::string::npos);
}

// The study page gives the windows in milliseconds where the events file's configuration
// is known (E01's 1000 ms is not "1,000 to 1,999 ms"), and DUR's whole seconds, said so,
// for the subjects without one.
TEST_F(ReportTest, StudyPageGivesResponseWindowsInMillisecondsWhereTheConfigurationIsKnown) {
    ASSERT_EQ(run({"--report", dir_ + "/study.pdf", FIXTURES + "/data", FIXTURES + "/events"}), 0)
        << err_;
    const std::string study = flowing(pages_of(dir_ + "/study.pdf").at(0));
    for (const char *text :
         {"a window of 1,000 ms (the configuration in the events file): 2 trials of 1 subject",
          "a window of 2,000 ms (the configuration in the events file): 1 trial of 1 subject",
          "DUR 1, a window of 1,000 to 1,999 ms (whole seconds only: no events file gives the "
          "configuration): 3 trials of 2 subjects"})
        EXPECT_NE(study.find(text), std::string::npos) << text << "\n" << study;
}

namespace {

// The rows of a TSV file as maps from its header's names to the cells.
std::vector<std::map<std::string, std::string>> tsv_rows(const std::string &text) {
    const std::vector<std::vector<std::string>> lines = tsv_cells(text);
    std::vector<std::map<std::string, std::string>> rows;
    for (size_t r = 1; r < lines.size(); ++r) {
        std::map<std::string, std::string> row;
        for (size_t c = 0; c < lines[0].size() && c < lines[r].size(); ++c)
            row[lines[0][c]] = lines[r][c];
        rows.push_back(row);
    }
    return rows;
}

// `value` (a cell of the tables) printed as the report prints it.
std::string as_printed(const std::string &value, const char *format) {
    char text[40];
    snprintf(text, sizeof text, format, std::stod(value));
    return text;
}

} // namespace

// With --models the report gains the models page (the comparison as model_comparison.tsv
// has it, every parameter over the subjects, the figures) and on each subject's page its
// best model with the parameters models.tsv gives, drawn over its learning curve.
TEST_F(ReportTest, ModelsPageAndEachSubjectsBestModelAgreeWithTheTables) {
    ASSERT_EQ(run({"--models", "--out", dir_ + "/out", "--report", dir_ + "/study.pdf",
                   FIXTURES + "/data", FIXTURES + "/events"}),
              0)
        << err_;
    const std::vector<std::string> pages = pages_of(dir_ + "/study.pdf");
    std::string models_page, all;
    for (const std::string &page : pages) {
        all += squeezed(page);
        if (page.find("Learning models") != std::string::npos && models_page.empty())
            models_page = squeezed(page);
    }
    ASSERT_FALSE(models_page.empty()) << all;
    for (const auto &row : tsv_rows(file_text(dir_ + "/out/model_comparison.tsv"))) {
        // model, subjects, summed BIC and subjects best fitted, as in the table
        const std::string cells = " " + row.at("subjects") + " " +
                                  as_printed(row.at("summed_bic"), "%.1f") + " " +
                                  row.at("subjects_best") + " ";
        EXPECT_NE(models_page.find("\n" + row.at("model") + " "), std::string::npos)
            << row.at("model") << "\n"
            << models_page;
        EXPECT_NE(models_page.find(cells), std::string::npos) << cells << "\n" << models_page;
    }
    for (const char *text :
         {"Parameters over subjects", "rw_stick kappa", "Learning rates and lapses over subjects",
          "Inverse temperatures and sensitivities over subjects",
          "Biases and perseveration weights over subjects"})
        EXPECT_NE(all.find(text), std::string::npos) << text;

    // each subject's page: its best model and parameters as models.tsv has them
    int best_rows = 0;
    for (const auto &row : tsv_rows(file_text(dir_ + "/out/models.tsv"))) {
        if (row.at("best_by_bic") != "1")
            continue;
        ++best_rows;
        std::string expected = "Best learning model by BIC: " + row.at("model") + " (";
        const std::string &model = row.at("model");
        const char *const names[] = {"alpha", "beta",         "epsilon",      "rho",  "bias",
                                     "lapse", "alpha_reward", "alpha_punish", "kappa"};
        std::string parameters;
        for (const char *name : names)
            if (row.at(name) != "n/a")
                parameters += (parameters.empty() ? "" : ", ") + std::string(name) + " " +
                              as_printed(row.at(name), "%.3g");
        const std::string subject_page = "Subject " + row.at("subject");
        const size_t at = all.find(subject_page + "\n");
        ASSERT_NE(at, std::string::npos) << subject_page;
        const std::string page = all.substr(at, all.find("Subject ", at + 1) - at);
        EXPECT_NE(page.find(expected), std::string::npos) << page;
        // the paragraph wraps: compare it with its line breaks made spaces
        std::string flowing = page;
        std::replace(flowing.begin(), flowing.end(), '\n', ' ');
        EXPECT_NE(squeezed(flowing).find(expected + parameters + ")"), std::string::npos)
            << expected + parameters << "\n"
            << page;
        EXPECT_NE(page.find("p(press), model " + model), std::string::npos) << page;
        EXPECT_NE(page.find(model + " (best)"), std::string::npos) << page;
    }
    EXPECT_EQ(best_rows, 3);
}

// Without --models the report has no models page and no model on the subjects' pages.
TEST_F(ReportTest, WithoutModelsNoModelIsShown) {
    ASSERT_EQ(run({"--report", dir_ + "/study.pdf", FIXTURES + "/data"}), 0) << err_;
    for (const std::string &page : pages_of(dir_ + "/study.pdf")) {
        EXPECT_EQ(page.find("Learning models"), std::string::npos);
        EXPECT_EQ(page.find("p(press)"), std::string::npos);
        EXPECT_EQ(page.find("Best learning model"), std::string::npos);
    }
}
