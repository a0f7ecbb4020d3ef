// Shared rig of the analysis tests with the figures and the report stood in for (their
// calls noted in plot_calls and report_calls): the run rig, and the fixtures copied.
#pragma once

#include <string>

#include "plots_stub.h"
#include "run_rig.h"

// The trial data file's header line.
inline const std::string DATA_HEADER =
    "SUBJECT\tTRL\tPHASE\tLABEL\tSTIM\tDUR\tRESP\tEVAL\tTOTAL\tRT\n";

// One correct practice record of `id` with TRL `trial`.
inline std::string practice(const std::string &id, int trial) {
    return id + "\t" + std::to_string(trial) + "\t-1\tPRAC\t0\t2\t1\tCOR\t$" +
           std::to_string(trial) + "\t400\n";
}

class AnalyseTest : public AnalyseRunTest {
  protected:
    void SetUp() override {
        AnalyseRunTest::SetUp();
        plot_calls.clear();
        report_calls.clear();
    }

    // Copies the fixtures' data folder to `to`.
    static void copy_fixtures(const std::string &to) {
        std::filesystem::create_directories(to);
        std::filesystem::copy(std::string(ANALYSE_FIXTURES) + "/data", to);
    }
};
