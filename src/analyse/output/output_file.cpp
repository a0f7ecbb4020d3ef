// Buffered output files under temporary names, renamed into place together.
#include "analyse/output/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

// Bytes gathered before each write.
constexpr size_t BUFFER_BYTES = 1 << 20;

OutputFile::OutputFile(std::string path)
    : path_(std::move(path)), temporary_(path_ + ".partial-" + std::to_string(getpid())) {}

OutputFile::~OutputFile() {
    if (file_ != nullptr)
        fclose(file_);
    if (!committed_)
        remove(temporary_.c_str());
}

// The temporary file is created on the first write, so a file finished early holds
// no descriptor open while the rest of the run's files are written.
void OutputFile::flush() {
    if (file_ == nullptr && !finished_ && error_ == 0) {
        file_ = fopen(temporary_.c_str(), "wb");
        if (file_ == nullptr)
            error_ = errno;
    }
    if (file_ != nullptr && error_ == 0 && !buffer_.empty() &&
        fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
        error_ = errno != 0 ? errno : EIO;
    buffer_.clear();
}

OutputFile &OutputFile::text(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= BUFFER_BYTES)
        flush();
    return *this;
}

OutputFile &OutputFile::number(long value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return text(std::string_view(digits, static_cast<size_t>(end - digits)));
}

bool OutputFile::finish(std::string &error) {
    if (!finished_)
        flush();
    finished_ = true;
    if (file_ != nullptr && fclose(file_) != 0 && error_ == 0)
        error_ = errno;
    file_ = nullptr;
    if (error_ != 0)
        error = "cannot write " + path_ + ": " + strerror(error_);
    return error_ == 0;
}

bool OutputFile::commit(std::string &error) {
    if (rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = "cannot write " + path_ + ": " + strerror(errno);
        return false;
    }
    committed_ = true;
    return true;
}

OutputFile &OutputSet::add(const std::string &path) {
    files_.push_back(std::make_unique<OutputFile>(path));
    return *files_.back();
}

void OutputSet::add_text(const std::string &path, std::string_view content) {
    add(path).text(content);
}

bool OutputSet::commit_all(std::string &error) {
    for (auto &file : files_)
        if (!file->finish(error))
            return false;
    for (auto &file : files_)
        if (std::filesystem::is_directory(file->path())) {
            error = "cannot write " + file->path() + ": a folder is there";
            return false;
        }
    for (auto &file : files_)
        if (!file->commit(error))
            return false;
    return true;
}

bool make_directories(const std::string &path, std::string &error) {
    std::error_code code;
    std::filesystem::create_directories(path, code);
    if (!std::filesystem::is_directory(path)) {
        error = "cannot make the folder " + path +
                (code ? ": " + code.message() : ": something else is there");
        return false;
    }
    return true;
}

bool check_writable_folder(const std::string &path, std::string &error) {
    namespace fs = std::filesystem;
    fs::path existing = path;
    std::error_code code;
    while (!existing.empty() && !fs::exists(existing, code))
        existing = existing.parent_path();
    if (existing.empty())
        existing = ".";
    const std::string where = existing.string();
    const std::string what = where == path ? "cannot write into the folder " + path
                                           : "cannot make the folder " + path + ": " + where;
    if (!fs::is_directory(existing, code)) {
        error = what + (where == path ? ": something else is there" : " is not a folder");
        return false;
    }
    const std::string probe = where + "/.torvex-analyse-check-" + std::to_string(getpid());
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        error = what + (where == path ? ": " : " takes no file: ") + strerror(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}
