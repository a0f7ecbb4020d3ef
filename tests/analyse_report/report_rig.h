// Reading a PDF back with poppler-utils for the report's tests: a command's output, each
// page's text in its layout, text made comparable whatever its columns, and the test
// rig that runs torvex-analyse and skips where poppler-utils are missing.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analyse/run_rig.h"

inline const std::string FIXTURES = ANALYSE_FIXTURES;

// Runs `command`; returns its standard output, and its exit status in `status`.
inline std::string output_of(const std::string &command, int *status = nullptr) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        out.append(chunk, n);
    int raw = pclose(pipe);
    if (status != nullptr)
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

inline bool have_poppler() {
    int status = -1;
    output_of("pdftotext -v 2>&1 && pdfinfo -v 2>&1 && pdffonts -v 2>&1", &status);
    return status == 0;
}

// The text of each page of `pdf`, in its layout (pdftotext -layout; pages end in \f).
inline std::vector<std::string> pages_of(const std::string &pdf) {
    std::string text = output_of("pdftotext -layout '" + pdf + "' -");
    std::vector<std::string> pages;
    for (size_t start = 0, end; (end = text.find('\f', start)) != std::string::npos;
         start = end + 1)
        pages.push_back(text.substr(start, end - start));
    return pages;
}

// `text` with every run of spaces made one space, so rows compare whatever their columns.
inline std::string squeezed(const std::string &text) {
    std::string out;
    for (char c : text)
        if (c != ' ' || out.empty() || out.back() != ' ')
            out += c;
    return out;
}

// `page` as running text: its lines joined by spaces, runs of spaces made one.
inline std::string flowing(std::string page) {
    std::replace(page.begin(), page.end(), '\n', ' ');
    return squeezed(page);
}

// `text` with every `from` replaced by `to`.
inline std::string replaced(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class ReportTest : public AnalyseRunTest {
  protected:
    void SetUp() override {
        AnalyseRunTest::SetUp();
        if (!have_poppler())
            GTEST_SKIP() << "poppler-utils (pdftotext, pdfinfo, pdffonts) are not installed "
                            "(scripts/install-deps test installs them)";
        unsetenv("SOURCE_DATE_EPOCH");
    }
};
