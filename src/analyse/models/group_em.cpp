// Expectation-maximisation with Gaussian priors on the fitting scale: each subject's MAP
// (BOBYQA through the optimiser on the prior's standard scores), the numerical Hessian
// there, the M-step's means and variances with their extrapolation, and the likelihood
// integrated over a prior by importance sampling.
#include "analyse/models/group_em.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "analyse/models/optimiser.h"
#include "analyse/models/run_seeds.h"
#include "common/index_loop.h"

namespace models {

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double LOG_SQRT_2PI = 0.5 * std::log(2 * M_PI);

// The integrated likelihood's importance sampling: the share of draws from the prior,
// and how much wider than the Laplace approximation the other draws spread.
constexpr double DEFENSIVE_SHARE = 0.1;
constexpr double LAPLACE_WIDENING = 1.5;

// The MAP searches' first steps, in prior SDs: from the seeded starts, and from where
// the subject's last E-step ended. The warm one small, so that it follows the mode the
// subject's last MAP sat in (with first steps a tenth of the search box a subject's MAP
// hopped between modes from one E-step to the next, and a prior fitted to gng's lapse
// jittered for hundreds of iterations without settling); the search from the seeded
// starts once the prior settles finds a better mode where there is one.
constexpr double SEEDED_STEP = 0.5;
constexpr double WARM_STEP = 0.05;

// The share of the prior's variance the subjects' data must replace, on average, before
// the variance is updated by MacKay's fixed point rather than EM's own step.
constexpr double MIN_INFORMED = 0.05;

// The Hessian's step on the fitting scale: the likelihood's rounding (about 1e-13 of a
// value near 100) and its fourth derivative both cost about 1e-6 of a curvature there.
constexpr double HESSIAN_STEP = 1e-3;

// The log of the prior's density at `fitting`.
double log_prior_density(const GaussianPrior &prior, const std::vector<double> &fitting) {
    double value = 0;
    for (size_t k = 0; k < fitting.size(); ++k) {
        const double z = (fitting[k] - prior.mean[k]) / prior.sd[k];
        value -= 0.5 * z * z + std::log(prior.sd[k]) + LOG_SQRT_2PI;
    }
    return value;
}

SubjectMap empty_map(size_t k) {
    SubjectMap map;
    map.parameters = map.fitting = map.fitting_sd = map.se = std::vector<double>(k, NaN);
    map.at_bound.assign(k, false);
    map.nll = map.log_posterior = map.log_evidence = NaN;
    return map;
}

// The Hessian of the negative log posterior at `fitting` on the fitting scale: the
// likelihood's curvature by differences, the prior's (1 / sd^2) added exactly.
std::vector<double> posterior_hessian(const std::vector<ParameterTraits> &parameters,
                                      const SubjectLikelihood &subject, const GaussianPrior &prior,
                                      const std::vector<double> &fitting) {
    const size_t k = parameters.size();
    const std::function<double(const double *)> nll_on_fitting_scale = [&](const double *phi) {
        double x[MAX_PARAMETERS];
        for (size_t i = 0; i < k; ++i)
            x[i] = from_fitting(parameters[i], phi[i]);
        return subject.nll(x);
    };
    std::vector<double> h = numerical_hessian(nll_on_fitting_scale, fitting, HESSIAN_STEP);
    for (size_t i = 0; i < k; ++i)
        h[i * k + i] += 1 / (prior.sd[i] * prior.sd[i]);
    return h;
}

// How an E-step searches each subject's MAP: from the seeded starts (the first E-step),
// from where the subject's last E-step ended (the others), or both, the better kept (the
// E-step that confirms a settled prior: under a prior that moved since the first E-step,
// a subject's best mode may lie elsewhere than the one its searches followed).
enum class Search { seeded, warm, both };

// A subject's search under a prior, on the prior's own standard scores z = (phi -
// mean) / sd: the negative log posterior there is the negative log-likelihood plus
// |z|^2 / 2, as well conditioned where the prior is narrow (a variance near its floor, a
// rate near a bound) as where the data decide.
struct StandardScores {
    const std::vector<ParameterTraits> &parameters;
    const GaussianPrior &prior;

