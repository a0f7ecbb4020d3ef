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
#include "common/fatal_stop.h"
#include "recording/file_calls.h"
#include "recording/phase_kind.h"

std::string trial_log_path(const char *id) {
    return std::string("data//") + id + "data.txt";
}

// The data file's label of each phase kind.
// PHASE_PRACTICE  PHASE_REVERSAL  PHASE_PRACTICE_EXTINCTION  PHASE_EXTINCTION
static const char *const PHASE_LABELS[] = {"PRAC", "REV", "tEXT", "EXT"};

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

// Writes `text` to the open `fd` and forces it to the disk. On failure cuts the file
// back to `keep_size` bytes, so that no part of `text` stays behind, and returns false.
static bool write_synced_or_cut_back(int fd, const std::string &text, off_t keep_size) {
    if (write_whole(fd, text) && file_calls.fsync(fd) == 0)
        return true;
    if (file_calls.ftruncate(fd, keep_size) == 0)
        file_calls.fsync(fd);
    return false;
}

// Forces the directory entry of a newly created `path` to the disk, so the file itself
// survives a power cut. Returns false on failure; a file system that cannot sync
// directories (EINVAL) counts as success.
static bool sync_parent_directory(const std::string &path) {
    std::string directory = path.substr(0, path.rfind('/') + 1);
    int fd = file_calls.open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = file_calls.fsync(fd) == 0 || errno == EINVAL;
    ok = file_calls.close(fd) == 0 && ok;
    return ok;
}

// Ends the program with the one message for every failure of the trial data file.
[[noreturn]] static void stop_cannot_write(const std::string &path) {
    std::string text = "Cannot open data file for writing " + path;
    fatal_stop(text.c_str());
}

// Creates the file only where nothing is (O_EXCL also refuses any symbolic link, even a
// dangling one), so no earlier subject's file is ever emptied or written through.
bool create_trial_log() {
    std::string path = trial_log_path(subject_id);
    int fd =
        file_calls.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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

// Appends to the existing file only: a file that has vanished is not made anew without
// its header, and a symbolic link put in its place is not followed.
void append_trial_record(const TrialRecord &record) {
    std::string path = trial_log_path(subject_id);
    int fd = file_calls.open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0)
        stop_cannot_write(path);
    struct stat status {};
    bool ok = file_calls.fstat(fd, &status) == 0 &&
              write_synced_or_cut_back(fd, format_record_line(record), status.st_size);
    // A failed close after a successful sync leaves the record whole on the disk.
    ok = file_calls.close(fd) == 0 && ok;
    if (!ok)
        stop_cannot_write(path);
}
