// The trial data file: its path, its header and the one record line per completed
// trial. The file is opened, written, flushed to disk and closed for every line, so a
// killed process or a power cut leaves every completed trial whole in it.
#include "recording/trial_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/experiment_state.h"
#include "common/fatal_stop.h"

std::string trial_log_path(const char *id) {
    return std::string("data//") + id + "data.txt";
}

// Each later test overrides an earlier one; with the configured phase numbering at
// most one of them applies.
const char *phase_label(int phase_index) {
    const char *label = "REV";
    if (phase_index == 0)
        label = "PRAC";
    if (phase_index == experiment_config.extinction_phase)
        label = "EXT";
    if (phase_index == experiment_config.practice_extinction_phase)
        label = "tEXT";
    return label;
}

// The record's line with its line end, whole whatever the identifier's length.
static std::string format_record_line(const TrialRecord &record) {
    const char *format = "%s\t%d\t%d\t%s\t%d\t%d\t%d\t%s\t$%d\t%d\n";
    const char *eval = record.correct == 1 ? "COR" : "INC";
    auto print = [&](char *out, size_t size) {
        return snprintf(out, size, format, subject_id, record.trial_index + 1,
                        record.phase_index - 1, phase_label(record.phase_index), record.stimulus,
                        record.response_window / 1000, record.responded, eval, record.score,
                        record.response_time_ms);
    };
    std::string line(static_cast<size_t>(print(nullptr, 0)), '\0');
    print(&line[0], line.size() + 1);
    return line;
}

// Opens `path` with `mode`, writes `text`, and forces it to the disk before closing.
// Returns true only when the open, the write, the flush, the sync and the close all
// succeeded; a line shorter than the stream's buffer goes out in one write.
static bool write_to_disk(const std::string &path, const char *mode, const std::string &text) {
    FILE *file = fopen(path.c_str(), mode);
    if (file == nullptr)
        return false;
    bool ok = fputs(text.c_str(), file) >= 0;
    ok = ok && fflush(file) == 0;
    ok = ok && fsync(fileno(file)) == 0;
    ok = fclose(file) == 0 && ok;
    return ok;
}

// Forces the directory entry of a newly created `path` to the disk, so the file itself
// survives a power cut. Returns false on failure; a file system that cannot sync
// directories (EINVAL) counts as success.
static bool sync_parent_directory(const std::string &path) {
    std::string directory = path.substr(0, path.rfind('/') + 1);
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0 || errno == EINVAL;
    ok = close(fd) == 0 && ok;
    return ok;
}

// Ends the program with the one message for every failure of the trial data file.
[[noreturn]] static void stop_cannot_write(const std::string &path) {
    std::string text = "Cannot open data file for writing " + path;
    fatal_stop(text.c_str());
}

void create_trial_log() {
    std::string path = trial_log_path(subject_id);
    if (!write_to_disk(path, "w", TRIAL_LOG_HEADER) || !sync_parent_directory(path))
        stop_cannot_write(path);
}

void append_trial_record(const TrialRecord &record) {
    std::string path = trial_log_path(subject_id);
    if (!write_to_disk(path, "a", format_record_line(record)))
        stop_cannot_write(path);
}
