// Writing models.tsv (each model's individual fit to each subject, and with the group fit
// its MAP under the group's prior) and model_comparison.tsv row by row, and their sidecars.
#include "analyse/tables/model_tables.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "analyse/tables/column_docs.h"
#include "analyse/tables/group_tables.h"

using namespace models;

// Builds one ModelTrial per record in the subject's order, shifting the stored phase up by one; a
// press counts as true only where responded is exactly 1, so any other code there is taken as no
// press, and a subject without records gives an empty vector.
std::vector<ModelTrial> model_trials(const Subject &subject) {
    std::vector<ModelTrial> trials;
    trials.reserve(subject.trials.size());
    for (const Trial &t : subject.trials) // PHASE is the phase index - 1
        trials.push_back({t.phase + 1, t.stimulus, t.responded == 1, t.correct});
    return trials;
}

// NaN and both infinities become n/a before snprintf runs; %.*g reads `digits` as significant
// digits and drops trailing zeros, so with 8 digits 0.5 prints as 0.5 and 123456789 as
// 1.2345679e+08, and snprintf truncates rather than overruns the 40-byte buffer.
std::string model_figure(double value, int digits) {
    if (!std::isfinite(value))
        return "n/a";
    char text[40];
    snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

// The value of column `name` (a parameter's name) from `values`, one per parameter of
// `kind`, or n/a when its model has none.
static std::string parameter_cell(ModelKind kind, const std::vector<double> &values,
                                  const char *name) {
    // Finds the column's name among the model's parameters by a linear search and reads `values`
    // at that same position, so `values` must follow the parameter order of `kind`; this lets
    // every models.tsv row share one set of parameter columns across models with different
    // parameters.
    const std::vector<ParameterTraits> &parameters = model_traits(kind).parameters;
    for (size_t i = 0; i < parameters.size(); ++i)
        if (std::strcmp(parameters[i].name, name) == 0)
            return model_figure(values[i]);
    return "n/a";
}

// The names of the parameters sitting on a bound, comma-separated, or "none".
static std::string bound_cell(ModelKind kind, const std::vector<bool> &at_bound) {
    // `at_bound` is indexed like the parameters of `kind`: flags false, true, true over parameters
    // a, b, c give "b,c".
    std::string names;
    for (size_t i = 0; i < at_bound.size(); ++i)
        if (at_bound[i])
            names +=
                (names.empty() ? "" : ",") + std::string(model_traits(kind).parameters[i].name);
    return names.empty() ? "none" : names;
}

// The answers cell: how the subject answered, n/a without trials.
static const char *answers_cell(const SubjectFits &subject, int trials) {
    // An empty pattern text means the answers follow no single pattern and yields "mixed"; zero
    // trials gives n/a whatever the pattern is.
    const char *answers = answer_pattern_text(subject.answers);
    return trials == 0 ? "n/a" : *answers ? answers : "mixed";
}

// The individual row of fit `m`: its parameters, then nine n/a cells where the group row writes
// one standard error per entry of MODEL_PARAMETER_COLUMNS, then nll with n/a for the log
// posterior, the trial count, AIC, BIC, the per-trial likelihood to 6 digits, the starts, the
// bound and answers cells, 1 when `m` is the subject's best model, and n/a for the Hessian column.
static void write_fit_row(OutputFile &out, const std::string &id, const SubjectFits &subject,
                          size_t m) {
    const ModelFit &fit = subject.fits[m];
    out.text(id).tab().text(model_traits(fit.kind).name).tab().text("individual");
    for (const char *name : MODEL_PARAMETER_COLUMNS)
        out.tab().text(parameter_cell(fit.kind, fit.parameters, name));
    for (size_t i = 0; i < 9; ++i)
        out.tab().text("n/a");
    out.tab().text(model_figure(fit.nll)).tab().text("n/a").tab().number(fit.trials);
    out.tab().text(model_figure(fit.aic));
    out.tab().text(model_figure(fit.bic)).tab().text(model_figure(fit.likelihood_per_trial, 6));
    out.tab().number(fit.starts).tab().number(fit.starts_at_best);
    out.tab().text(bound_cell(fit.kind, fit.at_bound));
    out.tab().text(answers_cell(subject, fit.trials));
    out.tab().number(subject.best == static_cast<int>(m) ? 1 : 0).tab().text("n/a").end_row();
}

// The group row of model `kind` for one subject: its MAP under its group's prior.
static void write_group_row(OutputFile &out, const std::string &id, const SubjectFits &subject,
                            ModelKind kind, const SubjectMap &map) {
    // Unlike the individual row, AIC and BIC are n/a, the best-model flag is n/a, and the Hessian
    // column is 1 or 0.
    out.text(id).tab().text(model_traits(kind).name).tab().text("group");
    for (const char *name : MODEL_PARAMETER_COLUMNS)
        out.tab().text(parameter_cell(kind, map.parameters, name));
    for (const char *name : MODEL_PARAMETER_COLUMNS)
        out.tab().text(parameter_cell(kind, map.se, name));
    const bool fitted = map.trials > 0;
    out.tab().text(model_figure(map.nll)).tab().text(model_figure(map.log_posterior));
    out.tab().number(map.trials).tab().text("n/a").tab().text("n/a");
    // The per-trial likelihood is the geometric mean exp(-nll / trials): nll 69.31 over 100 trials
    // gives exp(-0.6931), about 0.5; without trials it is n/a, so no division by zero occurs.
    out.tab().text(fitted ? model_figure(std::exp(-map.nll / map.trials), 6) : "n/a");
    out.tab().number(map.starts).tab().number(map.starts_at_best);
    out.tab().text(bound_cell(kind, map.at_bound)).tab().text(answers_cell(subject, map.trials));
    out.tab().text("n/a").tab().text(fitted ? (map.hessian_positive ? "1" : "0") : "n/a");
    out.end_row();
}

// The comparison's rows are matched to group->fits by position, so compare_models must return them
// in the order of `kinds`. A negative `preferred` means no model is preferred and gives n/a;
// otherwise only the preferred model is marked 1.
static void write_comparison(OutputFile &out, const std::vector<ModelKind> &kinds,
                             const std::vector<SubjectFits> &fits, const StudyGroupFit *group) {
    const std::vector<ModelComparison> comparison = compare_models(kinds, fits);
    for (size_t m = 0; m < comparison.size(); ++m) {
        const ModelComparison &c = comparison[m];
        const ModelTraits &traits = model_traits(c.kind);
        out.text(traits.name).tab().number(static_cast<long>(traits.parameters.size()));
        out.tab().number(c.fitted).tab().text(model_figure(c.summed_bic));
        out.tab().number(c.best).tab().text(model_figure(c.mean_per_trial, 6));
        if (group) {
            out.tab().text(model_figure(group->fits[m].ibic));
            out.tab().text(group->preferred < 0                      ? "n/a"
                           : group->preferred == static_cast<int>(m) ? "1"
                                                                     : "0");
        } else {
            out.tab().text("n/a").tab().text("n/a");
        }
        out.end_row();
    }
}

void write_model_tables(OutputSet &outputs, const std::string &out_dir,
                        const std::vector<std::string> &subject_ids,
                        const std::vector<ModelKind> &kinds, const std::vector<SubjectFits> &fits,
                        const StudyGroupFit *group) {
    // Rows go subject by subject, then model by model, with each individual row followed directly
    // by its group row. The group row takes the model from kinds[m] and the MAP from
    // group->fits[m].subjects[s], so each subject's fits must follow `kinds` and the group fit
    // must list the subjects in the same order as `fits`.
    OutputFile &rows = outputs.add(out_dir + "/models.tsv");
    rows.text(tsv_header(MODELS_COLUMNS));
    for (size_t s = 0; s < fits.size(); ++s)
        for (size_t m = 0; m < fits[s].fits.size(); ++m) {
            write_fit_row(rows, subject_ids[s], fits[s], m);
            if (group)
                write_group_row(rows, subject_ids[s], fits[s], kinds[m],
                                group->fits[m].subjects[s]);
        }
    OutputFile &comparison = outputs.add(out_dir + "/model_comparison.tsv");
    comparison.text(tsv_header(MODEL_COMPARISON_COLUMNS));
    write_comparison(comparison, kinds, fits, group);
    outputs.add_text(out_dir + "/models.json", sidecar_json(MODELS_COLUMNS));
    outputs.add_text(out_dir + "/model_comparison.json", sidecar_json(MODEL_COMPARISON_COLUMNS));
    // The group fit's own tables come last and only when there is a group fit.
    if (group)
        write_group_tables(outputs, out_dir, *group);
}
