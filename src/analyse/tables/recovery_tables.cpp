// Writing the recovery's tables row by row, and their sidecars. Scale parameters are
// named and compared on the log scale, as the recovery computes them.
#include "analyse/tables/recovery_tables.h"

#include "analyse/tables/column_docs.h"
#include "analyse/tables/model_tables.h"

using namespace models;

// Correlations and biases with six significant digits.
static std::string figure(double value, int digits = 6) {
    // Defaults to six significant digits, where model_figure defaults to eight.
    return model_figure(value, digits);
}

static const char *scale_of(const ParameterRecovery &p) {
    return p.log_scale ? "log" : "linear";
}

// The share of `subjects` that `count` is, or n/a without subjects.
static std::string share(int count, int subjects) {
    // 3 of 40 subjects gives 0.075 at four digits; with no subjects the cell is n/a, so nothing is
    // divided by zero.
    return subjects > 0 ? figure(static_cast<double>(count) / subjects, 4) : "n/a";
}

// The slope and the group fit's columns of a parameter: `group` its recovery from the
// group fit, or none (n/a).
static void write_slope_and_group(OutputFile &out, const ParameterRecovery &p,
                                  const ParameterRecovery *group) {
    // The slope is always written. Without a group recovery, six n/a cells stand for the group's
    // correlation, interval bounds, bias, slope and verdict, keeping the column count equal to the
    // group branch.
    out.tab().text(figure(p.slope));
    if (!group) {
        for (int i = 0; i < 6; ++i)
            out.tab().text("n/a");
        return;
    }
    out.tab().text(figure(group->correlation)).tab().text(figure(group->r_low));
    out.tab().text(figure(group->r_high)).tab().text(figure(group->bias));
    out.tab().text(figure(group->slope)).tab().text(verdict_for(*group));
}

static void write_parameter_rows(OutputFile &out, const RecoveryResult &r,
                                 const GroupRecoveryResult *group) {
    // The group recovery is read at the same model index `g` and parameter index `i`, so it must
    // list models and parameters in the same order as the individual recovery. The last fixed
    // column is 1 for a model whose traits mark it shipped.
    for (size_t g = 0; g < r.models.size(); ++g) {
        const ModelRecovery &m = r.models[g];
        const ModelTraits &traits = model_traits(m.kind);
        for (size_t i = 0; i < m.parameters.size(); ++i) {
            const ParameterRecovery &p = m.parameters[i];
            out.text(traits.name).tab().text(p.name).tab().text(scale_of(p));
            out.tab().text(figure(p.correlation)).tab().text(figure(p.r_low));
            out.tab().text(figure(p.r_high)).tab().text(figure(p.bias));
            out.tab().number(p.at_bound).tab().text(share(p.at_bound, p.subjects));
            out.tab().number(p.subjects).tab().text(figure(m.mean_trials, 4));
            out.tab().text(verdict_for(p)).tab().number(traits.shipped ? 1 : 0);
            write_slope_and_group(out, p, group ? &group->group[g].parameters[i] : nullptr);
            out.end_row();
        }
    }
}

// One row per study (simulating model) and fitted model: the iBIC and the least marked.
static void write_ibic_rows(OutputFile &out, const GroupRecoveryResult &group) {
    // The study and fitted-model loops both run over the individual side's kinds, so n kinds give
    // n × n rows. A row is marked 1 wherever its confusion count is positive.
    const std::vector<ModelKind> &kinds = group.individual.kinds;
    for (size_t g = 0; g < kinds.size(); ++g)
        for (size_t f = 0; f < kinds.size(); ++f) {
            out.text(model_traits(kinds[g]).name).tab().text(model_traits(kinds[f]).name);
            out.tab().text(model_figure(group.fits[g][f].ibic));
            out.tab().number(group.confusion[g][f] > 0 ? 1 : 0).end_row();
        }
}

// One row per ordered pair of a model's recovered parameters, the diagonal left out.
static void write_correlation_rows(OutputFile &out, const RecoveryResult &r) {
    // Both orders of each pair are written, so a model with 3 parameters gives 6 rows. A model
    // with a single parameter gives none.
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
    // Each cell is the confusion value of simulating model `g` and fitted model `f`, written with
    // four significant digits; n kinds give n × n rows.
    for (size_t g = 0; g < r.kinds.size(); ++g)
        for (size_t f = 0; f < r.kinds.size(); ++f) {
            out.text(model_traits(r.kinds[g]).name).tab().text(model_traits(r.kinds[f]).name);
            out.tab().text(figure(r.confusion[g][f], 4)).end_row();
        }
}

void write_recovery_tables(OutputSet &outputs, const std::string &out_dir,
                           const RecoveryResult &recovery, const GroupRecoveryResult *group) {
    // The three tables and their sidecars are written in every case, and the iBIC confusion table
    // only with a group recovery.
    OutputFile &parameters = outputs.add(out_dir + "/recovery.tsv");
    parameters.text(tsv_header(RECOVERY_COLUMNS));
    write_parameter_rows(parameters, recovery, group);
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
    if (!group)
        return;
    OutputFile &ibic = outputs.add(out_dir + "/recovery_confusion_ibic.tsv");
    ibic.text(tsv_header(RECOVERY_IBIC_COLUMNS));
    write_ibic_rows(ibic, *group);
    outputs.add_text(out_dir + "/recovery_confusion_ibic.json",
                     sidecar_json(RECOVERY_IBIC_COLUMNS));
}

void write_design_check_table(OutputSet &outputs, const std::string &out_dir,
                              const std::vector<ParameterVerdict> &verdicts,
                              const std::vector<ParameterVerdict> *group) {
    OutputFile &out = outputs.add(out_dir + "/design_check.tsv");
    out.text(tsv_header(DESIGN_CHECK_COLUMNS));
    // Row i takes the group's verdict at the same index i, so the group list must have at least as
    // many entries as `verdicts`, in the same order. Without a group, six n/a cells fill the
    // group's columns.
    for (size_t i = 0; i < verdicts.size(); ++i) {
        const ParameterVerdict &v = verdicts[i];
        out.text(v.model).tab().text(v.parameter).tab().text(v.log_scale ? "log" : "linear");
        out.tab().text(figure(v.correlation)).tab().text(figure(v.r_low));
        out.tab().text(figure(v.r_high)).tab().text(figure(v.bias));
        out.tab().text(figure(v.at_bound_share, 4)).tab().number(v.subjects);
        out.tab().text(v.verdict).tab().text(figure(v.slope));
        if (group) {
            const ParameterVerdict &w = (*group)[i];
            out.tab().text(figure(w.correlation)).tab().text(figure(w.r_low));
            out.tab().text(figure(w.r_high)).tab().text(figure(w.bias));
            out.tab().text(figure(w.slope)).tab().text(w.verdict);
        } else {
            for (int c = 0; c < 6; ++c)
                out.tab().text("n/a");
        }
        out.end_row();
    }
    outputs.add_text(out_dir + "/design_check.json", sidecar_json(DESIGN_CHECK_COLUMNS));
}