    // The fitting scale's range (LOGIT_LIMIT either side; a raw parameter's bounds) in z.
    SearchBox box() const {
        SearchBox b;
        for (size_t i = 0; i < parameters.size(); ++i) {
            const bool raw = fitting_scale(parameters[i]) == FittingScale::raw;
            b.lower.push_back(((raw ? parameters[i].lower : -LOGIT_LIMIT) - prior.mean[i]) /
                              prior.sd[i]);
            b.upper.push_back(((raw ? parameters[i].upper : LOGIT_LIMIT) - prior.mean[i]) /
                              prior.sd[i]);
        }
        return b;
    }
    double fitting(size_t i, double z) const { return prior.mean[i] + prior.sd[i] * z; }
    // A natural point's z, held within the box.
    std::vector<double> from_natural(const std::vector<double> &x, const SearchBox &b) const {
        std::vector<double> z;
        for (size_t i = 0; i < x.size(); ++i)
            z.push_back(std::clamp((to_fitting(parameters[i], x[i]) - prior.mean[i]) / prior.sd[i],
                                   b.lower[i], b.upper[i]));
        return z;
    }
};

// One subject's E-step under `prior`. Sets `switched` when, searched both ways, the
// seeded starts found a better mode than the warm start by more than BEST_TOLERANCE.
SubjectMap map_subject(const EmProblem &problem, const SubjectLikelihood &subject,
                       const GaussianPrior &prior, const SubjectMap &previous, Search search,
                       bool &switched) {
    const std::vector<ParameterTraits> &parameters = problem.parameters;
    const size_t k = parameters.size();
    SubjectMap map = empty_map(k);
    map.trials = subject.trials;
    switched = false;
    if (subject.trials == 0)
        return map;
    const StandardScores scores{parameters, prior};
    const SearchBox box = scores.box();
    const std::function<double(const double *)> g = [&](const double *z) {
        double x[MAX_PARAMETERS], square = 0;
        for (size_t i = 0; i < k; ++i) {
            x[i] = from_fitting(parameters[i], scores.fitting(i, z[i]));
            square += z[i] * z[i];
        }
        return subject.nll(x) + 0.5 * square;
    };
    BoxMinimum m;
    if (search != Search::seeded)
        m = minimise_from_points(g, box, {scores.from_natural(previous.parameters, box)},
                                 WARM_STEP);
    map.starts = previous.starts;
    map.starts_at_best = previous.starts_at_best;
    if (search != Search::warm) {
        std::vector<std::vector<double>> starts;
        for (const std::vector<double> &x : seeded_starts(parameters, problem.starts, subject.seed))
            starts.push_back(scores.from_natural(x, box));
        const BoxMinimum seeded = minimise_from_points(g, box, starts, SEEDED_STEP);
        map.starts = seeded.starts;
        map.starts_at_best = seeded.starts_at_best;
        switched = search == Search::both && seeded.value < m.value - BEST_TOLERANCE;
        if (search == Search::seeded || seeded.value < m.value)
            m = seeded;
    }
    map.at_bound = m.at_bound;
    for (size_t i = 0; i < k; ++i) {
        map.fitting[i] = scores.fitting(i, m.x[i]);
        map.parameters[i] = from_fitting(parameters[i], map.fitting[i]);
    }
    map.nll = subject.nll(map.parameters.data());
    map.log_posterior = -map.nll + log_prior_density(prior, map.fitting);
    std::vector<double> variances;
    map.hessian_positive =
        inverse_diagonal(posterior_hessian(parameters, subject, prior, map.fitting), variances);
    if (map.hessian_positive)
        for (size_t i = 0; i < k; ++i) {
            map.fitting_sd[i] = std::sqrt(variances[i]);
            map.se[i] = std::fabs(natural_slope(parameters[i], map.fitting[i])) * map.fitting_sd[i];
        }
    return map;
}

// The M-step for one group: the mean of its subjects' MAPs, and the variance at which
// the MAPs' spread (sum of d^2, d = MAP - mean) and their posterior variances v (the
// inverse Hessians' diagonals) agree. EM's own update, (sum d^2 + sum v) / n, reaches it
// by a step that shrinks with the share of the prior the data replaced, so it crawls
// (hundreds of steps) where a variance collapses; the update with the same fixed point,
//   variance = sum d^2 / sum (1 - v / prior variance)
// (MacKay's), goes the same way in larger steps. EM's own is kept where the data
// replaced less than MIN_INFORMED of the prior. A subject whose Hessian failed counts
// with the prior's variance: its data told nothing sure. The SD is held at the floor.
GaussianPrior m_step(const EmProblem &problem, const std::vector<SubjectMap> &maps, int group,
                     const GaussianPrior &prior, double sd_floor) {
    const size_t k = problem.parameters.size();
    GaussianPrior next = prior;
    next.subjects = 0;
    std::vector<double> sum(k, 0.0), spread(k, 0.0), posterior(k, 0.0);
    for (size_t i = 0; i < maps.size(); ++i)
        if (problem.subjects[i].group == group && maps[i].trials > 0) {
            ++next.subjects;
            for (size_t p = 0; p < k; ++p)
                sum[p] += maps[i].fitting[p];
        }
    if (next.subjects == 0)
        return prior;
    const double n = static_cast<double>(next.subjects);
    for (size_t p = 0; p < k; ++p)
        next.mean[p] = sum[p] / n;
    for (size_t i = 0; i < maps.size(); ++i)
        if (problem.subjects[i].group == group && maps[i].trials > 0)
            for (size_t p = 0; p < k; ++p) {
                const double d = maps[i].fitting[p] - next.mean[p];
                const double v = maps[i].hessian_positive
                                     ? maps[i].fitting_sd[p] * maps[i].fitting_sd[p]
                                     : prior.sd[p] * prior.sd[p];
                spread[p] += d * d;
                posterior[p] += v;
            }
    for (size_t p = 0; p < k; ++p) {
        const double variance = prior.sd[p] * prior.sd[p];
        const double informed = 1 - posterior[p] / n / variance;
        const double sd = std::sqrt(informed > MIN_INFORMED ? spread[p] / n / informed
                                                            : (spread[p] + posterior[p]) / n);
        next.at_floor[p] = sd < sd_floor;
        next.sd[p] = std::max(sd, sd_floor);
    }
    return next;
}

bool priors_settled(const std::vector<GaussianPrior> &a, const std::vector<GaussianPrior> &b,
                    double tolerance) {
    for (size_t g = 0; g < a.size(); ++g)
        for (size_t p = 0; p < a[g].mean.size(); ++p)
            if (std::fabs(a[g].mean[p] - b[g].mean[p]) > tolerance * a[g].sd[p] ||
                std::fabs(std::log(a[g].sd[p] / b[g].sd[p])) > tolerance)
                return false;
    return true;
}

// EM accelerated by squared extrapolation (SQUAREM, Varadhan and Roland): from two EM
// steps theta0 -> theta1 -> theta2 it jumps to theta0 - 2 a r + a^2 v (r = theta1 -
// theta0, v = theta2 - 2 theta1 + theta0, a = -|r| / |v| within [-step_max, -1]; a = -1
// is theta2 itself), and the EM step after the jump steadies it. The priors move as
// means and logs of SDs, so an SD shrinking by a like factor each step (a variance
// collapsing towards the floor) is followed in a few jumps instead of hundreds of steps.
class Extrapolation {
  public:
    Extrapolation(const GaussianPrior &first, double sd_floor)
        : log_floor_(std::log(sd_floor)), first_(first) {}

