// Writing the recovery's tables row by row, and their sidecars. Scale parameters are
// named and compared on the log scale, as the recovery computes them.
#include "analyse/tables/recovery_tables.h"

#include "analyse/tables/column_docs.h"
#include "analyse/tables/model_tables.h"

using namespace models;

// Correlations and biases with six significant digits.
static std::string figure(double value, int digits = 6) {
    return model_figure(value, digits);
}

static const char *scale_of(const ParameterRecovery &p) {
    return p.log_scale ? "log" : "linear";
}

// The share of `subjects` that `count` is, or n/a without subjects.
static std::string share(int count, int subjects) {
    return subjects > 0 ? figure(static_cast<double>(count) / subjects, 4) : "n/a";
}

static void write_parameter_rows(OutputFile &out, const RecoveryResult &r) {
    for (const ModelRecovery &m : r.models) {
        const ModelTraits &traits = model_traits(m.kind);
        for (const ParameterRecovery &p : m.parameters) {
            out.text(traits.name).tab().text(p.name).tab().text(scale_of(p));
            out.tab().text(figure(p.correlation)).tab().text(figure(p.r_low));
            out.tab().text(figure(p.r_high)).tab().text(figure(p.bias));
            out.tab().number(p.at_bound).tab().text(share(p.at_bound, p.subjects));
            out.tab().number(p.subjects).tab().text(figure(m.mean_trials, 4));
            out.tab().text(verdict_for(p)).tab().number(traits.shipped ? 1 : 0).end_row();
        }
    }
}

// One row per ordered pair of a model's recovered parameters, the diagonal left out.
static void write_correlation_rows(OutputFile &out, const RecoveryResult &r) {
    for (const ModelRecovery &m : r.models)
        for (size_t i = 0; i < m.parameters.size(); ++i)
            for (size_t j = 0; j < m.parameters.size(); ++j) {
                if (i == j)
                    continue;
                out.text(model_traits(m.kind).name).tab().text(m.parameters[i].name);
                out.tab().text(m.parameters[j].name);
                out.tab().text(figure(m.recovered_correlations[i][j])).end_row();
            }
}

static void write_confusion_rows(OutputFile &out, const RecoveryResult &r) {
    for (size_t g = 0; g < r.kinds.size(); ++g)
        for (size_t f = 0; f < r.kinds.size(); ++f) {
            out.text(model_traits(r.kinds[g]).name).tab().text(model_traits(r.kinds[f]).name);
            out.tab().text(figure(r.confusion[g][f], 4)).end_row();
        }
}

void write_recovery_tables(OutputSet &outputs, const std::string &out_dir,
                           const RecoveryResult &recovery) {
    OutputFile &parameters = outputs.add(out_dir + "/recovery.tsv");
    parameters.text(tsv_header(RECOVERY_COLUMNS));
    write_parameter_rows(parameters, recovery);
    OutputFile &correlations = outputs.add(out_dir + "/recovery_correlations.tsv");
    correlations.text(tsv_header(RECOVERY_CORRELATION_COLUMNS));
    write_correlation_rows(correlations, recovery);
    OutputFile &confusion = outputs.add(out_dir + "/recovery_confusion.tsv");
    confusion.text(tsv_header(RECOVERY_CONFUSION_COLUMNS));
    write_confusion_rows(confusion, recovery);
    outputs.add_text(out_dir + "/recovery.json", sidecar_json(RECOVERY_COLUMNS));
    outputs.add_text(out_dir + "/recovery_correlations.json",
                     sidecar_json(RECOVERY_CORRELATION_COLUMNS));
    outputs.add_text(out_dir + "/recovery_confusion.json",
                     sidecar_json(RECOVERY_CONFUSION_COLUMNS));
}

void write_design_check_table(OutputSet &outputs, const std::string &out_dir,
                              const std::vector<ParameterVerdict> &verdicts) {
    OutputFile &out = outputs.add(out_dir + "/design_check.tsv");
    out.text(tsv_header(DESIGN_CHECK_COLUMNS));
    for (const ParameterVerdict &v : verdicts) {
        out.text(v.model).tab().text(v.parameter).tab().text(v.log_scale ? "log" : "linear");
        out.tab().text(figure(v.correlation)).tab().text(figure(v.r_low));
        out.tab().text(figure(v.r_high)).tab().text(figure(v.bias));
        out.tab().text(figure(v.at_bound_share, 4)).tab().number(v.subjects);
        out.tab().text(v.verdict).end_row();
    }
    outputs.add_text(out_dir + "/design_check.json", sidecar_json(DESIGN_CHECK_COLUMNS));
}
