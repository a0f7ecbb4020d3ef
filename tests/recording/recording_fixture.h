// Shared fixture for the recording tests: each test runs in its own fresh directory
// holding an empty `data`, with the phase numbering of a chosen NumReversals and a
// subject identifier set, and reads files back whole.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/experiment_state.h"
#include "support/file_text.h"

class RecordingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/torvex-recording-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work_dir_ = pattern;
        old_dir_ = std::filesystem::current_path();
        ASSERT_EQ(chdir(work_dir_.c_str()), 0);
        ASSERT_EQ(mkdir("data", 0755), 0);
        set_num_reversals(3);
        set_subject("S07");
        score = 0;
    }

    void TearDown() override {
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(work_dir_);
    }

    // The phase numbering the configuration loader derives from NumReversals.
    static void set_num_reversals(int num_reversals) {
        experiment_config.num_reversals = num_reversals;
        experiment_config.phase_count = num_reversals + 4;
        experiment_config.practice_extinction_phase = num_reversals + 2;
        experiment_config.extinction_phase = num_reversals + 3;
    }

    static void set_subject(const std::string &id) {
        ASSERT_LT(id.size(), sizeof subject_id);
        std::memset(subject_id, 0, sizeof subject_id);
        std::memcpy(subject_id, id.data(), id.size());
    }

    static void write_file(const std::string &path, const std::string &text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    std::filesystem::path work_dir_;
    std::filesystem::path old_dir_;
};
