// Recovery with the group fit: the recovery's simulated subjects fitted one by one (as
// run_recovery fits them) and, per generating model, as one study by EM; the
// parameters' r, bias and shrinkage side by side, and the models told apart by iBIC.
#include <cmath>

#include "analyse/models/recovery_parts.h"

namespace models {

namespace {

// The group fits' MAPs in the shape the recovery gathers individual fits from.
std::vector<SubjectFits> as_subject_fits(const GroupModelFit &fit) {
    std::vector<SubjectFits> fits;
    for (const SubjectMap &map : fit.subjects) {
        ModelFit f;
        f.kind = fit.kind;
        f.parameters = map.parameters;
        f.at_bound = map.at_bound;
        f.nll = map.nll;
        f.trials = map.trials;
        SubjectFits s;
        s.fits.push_back(f);
        s.best = map.trials > 0 ? 0 : -1;
        fits.push_back(s);
    }
    return fits;
}

} // namespace

GroupRecoveryResult run_group_recovery(const ExperimentConfig &config,
                                       const GroupRecoveryOptions &options) {
    GroupRecoveryResult result;
    result.individual = run_recovery(config, options.recovery);
    const std::vector<ModelKind> &kinds = result.individual.kinds;
    const size_t n = static_cast<size_t>(std::max(0, options.recovery.subjects));
    const RecoveryStudy study = simulate_recovery_subjects(config, kinds, n, options.recovery.seed);

    GroupFitOptions group = options.group;
    group.fit = options.recovery.fit;
    group.fit.seed = recovery_fit_seed(options.recovery.seed);
    const size_t models = kinds.size();
    result.confusion.assign(models, std::vector<double>(models, 0.0));
    for (size_t g = 0; g < models; ++g) {
        const auto first = study.subjects.begin() + static_cast<std::ptrdiff_t>(g * n);
        const std::vector<std::vector<ModelTrial>> subjects(first, first + n);
        result.fits.push_back(fit_groups(subjects, kinds, {}, 1, group));
        const std::vector<std::vector<double>> truth(
            study.truth.begin() + static_cast<std::ptrdiff_t>(g * n),
            study.truth.begin() + static_cast<std::ptrdiff_t>((g + 1) * n));
        result.group.push_back(
            gather_model(kinds[g], 0, truth, as_subject_fits(result.fits[g][g]), 0, n));
        size_t best = 0;
        for (size_t f = 1; f < models; ++f)
            if (result.fits[g][f].ibic < result.fits[g][best].ibic)
                best = f;
        if (n > 0)
            result.confusion[g][best] = 1;
    }
    return result;
}

} // namespace models
