// Buffered output files under temporary names, renamed into place together.
#include "analyse/output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <algorithm>
#include <filesystem>

// Bytes gathered before each write.
constexpr size_t BUFFER_BYTES = 1 << 20;
// Bytes a file's copy asks the kernel for at once (it copies page cache to page cache,
// holding none of it here).
constexpr int64_t KERNEL_COPY_BYTES = int64_t{1} << 30;

// The temporary name sits beside the final path, so the later rename stays in one folder; for
// example "out/a.tsv" in process 4242 is written as "out/a.tsv.partial-4242".
OutputFile::OutputFile(std::string path)
    : path_(std::move(path)), temporary_(path_ + ".partial-" + std::to_string(getpid())) {}

// An uncommitted file loses its temporary here, so a run abandoned before commit_all leaves none
// behind. The remove fails harmlessly when nothing was ever written.
OutputFile::~OutputFile() {
    if (file_ != nullptr)
        fclose(file_);
    if (!committed_)
        remove(temporary_.c_str());
}

// The temporary file is created on the first write, so a file finished early holds
// no descriptor open while the rest of the run's files are written.
void OutputFile::flush() {
    // The file opens only once, and never after finish or an error. A failed open records errno,
    // and later text is then dropped.
    if (file_ == nullptr && !finished_ && error_ == 0) {
        file_ = fopen(temporary_.c_str(), "wb");
        if (file_ == nullptr)
            error_ = errno;
    }
    // After the first error nothing more is written. A short write that leaves errno at zero is
    // recorded as EIO, so a failure never leaves error_ at zero.
    if (file_ != nullptr && error_ == 0 && !buffer_.empty() &&
        fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
        error_ = errno != 0 ? errno : EIO;
    // The buffer is cleared even when the write was skipped, so it does not keep growing after an
    // error.
    buffer_.clear();
}

OutputFile &OutputFile::text(std::string_view text) {
    buffer_.append(text);
    // Text is flushed once 1 MiB has gathered. A single text larger than that is written in one
    // call.
    if (buffer_.size() >= BUFFER_BYTES)
        flush();
    return *this;
}

OutputFile &OutputFile::number(long value) {
    // 24 chars hold any 64-bit long, whose longest form is the 20 chars of its minimum with the
    // sign, so to_chars cannot run out of room; -42 gives "-42".
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return text(std::string_view(digits, static_cast<size_t>(end - digits)));
}

// Copies `bytes` bytes of `in` to `out` at their offsets: in the kernel where it can
// (copy_file_range), else through a buffer. Returns the bytes copied, -1 on an error of
// the output (errno set) or -2 on one of the input.
static int64_t copy_bytes(int in, int out, int64_t bytes) {
    int64_t copied = 0;
    bool kernel = true;
    std::string buffer;
    while (copied < bytes) {
        const int64_t chunk = kernel ? KERNEL_COPY_BYTES : static_cast<int64_t>(BUFFER_BYTES);
        const size_t want = static_cast<size_t>(std::min<int64_t>(bytes - copied, chunk));
        ssize_t got = -1;
        if (kernel) {
            // Null offsets make the kernel use and advance both descriptors' own file positions.
            got = copy_file_range(in, nullptr, out, nullptr, want, 0);
            if (got < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                // On these errors the rest is copied by read and write. The continue retries the
                // same chunk without counting it.
                kernel = false;
                continue;
            }
            if (got < 0)
                return -1;
        } else {
            buffer.resize(want);
            got = read(in, buffer.data(), want);
            if (got < 0)
                return -2;
            // Writes may be partial, so the loop runs until every byte read has been put.
            for (ssize_t done = 0; done < got;) {
                const ssize_t put =
                    write(out, buffer.data() + done, static_cast<size_t>(got - done));
                if (put < 0)
                    return -1;
                done += put;
            }
        }
        // A short input ends the copy early; copy_of sees the shortfall because copied is less
        // than bytes.
        if (got == 0)
            break; // the end of the input
        copied += got;
    }
    return copied;
}

OutputFile &OutputFile::copy_of(const std::string &source, int64_t bytes) {
    // Buffered text must reach the file before the copied bytes, which go straight to the
    // descriptor.
    flush();
    if (file_ == nullptr || error_ != 0 || !source_error_.empty())
        return *this;
    // The stream's own buffer is pushed out too, or it would land after the copied bytes.
    if (fflush(file_) != 0) {
        error_ = errno;
        return *this;
    }
    // O_NONBLOCK keeps opening a FIFO from hanging; S_ISREG then refuses it.
    const int in = open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat about {};
    if (in < 0 || fstat(in, &about) != 0 || !S_ISREG(about.st_mode)) {
        source_error_ = "cannot copy " + source + " into " + path_ + ": " +
                        (in < 0 ? strerror(errno) : "not a regular file");
        if (in >= 0)
            close(in);
        return *this;
    }
    const int64_t copied = copy_bytes(in, fileno(file_), bytes);
    // A one-byte read past `bytes` catches a source that has grown. A nonzero result, including
    // -1, counts as changed.
    char past = 0;
    if (copied == -1)
        error_ = errno != 0 ? errno : EIO;
    else if (copied == -2)
        source_error_ = "cannot read " + source + ": " + strerror(errno);
    else if (copied != bytes || read(in, &past, 1) != 0)
        source_error_ = source + ": changed since it was read (not the " + std::to_string(bytes) +
                        " bytes it held)";
    close(in);
    // The stream's position is moved to the end past the bytes written through the descriptor, so
    // later text follows them.
    if (fseek(file_, 0, SEEK_END) != 0 && error_ == 0)
        error_ = errno;
    return *this;
}

bool OutputFile::finish(std::string &error) {
    if (!finished_)
        flush();
    finished_ = true;
    if (file_ != nullptr && fclose(file_) != 0 && error_ == 0)
        error_ = errno;
    file_ = nullptr;
    // A write error is reported ahead of a source problem.
    if (error_ != 0)
        error = "cannot write " + path_ + ": " + strerror(error_);
    else if (!source_error_.empty())
        error = source_error_;
    return error_ == 0 && source_error_.empty();
}

bool OutputFile::commit(std::string &error) {
    // rename replaces any existing file at path.
    if (rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = "cannot write " + path_ + ": " + strerror(errno);
        return false;
    }
    committed_ = true;
    return true;
}

OutputFile &OutputSet::add(const std::string &path) {
    // Each file is held by pointer, so the returned references stay valid as the vector grows.
    files_.push_back(std::make_unique<OutputFile>(path));
    return *files_.back();
}

void OutputSet::add_text(const std::string &path, std::string_view content) {
    add(path).text(content);
}

// The three passes run in order: finish all, check for folders, then rename. No file is renamed
// while another could still fail to write or be blocked by a folder.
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
    // An existing folder is not an error. Success is judged by is_directory, and code only
    // supplies the message.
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
    // For "out/new/x" where only "out" exists, where is "out" and the message begins "cannot make
    // the folder out/new/x: out".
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
    // O_EXCL never opens an existing file, so no file already there is overwritten.
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        error = what + (where == path ? ": " : " takes no file: ") + strerror(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}
