// Shared rig of the analysis tests with the figures and the report stood in for (their
// calls noted in plot_calls and report_calls): the run rig, the fixtures copied, and the
// BIDS validator run on an export.
#pragma once

#include <nlohmann/json.hpp>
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
        scatter_calls.clear();
        plots_fail = false;
        report_calls.clear();
    }

    // Whether the BIDS project's own validator (bids-validator 1.x, installed under build/
    // by scripts/install-deps test) is there; its tests skip without it.
    static bool bids_validator_installed() { return std::filesystem::exists(BIDS_VALIDATOR); }

    // The validator's errors on the BIDS folder `bids_dir` (an empty array: none), and
    // its exit status in `status`.
    nlohmann::json bids_validator_errors(const std::string &bids_dir, int &status) {
        const std::string report = dir_ + "/validator.json";
        const std::string command =
            std::string(BIDS_VALIDATOR) + " --json " + bids_dir + " > " + report + " 2>/dev/null";
        status = std::system(command.c_str());
        return nlohmann::json::parse(file_text(report))["issues"]["errors"];
    }

    // Copies the fixtures' data folder to `to`.
    static void copy_fixtures(const std::string &to) {
        std::filesystem::create_directories(to);
        std::filesystem::copy(std::string(ANALYSE_FIXTURES) + "/data", to);
    }
};
