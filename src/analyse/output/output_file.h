// Output files written whole or not at all: each is written under a temporary name
// beside its place and renamed into place only when every output of the run is
// complete, so a failed run leaves no partial table behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One file being written through a large buffer.
class OutputFile {
  public:
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    OutputFile &text(std::string_view text);
    OutputFile &number(long value);
    OutputFile &tab() { return text("\t"); }
    // Appends the whole of the regular file `source`, streamed (never held), which must be
    // exactly `bytes` long; one that cannot be read or has another length makes finish
    // fail with the reason, naming it.
    OutputFile &copy_of(const std::string &source, int64_t bytes);
    OutputFile &end_row() { return text("\n"); }

    const std::string &path() const { return path_; }
    // Writes out what is buffered and closes the temporary file; later calls only
    // repeat the result. Returns false (the reason in `error`) when anything could not
    // be written.
    bool finish(std::string &error);
    // Renames the finished temporary file into place. Returns false on failure.
    bool commit(std::string &error);

  private:
    void flush();
    std::string path_;
    std::string temporary_;
    FILE *file_ = nullptr;
    std::string buffer_;
    int error_ = 0;
    std::string source_error_; // a copied file's problem, said as it is
    bool finished_ = false;
    bool committed_ = false;
};

// The outputs of one run: files are added while they are written and all renamed
// into place by commit_all; any left uncommitted are removed.
class OutputSet {
  public:
    OutputFile &add(const std::string &path);
    // Writes `content` as the whole file `path`.
    void add_text(const std::string &path, std::string_view content);
    // Finishes and renames every file. Returns false (the first reason in `error`),
    // having renamed none, when any could not be written or a folder stands in the
    // way of one; a rename that fails after that leaves the earlier ones renamed.
    bool commit_all(std::string &error);

  private:
    std::vector<std::unique_ptr<OutputFile>> files_;
};

// Creates `path` and its parents as directories. Returns false (the reason in
// `error`) when that fails or something else is there.
bool make_directories(const std::string &path, std::string &error);

// Checks that the folder `path` could be written into, so that a run finds an output it
// could not write before its long work: the folder, or where it does not exist yet the
// nearest folder above it that does, takes a new file (one is made and removed at once),
// and nothing but a folder stands in the way. Makes no folder. Returns false (the reason
// in `error`) otherwise.
bool check_writable_folder(const std::string &path, std::string &error);
