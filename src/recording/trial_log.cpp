// The trial data file: its path, its header and the one record line per completed
// trial. The file is opened, written, synced to disk and closed for every line, so a
// killed process or a power cut leaves every completed trial whole in it; a line whose
// write or sync fails is cut off again, so a disk fault never leaves half a record.
#include "recording/trial_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/experiment_state.h"
#include "recording/file_calls.h"
#include "recording/phase_kind.h"

std::string trial_log_path(const char *id) {
    return std::string("data//") + id + "data.txt";
}

const char *phase_label(int phase_index) {
    return PHASE_LABELS[phase_kind(phase_index, experiment_config)];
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

// Creates the file only where nothing is (O_EXCL also refuses any symbolic link, even a
// dangling one), so no earlier subject's file is ever emptied or written through.
bool create_trial_log() {
    std::string path = trial_log_path(subject_id);
    int fd = create_exclusive(path);
    if (fd < 0 && errno == EEXIST)
        return false;
    if (fd < 0)
        stop_cannot_write(path);
    bool ok = write_synced_or_cut_back(fd, TRIAL_LOG_HEADER, 0);
    ok = file_calls.close(fd) == 0 && ok;
    ok = ok && sync_parent_directory(path);
    if (!ok) {
        // The file is this run's own and holds no trial: removed, the identifier stays free.
        file_calls.unlink(path.c_str());
        stop_cannot_write(path);
    }
    return true;
}

void remove_trial_log() {
    file_calls.unlink(trial_log_path(subject_id).c_str());
}

// Appends to the existing file only: a file that has vanished is not made anew without
// its header, and a symbolic link put in its place is not followed.
void append_trial_record(const TrialRecord &record) {
    std::string path = trial_log_path(subject_id);
    if (!append_synced(path, format_record_line(record)))
        stop_cannot_write(path);
}
