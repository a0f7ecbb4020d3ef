// torvex-analyse --report drawn for real and read back with poppler-utils: the study
// page (its response windows in milliseconds), the data-quality table (with what an
// events file shows of its session), the reversal-aligned numbers of three hand-worked
// subjects, the subjects table continued with its header, the page count, embedded
// fonts, the same bytes for the same input (the creation date only from
// SOURCE_DATE_EPOCH), nothing left behind where the report cannot be written, and the
// learning models' page and each subject's models with --models, cell by cell against
// the tables.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "analyse/models_study.h"
#include "report_rig.h"
#include "support/models_by_hand.h"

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

using Row = std::map<std::string, std::string>;

// `value` (a cell of the tables) printed as the report prints it.
std::string as_printed(const std::string &value, const char *format) {
    if (value == "n/a")
        return "n/a";
    char text[40];
    snprintf(text, sizeof text, format, std::stod(value));
    return text;
}

std::string joined(const std::vector<std::string> &parts, const char *between = ", ") {
    std::string text;
    for (const std::string &part : parts)
        text += (text.empty() ? "" : between) + part;
    return text;
}

// The words of `text`, sorted: a table row whose wrapping cells run over a second line
// still has all its words.
std::vector<std::string> words_of(const std::string &text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    std::sort(words.begin(), words.end());
    return words;
}

// The table row of `text` (squeezed) whose first line starts with `start`: that line and
// the lines after it up to the next empty one.
std::string row_block(const std::string &text, const std::string &start) {
    const size_t at = text.find("\n" + start);
    if (at == std::string::npos)
        return "";
    const size_t end = text.find("\n\n", at + 1);
    return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// Expects a row of the table in `text` starting with `cells[0]`: its words exactly the
// cells' words, and its first line holding the unwrapped cells `line` in order.
void expect_row(const std::string &text, const std::vector<std::string> &cells,
                const std::string &line) {
    const std::string block = row_block(text, cells[0] + " ");
    ASSERT_FALSE(block.empty()) << cells[0] << "\n" << text;
    EXPECT_EQ(words_of(block), words_of(joined(cells, " "))) << block;
    EXPECT_NE(block.substr(0, block.find('\n')).find(line), std::string::npos) << line << "\n"
                                                                               << block;
}

// What models.tsv says of one parameter over the subjects with trials: median, lowest,
// highest, and how many fits sit on one of its bounds.
struct Spread {
    std::vector<double> values;
    long at_bound = 0;
};

} // namespace

// With --models, on a study with each kind of subject (mixed answers, one who never and
// one who always pressed, one without trials, a dry-run session), the report read back
// from the PDF against the tables: every cell of the models page's two tables, and on
// each subject's page its best model with its parameters, the description of its
// answers, and every model's row with its mark of the best.
TEST_F(ReportTest, ModelsPageAndEachSubjectsModelsAgreeWithTheTables) {
    models_study::write_study(dir_ + "/study", FIXTURES);
    ASSERT_EQ(
        run({"--models", "--out", dir_ + "/out", "--report", dir_ + "/study.pdf", dir_ + "/study"}),
        0)
        << err_;
    std::string models_page, all;
    for (const std::string &page : pages_of(dir_ + "/study.pdf")) {
        all += squeezed(page);
        if (page.find("Learning models\n") != std::string::npos && models_page.empty())
            models_page = squeezed(page);
    }
    ASSERT_FALSE(models_page.empty()) << all;
    for (const Row &row : tsv_rows(file_text(dir_ + "/out/model_comparison.tsv"))) {
        SCOPED_TRACE(row.at("model"));
        std::vector<std::string> names;
        for (const by_hand::Parameter &p : by_hand::model_named(row.at("model")).parameters)
            names.push_back(p.name);
        const std::string numbers =
            " " + row.at("subjects") + " " + as_printed(row.at("summed_bic"), "%.1f") + " " +
            row.at("subjects_best") + " " + as_printed(row.at("mean_likelihood_per_trial"), "%.3f");
        expect_row(models_page, {row.at("model"), joined(names), numbers}, numbers);
    }

    const std::vector<Row> fits = tsv_rows(file_text(dir_ + "/out/models.tsv"));
    for (const by_hand::Model &model : by_hand::shipped())
        for (const by_hand::Parameter &p : model.parameters) {
            Spread spread;
            for (const Row &row : fits) {
                if (row.at("model") != model.name || row.at("trials") == "0")
                    continue;
                spread.values.push_back(std::stod(row.at(p.name)));
                spread.at_bound +=
                    ("," + row.at("at_bound") + ",").find("," + std::string(p.name) + ",") !=
                    std::string::npos;
            }
            const auto [low, high] =
                std::minmax_element(spread.values.begin(), spread.values.end());
            char line[200];
            snprintf(line, sizeof line, "\n%s %s %.3g %.3g %.3g %ld\n", model.name, p.name,
                     by_hand::median(spread.values), *low, *high, spread.at_bound);
            EXPECT_NE(all.find(line), std::string::npos) << line << models_page;
        }

    for (const std::string &subject : models_study::SUBJECTS) {
        SCOPED_TRACE(subject);
        const size_t at = all.find("\nSubject " + subject + "\n");
        ASSERT_NE(at, std::string::npos);
        const std::string page = all.substr(at, all.find("\nSubject ", at + 1) - at);
        std::string flowing = page;
        std::replace(flowing.begin(), flowing.end(), '\n', ' ');
        flowing = squeezed(flowing);
        std::vector<const Row *> rows;
        for (const Row &row : fits)
            if (row.at("subject") == subject)
                rows.push_back(&row);
        ASSERT_EQ(rows.size(), 4u);
        if (rows[0]->at("trials") == "0") {
            EXPECT_NE(page.find("Learning models: no trials to fit."), std::string::npos) << page;
            EXPECT_EQ(page.find("Best learning model"), std::string::npos);
            EXPECT_EQ(page.find("(best)"), std::string::npos);
            continue;
        }
        int marked = 0;
        for (const Row *row : rows) {
            std::vector<std::string> parameters;
            for (const by_hand::Parameter &p : by_hand::model_named(row->at("model")).parameters)
                parameters.push_back(std::string(p.name) + " " +
                                     as_printed(row->at(p.name), "%.3g"));
            const bool best = row->at("best_by_bic") == "1";
            marked += best;
            std::string bounds;
            for (char c : row->at("at_bound"))
                bounds += c == ',' ? std::string(", ") : std::string(1, c);
            const std::string numbers = " " + as_printed(row->at("nll"), "%.2f") + " " +
                                        as_printed(row->at("bic"), "%.2f") + " ";
            expect_row(
                page,
                {row->at("model") + (best ? " (best)" : ""), joined(parameters), numbers, bounds},
                numbers);
            if (best) {
                EXPECT_NE(flowing.find("Best learning model by BIC: " + row->at("model") + " (" +
                                       joined(parameters) + ")"),
                          std::string::npos)
                    << flowing;
            }
        }
        EXPECT_EQ(marked, 1);
        const std::string answers = rows[0]->at("answers");
        const char never[] = "The subject never pressed: the learning rate cannot be told from "
                             "the temperature.";
        const char always[] = "The subject always pressed: the learning rate cannot be told from "
                              "the temperature.";
        EXPECT_EQ(flowing.find(never) != std::string::npos, answers == "never_pressed") << flowing;
        EXPECT_EQ(flowing.find(always) != std::string::npos, answers == "always_pressed")
            << flowing;
    }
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