    // The prior of the next E-step, given the one just run (`current`) and its M-step.
    std::vector<GaussianPrior> after(const std::vector<GaussianPrior> &current,
                                     const std::vector<GaussianPrior> &next) {
        if (steadying_) { // the E-step just run was under a jump: take its EM step
            steadying_ = false;
            return next;
        }
        cycle_.push_back(pack(current));
        if (cycle_.size() < 2)
            return next;
        const std::vector<double> theta0 = cycle_[0], theta1 = cycle_[1], theta2 = pack(next);
        cycle_.clear();
        double r2 = 0, v2 = 0;
        for (size_t i = 0; i < theta0.size(); ++i) {
            const double r = theta1[i] - theta0[i], v = theta2[i] - 2 * theta1[i] + theta0[i];
            r2 += r * r;
            v2 += v * v;
        }
        std::vector<double> jump(theta0.size());
        if (v2 > r2) {
            // the second step turned back on the first: the steps alternate, the way
            // they do when a subject's MAP flips between two modes of its posterior with
            // the prior. Halfway between the last two is where they alternate about.
            for (size_t i = 0; i < theta0.size(); ++i)
                jump[i] = (theta1[i] + theta2[i]) / 2;
        } else {
            double a = v2 > 0 ? -std::sqrt(r2 / v2) : -1.0;
            a = std::clamp(a, -step_max_, -1.0);
            if (a == -step_max_ && step_max_ < STEP_LIMIT)
                step_max_ *= STEP_GROWTH;
            for (size_t i = 0; i < theta0.size(); ++i) {
                const double r = theta1[i] - theta0[i], v = theta2[i] - 2 * theta1[i] + theta0[i];
                jump[i] = theta0[i] - 2 * a * r + a * a * v;
            }
        }
        steadying_ = true;
        return unpack(jump, next);
    }

