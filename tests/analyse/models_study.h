// A small study for the tests of the learning models' outputs, written into a folder from
// the hand-made fixtures and a few subjects made here: each kind of subject the models
// must handle, read back as the tables and the report show them.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_text.h"

namespace models_study {

// The subjects of the study, sorted as the analysis sorts them.
inline const std::vector<std::string> SUBJECTS = {"A01", "B-02", "D08", "E01",
                                                  "L09", "N05",  "Y06", "Z07"};

inline void put(const std::string &path, const std::string &text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// `text` with every `from` made `to`.
inline std::string replaced(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// A data file of `id` from one pattern a phase (PHASE -1 first, NumReversals 1: practice,
// the learning phase, the reversal, practice extinction, extinction), a letter a trial:
// 'h' a press to the go picture (correct), 'c' a withholding from the no-go picture
// (correct), 'f' a press to the no-go picture, 'm' a withholding from the go picture.
inline std::string data_file(const std::string &id, const std::vector<std::string> &phases) {
    static const char *const LABELS[] = {"PRAC", "REV", "REV", "tEXT", "EXT"};
    // go and no-go picture of each phase: the reversal swaps the learning phase's pair
    static const int GO[] = {0, 2, 3, 4, 4}, NO_GO[] = {1, 3, 2, 5, 5};
    std::string data = "SUBJECT\tTRL\tPHASE\tLABEL\tSTIM\tDUR\tRESP\tEVAL\tTOTAL\tRT\n";
    int score = 0;
    for (size_t p = 0; p < phases.size(); ++p)
        for (size_t t = 0; t < phases[p].size(); ++t) {
            const char c = phases[p][t];
            const bool pressed = c == 'h' || c == 'f', correct = c == 'h' || c == 'c';
            const bool go = (c == 'h' || c == 'm') && p != 4; // extinction has no go picture
            score += correct ? 1 : -1;
            data += id + "\t" + std::to_string(t + 1) + "\t" + std::to_string(int(p) - 1) + "\t" +
                    LABELS[p] + "\t" + std::to_string(go ? GO[p] : NO_GO[p]) + "\t2\t" +
                    (pressed ? "1" : "0") + "\t" + (correct ? "COR" : "INC") + "\t$" +
                    std::to_string(score) + "\t" + (pressed ? "420" : "2001") + "\n";
        }
    return data;
}

// Writes the study into `dir` (made if need be) from the fixtures in `fixtures`:
//   A01, B-02  the hand-made subjects of fixtures/data, with their summaries
//   E01        fixtures/events: an events file beside the data
//   D08        E01's session as a dry run: every trigger code logged, none sent
//   L09        a subject who learns over 28 trials of every phase
//   N05, Y06   a subject who never pressed, and one who always did
//   Z07        a data file without trials
inline void write_study(const std::string &dir, const std::string &fixtures) {
    std::filesystem::create_directories(dir);
    for (const char *name : {"A01data.txt", "A01_sumdata.txt", "B-02data.txt", "B-02_sumdata.txt"})
        put(dir + "/" + name, file_text(fixtures + "/data/" + name));
    for (const char *name : {"E01data.txt", "E01_sumdata.txt", "E01_events.tsv", "E01_events.json"})
        put(dir + "/" + name, file_text(fixtures + "/events/" + name));
    put(dir + "/D08data.txt", replaced(file_text(fixtures + "/events/E01data.txt"), "E01", "D08"));
    put(dir + "/D08_sumdata.txt",
        replaced(file_text(fixtures + "/events/E01_sumdata.txt"), "E01", "D08"));
    std::string dry = file_text(fixtures + "/events/E01_events_triggers.tsv");
    for (const char *outcome : {"\tsent\n", "\tshortened\n"})
        dry = replaced(dry, outcome, "\tlogged\n");
    put(dir + "/D08_events.tsv", replaced(dry, "\t40\tn/a\tfailed\n", "\t40\t11.251940\tlogged\n"));
    std::string sidecar = file_text(fixtures + "/events/E01_events_triggers.json");
    sidecar = replaced(sidecar, "\"TriggerPort\": \"serial\"", "\"TriggerPort\": \"log\"");
    put(dir + "/D08_events.json", sidecar);
    put(dir + "/L09data.txt",
        data_file("L09", {"hcmchchc", "fmhchchchc", "mfmhchchc", "hc", "fcfcc"}));
    put(dir + "/N05data.txt", data_file("N05", {"mcmc", "cmcm", "", "", ""}));
    put(dir + "/Y06data.txt", data_file("Y06", {"hfhf", "fhfh", "", "", ""}));
    put(dir + "/Z07data.txt", data_file("Z07", {}));
}

} // namespace models_study
