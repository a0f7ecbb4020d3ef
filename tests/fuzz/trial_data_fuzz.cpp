// libFuzzer target for the trial data reader and what reads through it: any bytes as
// a data file are either a subject the analysis measures or a file:line reason, and
// the summary's text is made from whatever the report would count. A line the reader
// accepts as a record must write back as the very same bytes.
// Built and run by tests/fuzz/run-trial-data-fuzz (clang, not part of the normal build).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "analyse/measures/measures.h"
#include "analyse/input/subject_data.h"
#include "recording/summary_text.h"
#include "recording/trial_data_reader.h"

// `record` written as the program writes a record line.
static std::string written(const TrialDataRecord &r) {
    return r.subject + "\t" + std::to_string(r.trial) + "\t" + std::to_string(r.phase) + "\t" +
           r.label + "\t" + std::to_string(r.stimulus) + "\t" + std::to_string(r.duration_s) +
           "\t" + std::to_string(r.responded) + "\t" + r.eval + "\t$" + std::to_string(r.score) +
           "\t" + std::to_string(r.response_time_ms);
}

// Whole numbers written without leading zeros (the program never writes "007" or "-0").
static bool canonical_numbers(std::string_view line) {
    for (size_t i = 0; i < line.size(); ++i) {
        bool starts_number =
            i == 0 || line[i - 1] == '\t' || line[i - 1] == '-' || line[i - 1] == '$';
        if (starts_number && line[i] == '0' && i + 1 < line.size() && line[i + 1] >= '0' &&
            line[i + 1] <= '9')
            return false;
        if (line[i] == '-' && i + 1 < line.size() && line[i + 1] == '0')
            return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string content(reinterpret_cast<const char *>(data), size);
    std::vector<TrialDataRecord> counted;
    for_each_line(content, [&](long, std::string_view line) {
        TrialDataRecord record;
        if (record_line_problem(line, record).empty()) {
            if (canonical_numbers(line) && written(record) != line)
                __builtin_trap();
            counted.push_back(record);
        }
    });
    for (int num_reversals : {0, 1, 3, 7}) {
        ExperimentConfig config{};
        config.num_reversals = num_reversals;
        config.phase_count = num_reversals + 4;
        config.practice_extinction_phase = num_reversals + 2;
        config.extinction_phase = num_reversals + 3;
        summary_report_text("F", config, counted);
    }
    static const std::string path =
        "/dev/shm/torvex-fuzz-" + std::to_string(getpid()) + "/Fdata.txt";
    static bool made = [] {
        std::string folder = path.substr(0, path.rfind('/'));
        return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
    }();
    if (!made)
        return 0;
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    fwrite(data, 1, size, file);
    fclose(file);
    Subject subject;
    subject.id = "F";
    subject.data_path = path;
    std::string problem = load_subject(subject);
    if (problem.empty()) {
        SubjectMeasures measures = measure_subject(subject);
        if (measures.trials.size() != subject.trials.size())
            __builtin_trap();
        for (const PhaseMeasures &phase : measures.phases) {
            d_prime_text(phase.tally);
            criterion_c_text(phase.tally);
            median_time_text(phase.tally);
        }
    } else if (problem.compare(0, path.size() + 1, path + ":") != 0) {
        __builtin_trap();
    }
    return 0;
}