  private:
    // The bound on |a| starts at 1 (an EM step) and grows fourfold each time a jump
    // reaches it, up to STEP_LIMIT: further, the MAPs' own noise (a subject's MAP moving
    // between two modes of its posterior) would be magnified a few hundredfold.
    static constexpr double STEP_GROWTH = 4;
    static constexpr double STEP_LIMIT = 16;
    // An SD the jump may reach at most: this many times the first prior's.
    static constexpr double SD_CEILING = 10;

    // Every group's means, then the logs of its SDs.
    static std::vector<double> pack(const std::vector<GaussianPrior> &priors) {
        std::vector<double> theta;
        for (const GaussianPrior &p : priors) {
            theta.insert(theta.end(), p.mean.begin(), p.mean.end());
            for (double sd : p.sd)
                theta.push_back(std::log(sd));
        }
        return theta;
    }
    // The priors of `theta`, each SD held between the floor and the ceiling; everything
    // else (counts, flags) from `like`.
    std::vector<GaussianPrior> unpack(const std::vector<double> &theta,
                                      std::vector<GaussianPrior> like) const {
        size_t i = 0;
        for (GaussianPrior &p : like) {
            for (double &m : p.mean)
                m = theta[i++];
            for (size_t k = 0; k < p.sd.size(); ++k)
                p.sd[k] = std::exp(
                    std::clamp(theta[i++], log_floor_, std::log(SD_CEILING * first_.sd[k])));
        }
        return like;
    }

    double log_floor_;
    GaussianPrior first_;
    double step_max_ = 1;
    bool steadying_ = false;
    std::vector<std::vector<double>> cycle_;
};

// k of a k x k matrix stored row-major.
size_t diagonal_size(const std::vector<double> &matrix) {
    return static_cast<size_t>(std::lround(std::sqrt(static_cast<double>(matrix.size()))));
}

// log(exp(a) + exp(b)).
double log_add_exp(double a, double b) {
    const double high = std::max(a, b);
    return high + std::log1p(std::exp(std::min(a, b) - high));
}

// log(mean(exp(values))) without overflow.
double log_mean_exp(const std::vector<double> &values) {
    const double high = *std::max_element(values.begin(), values.end());
    if (!std::isfinite(high))
        return high;
    double sum = 0;
    for (double v : values)
        sum += std::exp(v - high);
    return high + std::log(sum / static_cast<double>(values.size()));
}

// Draws from a Gaussian on the fitting scale, mean `centre`, covariance c^2 H^-1 for the
// Cholesky factor L of H (a diagonal H: independent normals): a point from standard
// normals z, and back.
struct Proposal {
    std::vector<double> centre, factor; // factor: L, k x k, lower
    double scale = 1;
    double log_norm = 0; // log of the density's constant: sum log L_jj - k log(c sqrt(2 pi))

