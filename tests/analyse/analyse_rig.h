// Shared rig of the analysis tests with the figures and the report stood in for (their
// calls noted in plot_calls and report_calls): the run rig, and the fixtures copied.
#pragma once

#include "plots_stub.h"
#include "run_rig.h"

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
