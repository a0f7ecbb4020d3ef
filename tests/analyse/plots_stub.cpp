// The figures' and the report's stand-in: notes each call and draws nothing.
#include "plots_stub.h"

// All three figure functions append here in call order, so a test can index the entries by the
// order of the drawing calls.
std::vector<PlotCall> plot_calls;
std::vector<RecoveryScatter> scatter_calls;
// Each figure function reads this when it is called, so setting it partway through a run fails
// only the figures drawn after that point.
bool plots_fail = false;

bool draw_learning_curve(const std::string &subject, const std::vector<PlotTrial> &trials,
                         const std::string &png_path, const std::string &svg_path) {
    plot_calls.push_back({subject, trials.size(), png_path, svg_path});
    return !plots_fail;
}

bool draw_group_trials_to_criterion(const std::vector<PlotPhase> &phases,
                                    const std::string &png_path, const std::string &svg_path) {
    // The group figure has no subject, so its subject is empty and its count is the number of
    // phases.
    plot_calls.push_back({"", phases.size(), png_path, svg_path});
    return !plots_fail;
}

bool draw_recovery_scatter(const RecoveryScatter &scatter, const std::string &png_path,
                           const std::string &svg_path) {
    // Model and parameter are joined with "_", so "rw" and "alpha" become "rw_alpha".
    plot_calls.push_back(
        {scatter.model + "_" + scatter.parameter, scatter.points.size(), png_path, svg_path});
    scatter_calls.push_back(scatter);
    return !plots_fail;
}

std::vector<report::Document> report_calls;
const char REPORT_STUB_BYTES[] = "%PDF-stand-in\n";

bool report::render_pdf(const Document &document, std::string &pdf, std::string &) {
    report_calls.push_back(document);
    // The second output is left unchanged, and plots_fail never touches the report, so rendering
    // always succeeds.
    pdf = REPORT_STUB_BYTES;
    return true;
}
