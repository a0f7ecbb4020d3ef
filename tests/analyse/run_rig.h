// Running torvex-analyse in the test process: a fresh folder per test, the program's
// standard output and error captured, files written and read back whole.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analyse/analyse_run.h"
#include "support/file_text.h"

class AnalyseRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/torvex-analyse-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs torvex-analyse with `args`; keeps its standard output and error in `out_` and
    // `err_`.
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "torvex-analyse");
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        int status = run_analyse(static_cast<int>(args.size()), argv.data());
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        return status;
    }

    static void write(const std::string &path, const std::string &text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static bool exists(const std::string &path) { return std::filesystem::exists(path); }

    // Runs the rest of a scope in `folder` as the current folder, and goes back after it.
    struct InFolder {
        explicit InFolder(const std::string &folder) : back(std::filesystem::current_path()) {
            std::filesystem::current_path(folder);
        }
        ~InFolder() { std::filesystem::current_path(back); }
        std::filesystem::path back;
    };

    std::string dir_, out_, err_;
};
