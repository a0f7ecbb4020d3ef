// Shared rig of the analysis tests: a fresh folder per test, torvex-analyse run in
// the test process with its standard error captured, and files read back whole.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analyse/analyse_run.h"
#include "plots_stub.h"
#include "support/file_text.h"

class AnalyseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/torvex-analyse-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        plot_calls.clear();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs torvex-analyse with `args`; keeps its standard error in `err_`.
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
    // Copies the fixtures' data folder to `to`.
    static void copy_fixtures(const std::string &to) {
        std::filesystem::create_directories(to);
        std::filesystem::copy(std::string(ANALYSE_FIXTURES) + "/data", to);
    }
    static bool exists(const std::string &path) { return std::filesystem::exists(path); }

    std::string dir_, out_, err_;
};
