// A recording's file opened for reading: its size taken once, reads at an offset that
// either fill the whole buffer or fail (a file cut short is never read past), and its
// text read line by line with a bound on a line's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace eeg {

class ByteFile {
  public:
    ByteFile() = default;
    ~ByteFile();
    ByteFile(const ByteFile &) = delete;
    ByteFile &operator=(const ByteFile &) = delete;

    // Opens `path` read-only. Returns "" or the reason: it cannot be opened, or it is not
    // a regular file.
    std::string open(const std::string &path);
    int64_t size() const { return size_; }
    // Reads exactly `count` bytes at `offset`; false on any shorter read or error.
    bool read_at(int64_t offset, void *buffer, size_t count) const;

  private:
    int fd_ = -1;
    int64_t size_ = 0;
};

// A text file's lines in order, each without its LF or CR LF.
class TextLines {
  public:
    static constexpr size_t MAX_LINE = 1 << 16;
    explicit TextLines(const ByteFile &file) : file_(file) {}
    // The next line into `line`; false at the end or when a line is longer than
    // MAX_LINE or the file cannot be read (then `error` says which).
    bool next(std::string &line);
    long number() const { return number_; } // the last line's, from 1
    const std::string &error() const { return error_; }

  private:
    bool fill();
    const ByteFile &file_;
    int64_t offset_ = 0;
    std::string buffer_;
    size_t at_ = 0;
    long number_ = 0;
    std::string error_;
};

} // namespace eeg