    // centre + c L^-T z: solve L^T y = z from the last row up.
    void point(const std::vector<double> &z, std::vector<double> &phi) const {
        const size_t k = centre.size();
        std::vector<double> y(k);
        for (size_t j = k; j-- > 0;) {
            double v = z[j];
            for (size_t m = j + 1; m < k; ++m)
                v -= factor[m * k + j] * y[m];
            y[j] = v / factor[j * k + j];
        }
        for (size_t j = 0; j < k; ++j)
            phi[j] = centre[j] + scale * y[j];
    }
    // log density at phi: z = L^T (phi - centre) / c.
    double log_density(const std::vector<double> &phi) const {
        const size_t k = centre.size();
        double square = 0;
        for (size_t j = 0; j < k; ++j) {
            double z = 0;
            for (size_t m = j; m < k; ++m)
                z += factor[m * k + j] * (phi[m] - centre[m]);
            z /= scale;
            square += z * z;
        }
        return log_norm - 0.5 * square;
    }
};

// The prior as a Proposal: its Cholesky factor of the precision is diagonal 1 / sd.
Proposal prior_proposal(const GaussianPrior &prior) {
    const size_t k = prior.mean.size();
    Proposal p;
    p.centre = prior.mean;
    p.factor.assign(k * k, 0.0);
    p.log_norm = -static_cast<double>(k) * LOG_SQRT_2PI;
    for (size_t j = 0; j < k; ++j) {
        p.factor[j * k + j] = 1 / prior.sd[j];
        p.log_norm -= std::log(prior.sd[j]);
    }
    return p;
}

// A subject's log likelihood integrated over `prior` by importance sampling: of the
// `samples` draws, a share DEFENSIVE_SHARE from the prior itself and the rest from the
// Laplace approximation of the posterior at the MAP (its covariance widened by
// LAPLACE_WIDENING^2), each weighted by likelihood x prior / the two proposals' mixture
// (Hesterberg's defensive importance sampling: the weights stay below 1 / share, so the
// estimate's variance is finite whatever the posterior's shape). With a Hessian that is
// not positive definite every draw comes from the prior.
double integrated_log_likelihood(const std::vector<ParameterTraits> &parameters,
                                 const SubjectLikelihood &subject, const GaussianPrior &prior,
                                 const std::vector<double> &map, int samples, std::uint64_t seed) {
    const size_t k = parameters.size();
    samples = std::max(1, samples);
    const Proposal from_prior = prior_proposal(prior);
    Proposal laplace;
    laplace.centre = map;
    laplace.scale = LAPLACE_WIDENING;
    const bool posterior_known =
        cholesky(posterior_hessian(parameters, subject, prior, map), laplace.factor);
    if (posterior_known) {
        laplace.log_norm = -static_cast<double>(k) * (LOG_SQRT_2PI + std::log(laplace.scale));
        for (size_t j = 0; j < k; ++j)
            laplace.log_norm += std::log(laplace.factor[j * k + j]);
    }
    const int from_prior_count =
        posterior_known ? std::max(1, static_cast<int>(std::lround(DEFENSIVE_SHARE * samples)))
                        : samples;
    const double log_share_prior = std::log(double(from_prior_count) / samples);
    const double log_share_laplace =
        posterior_known ? std::log(double(samples - from_prior_count) / samples) : 0;

    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal;
    std::vector<double> z(k), phi(k), log_weights(samples);
    double x[MAX_PARAMETERS];
    for (int s = 0; s < samples; ++s) {
        for (double &v : z)
            v = normal(rng);
        (s < from_prior_count ? from_prior : laplace).point(z, phi);
        for (size_t p = 0; p < k; ++p)
            x[p] = from_fitting(parameters[p], phi[p]);
        const double log_prior = from_prior.log_density(phi);
        const double log_proposal = posterior_known
                                        ? log_add_exp(log_share_prior + log_prior,
                                                      log_share_laplace + laplace.log_density(phi))
                                        : log_prior;
        log_weights[s] = -subject.nll(x) + log_prior - log_proposal;
    }
    return log_mean_exp(log_weights);
}

} // namespace

