// Writing models.tsv and model_comparison.tsv row by row, and their sidecars.
#include "analyse/tables/model_tables.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "analyse/tables/column_docs.h"

using namespace models;

std::vector<ModelTrial> model_trials(const Subject &subject) {
    std::vector<ModelTrial> trials;
    trials.reserve(subject.trials.size());
    for (const Trial &t : subject.trials) // PHASE is the phase index - 1
        trials.push_back({t.phase + 1, t.stimulus, t.responded == 1, t.correct});
    return trials;
}

std::string model_figure(double value, int digits) {
    if (!std::isfinite(value))
        return "n/a";
    char text[40];
    snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

// The value of the parameter called `name` in `fit`, or n/a when its model has none.
static std::string parameter_cell(const ModelFit &fit, const char *name) {
    const std::vector<ParameterTraits> &parameters = model_traits(fit.kind).parameters;
    for (size_t i = 0; i < parameters.size(); ++i)
        if (std::strcmp(parameters[i].name, name) == 0)
            return model_figure(fit.parameters[i]);
    return "n/a";
}

// The names of the parameters sitting on a bound, comma-separated, or "none".
static std::string bound_cell(const ModelFit &fit) {
    std::string names;
    for (size_t i = 0; i < fit.at_bound.size(); ++i)
        if (fit.at_bound[i])
            names +=
                (names.empty() ? "" : ",") + std::string(model_traits(fit.kind).parameters[i].name);
    return names.empty() ? "none" : names;
}

static void write_fit_row(OutputFile &out, const std::string &id, const SubjectFits &subject,
                          size_t m) {
    const ModelFit &fit = subject.fits[m];
    out.text(id).tab().text(model_traits(fit.kind).name);
    for (const char *name : MODEL_PARAMETER_COLUMNS)
        out.tab().text(parameter_cell(fit, name));
    out.tab()
        .text(model_figure(fit.nll))
        .tab()
        .number(fit.trials)
        .tab()
        .text(model_figure(fit.aic));
    out.tab().text(model_figure(fit.bic)).tab().text(model_figure(fit.likelihood_per_trial, 6));
    out.tab().number(fit.starts).tab().number(fit.starts_at_best).tab().text(bound_cell(fit));
    const char *answers = answer_pattern_text(subject.answers);
    out.tab().text(fit.trials == 0 ? "n/a" : *answers ? answers : "mixed");
    out.tab().number(subject.best == static_cast<int>(m) ? 1 : 0).end_row();
}

static void write_comparison(OutputFile &out, const std::vector<ModelKind> &kinds,
                             const std::vector<SubjectFits> &fits) {
    for (const ModelComparison &c : compare_models(kinds, fits)) {
        const ModelTraits &traits = model_traits(c.kind);
        out.text(traits.name).tab().number(static_cast<long>(traits.parameters.size()));
        out.tab().number(c.fitted).tab().text(model_figure(c.summed_bic));
        out.tab().number(c.best).tab().text(model_figure(c.mean_per_trial, 6));
        out.end_row();
    }
}

void write_model_tables(OutputSet &outputs, const std::string &out_dir,
                        const std::vector<std::string> &subject_ids,
                        const std::vector<ModelKind> &kinds, const std::vector<SubjectFits> &fits) {
    OutputFile &rows = outputs.add(out_dir + "/models.tsv");
    rows.text(tsv_header(MODELS_COLUMNS));
    for (size_t s = 0; s < fits.size(); ++s)
        for (size_t m = 0; m < fits[s].fits.size(); ++m)
            write_fit_row(rows, subject_ids[s], fits[s], m);
    OutputFile &comparison = outputs.add(out_dir + "/model_comparison.tsv");
    comparison.text(tsv_header(MODEL_COMPARISON_COLUMNS));
    write_comparison(comparison, kinds, fits);
    outputs.add_text(out_dir + "/models.json", sidecar_json(MODELS_COLUMNS));
    outputs.add_text(out_dir + "/model_comparison.json", sidecar_json(MODEL_COMPARISON_COLUMNS));
}
