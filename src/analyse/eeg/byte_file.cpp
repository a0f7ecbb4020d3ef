// Reading a recording's files: whole reads at an offset and bounded text lines.
#include "analyse/eeg/byte_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace eeg {

// The descriptor is closed whenever ::open succeeded, also when open() then refused the file as
// not regular.
ByteFile::~ByteFile() {
    if (fd_ >= 0)
        close(fd_);
}

std::string ByteFile::open(const std::string &path) {
    // O_NONBLOCK: a FIFO of that name must not hang the open (it is refused below)
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
        return std::string("cannot be opened: ") + strerror(errno);
    struct stat info;
    if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
        return "is not a regular file";
    size_ = info.st_size;
    return "";
}

bool ByteFile::read_at(int64_t offset, void *buffer, size_t count) const {
    // The range is checked against the size taken at open, written as count > size_ - offset so
    // that offset + count cannot overflow; e.g. size 100, offset 90, count 20 is refused because
    // 20 > 10.
    if (offset < 0 || offset > size_ || static_cast<int64_t>(count) > size_ - offset)
        return false;
    auto *into = static_cast<char *>(buffer);
    while (count > 0) {
        const ssize_t got = pread(fd_, into, count, offset);
        if (got < 0 && errno == EINTR)
            continue;
        // A zero return means the file ended before the size taken at open, so a file shortened
        // since then fails here instead of looping.
        if (got <= 0)
            return false;
        into += got;
        offset += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

bool TextLines::fill() {
    const int64_t left = file_.size() - offset_;
    if (left <= 0)
        return false;
    const size_t chunk = left < (1 << 16) ? static_cast<size_t>(left) : (1 << 16);
    // Bytes before at_ were already returned, so dropping them keeps the buffer to the unread tail
    // plus one chunk of at most 64 KiB.
    buffer_.erase(0, at_);
    at_ = 0;
    const size_t old = buffer_.size();
    buffer_.resize(old + chunk);
    if (!file_.read_at(offset_, &buffer_[old], chunk)) {
        error_ = "cannot be read";
        buffer_.resize(old);
        return false;
    }
    offset_ += static_cast<int64_t>(chunk);
    return true;
}

bool TextLines::next(std::string &line) {
    if (!error_.empty())
        return false;
    size_t end;
    while ((end = buffer_.find('\n', at_)) == std::string::npos) {
        // A line still without its LF after more than MAX_LINE unread bytes fails before any
        // further read, which keeps the buffer bounded.
        if (buffer_.size() - at_ > MAX_LINE) {
            error_ = "line " + std::to_string(number_ + 1) + " is longer than " +
                     std::to_string(MAX_LINE) + " bytes";
            return false;
        }
        if (!fill()) {
            if (!error_.empty() || at_ == buffer_.size())
                return false;
            end = buffer_.size(); // a last line without its line end
            break;
        }
    }
    // The last fill can bring the LF in beyond MAX_LINE bytes, so the found line's length is
    // checked again.
    if (end - at_ > MAX_LINE) {
        error_ = "line " + std::to_string(number_ + 1) + " is longer than " +
                 std::to_string(MAX_LINE) + " bytes";
        return false;
    }
    line.assign(buffer_, at_, end - at_);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // Past the LF; a last line without one leaves at_ at the buffer's end, so the next call finds
    // nothing unread and returns false.
    at_ = end < buffer_.size() ? end + 1 : end;
    ++number_;
    return true;
}

} // namespace eeg
