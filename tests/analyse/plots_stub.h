// Stand-in for the analysis program's figures in tests and benchmarks: it draws
// nothing and notes each call, so a test can see what would have been drawn.
#pragma once

#include <string>
#include <vector>

#include "analyse/report/plots.h"
#include "analyse/report/report.h"

struct PlotCall {
    std::string subject; // empty for the group figure; model_parameter for a scatter
    size_t items;        // trials of the subject, phases of the group figure, points
    std::string png_path;
    std::string svg_path;
};

// The calls since the last clear, in order, and the recovery scatters asked for.
extern std::vector<PlotCall> plot_calls;
extern std::vector<RecoveryScatter> scatter_calls;
// While true, every figure fails to draw (as a full disk would make it).
extern bool plots_fail;

// The report documents asked for since the last clear, and the bytes the stand-in gives
// for each.
extern std::vector<report::Document> report_calls;
extern const char REPORT_STUB_BYTES[];