GaussianPrior initial_prior(const std::vector<ParameterTraits> &parameters) {
    GaussianPrior prior;
    for (const ParameterTraits &p : parameters) {
        const bool raw = fitting_scale(p) == FittingScale::raw;
        prior.mean.push_back(raw ? (p.lower + p.upper) / 2 : 0.0);
        prior.sd.push_back(raw ? (p.upper - p.lower) / 4 : 2.0);
    }
    prior.at_floor.assign(parameters.size(), false);
    return prior;
}

EmResult run_em(const EmProblem &problem, const GroupFitOptions &options) {
    const size_t n = problem.subjects.size();
    EmResult result;
    const GaussianPrior first_prior = initial_prior(problem.parameters);
    result.priors.assign(static_cast<size_t>(std::max(problem.groups, 1)), first_prior);
    result.subjects.assign(n, empty_map(problem.parameters.size()));
    long fitted = 0;
    for (const SubjectLikelihood &s : problem.subjects)
        fitted += s.trials > 0 ? 1 : 0;
    if (fitted == 0)
        return result;

    // Each E-step runs under result.priors; the M-step after it gives `next`. Every third
    // prior is extrapolated from the two before it and the M-step after them.
    Extrapolation squarem(first_prior, options.sd_floor);
    double previous_log_posterior = 0;
    const int max_iterations = std::max(1, options.max_iterations);
    Search search = Search::seeded;
    bool confirmed = false; // the confirming search has run (once: it costs a first E-step)
    for (int iteration = 1;; ++iteration) {
        std::vector<char> switched(n, 0);
        for_each_index(n, options.fit.threads, [&](size_t i) {
            const SubjectMap last = result.subjects[i];
            const SubjectLikelihood &subject = problem.subjects[i];
            bool moved = false;
            result.subjects[i] =
                map_subject(problem, subject, result.priors[subject.group], last, search, moved);
            switched[i] = moved ? 1 : 0;
        });
        double log_posterior = 0;
        long failures = 0;
        for (const SubjectMap &m : result.subjects)
            if (m.trials > 0) {
                log_posterior += m.log_posterior;
                failures += m.hessian_positive ? 0 : 1;
            }
        std::vector<GaussianPrior> next;
        for (size_t g = 0; g < result.priors.size(); ++g)
            next.push_back(m_step(problem, result.subjects, static_cast<int>(g), result.priors[g],
                                  options.sd_floor));
        result.iterations = iteration;
        result.log_posterior = log_posterior;
        result.hessian_failures = failures;
        for (size_t g = 0; g < next.size(); ++g) // what the data would do to each SD
            result.priors[g].at_floor = next[g].at_floor;
        const bool confirming = search == Search::both;
        const bool settled = search != Search::seeded &&
                             priors_settled(result.priors, next, options.prior_tolerance) &&
                             std::fabs(log_posterior - previous_log_posterior) <=
                                 options.log_posterior_tolerance * static_cast<double>(fitted);
        // done: settled after the confirming search, or confirmed with no subject finding a
        // better mode elsewhere
        if ((settled && confirmed) ||
            (confirming && std::count(switched.begin(), switched.end(), 1) == 0)) {
            result.converged = true;
            break;
        }
        if (iteration >= max_iterations)
            break;
        previous_log_posterior = log_posterior;
        if (settled) { // the same prior again, every subject searched both ways
            search = Search::both;
            confirmed = true;
            continue;
        }
        if (confirming) // modes moved: EM goes on from them, a fresh extrapolation cycle
            squarem = Extrapolation(first_prior, options.sd_floor);
        search = Search::warm;
        result.priors = squarem.after(result.priors, next);
    }
    return result;
}

