// Writing model_trials.tsv: each subject's trials run through every model's learner with
// the estimates fitted (models/trial_values), row by row; and the best model whose
// prediction errors the derivative's events files carry.
#include "analyse/tables/model_values.h"

#include "analyse/tables/column_docs.h"
#include "analyse/tables/model_tables.h"

using namespace models;

namespace {

// The rows of one subject, model and fit: `parameters` (natural units, NaN without
// trials) run through the subject's trials.
void write_values(OutputFile &out, const TrialsOfSubject &subject, ModelKind kind, const char *fit,
                  const std::vector<double> &parameters, const std::vector<ModelTrial> &trials) {
    // Row t reads record t from the subject's trials, so trial_values must return at most one
    // value per record. Trials are numbered from 1. NaN parameters yield NaN values, which
    // model_figure writes as n/a.
    const std::vector<TrialValues> values = trial_values(kind, parameters.data(), trials);
    for (size_t t = 0; t < values.size(); ++t) {
        const Trial &record = (*subject.trials)[t];
        const TrialValues &v = values[t];
        out.text(subject.id).tab().text(model_traits(kind).name).tab().text(fit);
        out.tab().number(static_cast<long>(t + 1)).tab().number(record.phase);
        out.tab().number(record.trial).tab().number(record.stimulus);
        out.tab().text(model_figure(v.press_probability)).tab().text(model_figure(v.press_value));
        out.tab().text(model_figure(v.go_value)).tab().text(model_figure(v.no_go_value));
        out.tab().text(model_figure(v.go_weight)).tab().text(model_figure(v.prediction_error));
        out.end_row();
    }
}

// Subject s's trials as the models see them.
std::vector<ModelTrial> trials_of(const TrialsOfSubject &subject) {
    // Only the trials of a temporary Subject are filled, a copy of the records, so that
    // model_trials can build the model trials here just as it does for models.tsv.
    Subject records;
    records.trials = *subject.trials;
    return model_trials(records);
}

} // namespace

void write_model_trials_table(OutputSet &outputs, const std::string &out_dir,
                              const std::vector<TrialsOfSubject> &subjects,
                              const std::vector<ModelKind> &kinds,
                              const std::vector<SubjectFits> &fits, const StudyGroupFit *group) {
    // Each subject's model trials are built once and reused for every model and fit. Within a
    // subject, each model writes its individual rows and then, with a group fit, its group rows.
    OutputFile &out = outputs.add(out_dir + "/model_trials.tsv");
    out.text(tsv_header(MODEL_TRIALS_COLUMNS));
    for (size_t s = 0; s < subjects.size(); ++s) {
        const std::vector<ModelTrial> trials = trials_of(subjects[s]);
        for (size_t m = 0; m < kinds.size(); ++m) {
            write_values(out, subjects[s], kinds[m], "individual", fits[s].fits[m].parameters,
                         trials);
            if (group)
                write_values(out, subjects[s], kinds[m], "group",
                             group->fits[m].subjects[s].parameters, trials);
        }
    }
    outputs.add_text(out_dir + "/model_trials.json", sidecar_json(MODEL_TRIALS_COLUMNS));
}

// A negative `best` means the subject has no fit to prefer and returns empty parameters, even when
// there is a group fit. With a group fit, the iBIC's preferred model overrides the subject's own
// best, and its MAP for subject `s` is used; a negative `preferred` also returns empty parameters.
BestModel best_model(const SubjectFits &fits, const StudyGroupFit *group, size_t s) {
    BestModel best;
    if (fits.best < 0)
        return best;
    if (group) {
        if (group->preferred < 0)
            return best;
        const size_t m = static_cast<size_t>(group->preferred);
        best.kind = group->kinds[m];
        best.fit = "group";
        best.parameters = group->fits[m].subjects[s].parameters;
        return best;
    }
    const ModelFit &fit = fits.fits[static_cast<size_t>(fits.best)];
    best.kind = fit.kind;
    best.fit = "individual";
    best.parameters = fit.parameters;
    return best;
}
