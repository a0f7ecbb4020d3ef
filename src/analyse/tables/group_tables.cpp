// Writing model_priors.tsv and model_groups.tsv: every fitted prior's mean and SD on the
// fitting scale with its median and 95 % range turned back, the fit's iterations, and the
// iBIC of one prior for all against one per group.
#include "analyse/tables/group_tables.h"

#include <cmath>

#include "analyse/tables/column_docs.h"
#include "analyse/tables/model_tables.h"

using namespace models;

namespace {

const char *scale_name(const ParameterTraits &p) {
    switch (fitting_scale(p)) {
    case FittingScale::logit:
        return "logit";
    case FittingScale::log_logit:
        return "log_logit";
    case FittingScale::raw:
        break;
    }
    return "raw";
}

// The prior's mean and SD of parameter `p` and its median and 95 % range turned back.
void write_prior_cells(OutputFile &out, const ParameterTraits &p, const GaussianPrior &prior,
                       size_t i, bool with_floor) {
    const double mean = prior.mean[i], sd = prior.sd[i];
    out.tab().text(model_figure(mean)).tab().text(model_figure(sd));
    if (with_floor)
        out.tab().number(prior.at_floor[i] ? 1 : 0);
    out.tab().text(model_figure(prior_quantile(p, mean, sd, 0)));
    out.tab().text(model_figure(prior_quantile(p, mean, sd, -1.959963984540054)));
    out.tab().text(model_figure(prior_quantile(p, mean, sd, 1.959963984540054)));
}

// The name of group `g` of `group`'s fits: its name in the groups file, or all.
std::string group_name(const StudyGroupFit &group, size_t g) {
    return group.groups.empty() ? "all" : group.groups[g];
}

void write_priors(OutputFile &out, const StudyGroupFit &group) {
    for (size_t m = 0; m < group.kinds.size(); ++m) {
        const GroupModelFit &fit = group.fits[m];
        const ModelTraits &traits = model_traits(fit.kind);
        for (size_t g = 0; g < fit.priors.size(); ++g)
            for (size_t i = 0; i < traits.parameters.size(); ++i) {
                const ParameterTraits &p = traits.parameters[i];
                out.text(traits.name).tab().text(group_name(group, g)).tab().text(p.name);
                out.tab().text(scale_name(p));
                write_prior_cells(out, p, fit.priors[g], i, true);
                out.tab().number(fit.priors[g].subjects).tab().number(fit.iterations);
                out.tab().number(fit.converged ? 1 : 0).end_row();
            }
    }
}

// One row of model_groups.tsv: `prior` of group `name` and the model's evidence.
void write_group_row(OutputFile &out, const ModelTraits &traits, size_t i, const std::string &name,
                     const GaussianPrior &prior, double one, double per_group) {
    const ParameterTraits &p = traits.parameters[i];
    out.text(traits.name).tab().text(name).tab().text(p.name).tab().number(prior.subjects);
    write_prior_cells(out, p, prior, i, false);
    const double difference = one - per_group;
    out.tab().text(model_figure(one)).tab().text(model_figure(per_group));
    out.tab().text(model_figure(difference));
    out.tab().text(!std::isfinite(difference) ? "n/a" : difference > 0 ? "per_group" : "one_prior");
    out.end_row();
}

void write_groups(OutputFile &out, const StudyGroupFit &group) {
    for (size_t m = 0; m < group.kinds.size(); ++m) {
        const GroupModelFit &fit = group.fits[m], &pooled = group.pooled[m];
        const ModelTraits &traits = model_traits(fit.kind);
        for (size_t i = 0; i < traits.parameters.size(); ++i) {
            write_group_row(out, traits, i, "all", pooled.priors[0], pooled.ibic, fit.ibic);
            for (size_t g = 0; g < fit.priors.size(); ++g)
                write_group_row(out, traits, i, group.groups[g], fit.priors[g], pooled.ibic,
                                fit.ibic);
        }
    }
}

} // namespace

void write_group_tables(OutputSet &outputs, const std::string &out_dir,
                        const StudyGroupFit &group) {
    OutputFile &priors = outputs.add(out_dir + "/model_priors.tsv");
    priors.text(tsv_header(MODEL_PRIORS_COLUMNS));
    write_priors(priors, group);
    outputs.add_text(out_dir + "/model_priors.json", sidecar_json(MODEL_PRIORS_COLUMNS));
    if (group.groups.empty())
        return;
    OutputFile &groups = outputs.add(out_dir + "/model_groups.tsv");
    groups.text(tsv_header(MODEL_GROUPS_COLUMNS));
    write_groups(groups, group);
    outputs.add_text(out_dir + "/model_groups.json", sidecar_json(MODEL_GROUPS_COLUMNS));
}
