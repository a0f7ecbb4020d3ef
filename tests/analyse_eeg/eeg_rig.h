// The EEG tests' rig: torvex-analyse run in the test process on a fresh folder (the
// analysis tests' run rig), sessions and recordings written into it, and the tables read
// back by column name.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "analyse/run_rig.h"
#include "support/eeg_study.h"
#include "support/file_text.h"

class EegRun : public AnalyseRunTest {
  protected:
    void SetUp() override {
        AnalyseRunTest::SetUp();
        std::filesystem::create_directories(dir_ + "/data");
        std::filesystem::create_directories(dir_ + "/eeg");
    }

    eeg_study::Session session(const std::string &id, unsigned seed, int trials) {
        eeg_study::SessionOptions o;
        o.id = id;
        o.seed = seed;
        o.trials = trials;
        return eeg_study::write_session(dir_ + "/data", o);
    }

    // The rows of the TSV file at `path` by column name.
    static std::vector<std::map<std::string, std::string>> table(const std::string &path) {
        return tsv_rows(file_text(path));
    }

    // Every file under `folder` with its bytes, by its path below it.
    static std::map<std::string, std::string> files_under(const std::string &folder) {
        std::map<std::string, std::string> files;
        if (!std::filesystem::exists(folder))
            return files;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files[std::filesystem::relative(entry.path(), folder).string()] =
                    file_text(entry.path().string());
        return files;
    }
};