std::vector<double> numerical_hessian(const std::function<double(const double *)> &f,
                                      const std::vector<double> &x, double step) {
    const size_t k = x.size();
    std::vector<double> h(k * k, 0.0), at = x;
    // f at x moved by a steps along i and b steps along j
    auto moved = [&](size_t i, int a, size_t j, int b) {
        at[i] += a * step;
        at[j] += b * step;
        const double value = f(at.data());
        at[i] = x[i];
        at[j] = x[j];
        return value;
    };
    const double centre = f(x.data());
    for (size_t i = 0; i < k; ++i) {
        h[i * k + i] = (moved(i, 1, i, 0) - 2 * centre + moved(i, -1, i, 0)) / (step * step);
        for (size_t j = 0; j < i; ++j) {
            const double cross = (moved(i, 1, j, 1) - moved(i, 1, j, -1) - moved(i, -1, j, 1) +
                                  moved(i, -1, j, -1)) /
                                 (4 * step * step);
            h[i * k + j] = h[j * k + i] = cross;
        }
    }
    return h;
}

bool cholesky(const std::vector<double> &matrix, std::vector<double> &factor) {
    const size_t k = diagonal_size(matrix);
    std::vector<double> l(k * k, 0.0);
    for (size_t j = 0; j < k; ++j) {
        double pivot = matrix[j * k + j];
        for (size_t m = 0; m < j; ++m)
            pivot -= l[j * k + m] * l[j * k + m];
        if (!(pivot > 0) || !std::isfinite(pivot))
            return false;
        l[j * k + j] = std::sqrt(pivot);
        for (size_t i = j + 1; i < k; ++i) {
            double v = matrix[i * k + j];
            for (size_t m = 0; m < j; ++m)
                v -= l[i * k + m] * l[j * k + m];
            l[i * k + j] = v / l[j * k + j];
            if (!std::isfinite(l[i * k + j]))
                return false;
        }
    }
    factor = l;
    return true;
}

bool inverse_diagonal(const std::vector<double> &matrix, std::vector<double> &diagonal) {
    std::vector<double> l;
    if (!cholesky(matrix, l))
        return false;
    const size_t k = diagonal_size(l);
    // L's inverse column by column; (A^-1)_jj = sum over i of (L^-1)_ij^2
    std::vector<double> inverse(k * k, 0.0);
    for (size_t j = 0; j < k; ++j) {
        inverse[j * k + j] = 1 / l[j * k + j];
        for (size_t i = j + 1; i < k; ++i) {
            double v = 0;
            for (size_t m = j; m < i; ++m)
                v -= l[i * k + m] * inverse[m * k + j];
            inverse[i * k + j] = v / l[i * k + i];
        }
    }
    std::vector<double> result(k, 0.0);
    for (size_t j = 0; j < k; ++j)
        for (size_t i = j; i < k; ++i)
            result[j] += inverse[i * k + j] * inverse[i * k + j];
    for (double v : result)
        if (!std::isfinite(v))
            return false;
    diagonal = result;
    return true;
}

std::vector<double> integrated_log_likelihoods(const EmProblem &problem,
                                               const std::vector<GaussianPrior> &priors,
                                               const std::vector<SubjectMap> &maps, int samples,
                                               std::uint64_t seed, int threads) {
    std::vector<double> result(problem.subjects.size(), NaN);
    for_each_index(problem.subjects.size(), threads, [&](size_t i) {
        const SubjectLikelihood &subject = problem.subjects[i];
        if (subject.trials > 0)
            result[i] =
                integrated_log_likelihood(problem.parameters, subject, priors[subject.group],
                                          maps[i].fitting, samples, derive_seed(seed, i));
    });
    return result;
}

} // namespace models
