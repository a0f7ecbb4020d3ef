// The learning models' equations written out again, plainly and apart from
// src/analyse/models, for tests that check the figures the analysis writes: each model's
// press probability, values and prediction error trial by trial and the negative
// log-likelihood of the answers, the group fit's fitting scales, log posterior and its
// curvature, and the statistics of a recovery (Pearson's r, Fisher's interval, the
// median).
#pragma once

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace by_hand {

// One trial as the models see it: the picture, whether the subject pressed, whether the
// answer was right.
struct Answer {
    int picture;
    bool pressed;
    bool correct;
};

// A parameter as the README's table of models gives it: its name and the bounds of the
// fit, searched on the log scale where `log_scale`.
struct Parameter {
    const char *name;
    double lower, upper;
    bool log_scale;
};

// The shipped models and their parameters, in the order models.tsv names them.
struct Model {
    const char *name;
    std::vector<Parameter> parameters;
};
inline const std::vector<Model> &shipped() {
    static const std::vector<Model> models = {
        {"rw", {{"alpha", 0, 1, false}, {"beta", 0.05, 100, true}}},
        {"gng",
         {{"epsilon", 0, 1, false},
          {"rho", 0.05, 100, true},
          {"bias", -10, 10, false},
          {"lapse", 0, 1, false}}},
        {"rw_rp",
         {{"alpha_reward", 0, 1, false}, {"alpha_punish", 0, 1, false}, {"beta", 0.05, 100, true}}},
        {"rw_stick",
         {{"alpha", 0, 1, false}, {"beta", 0.05, 100, true}, {"kappa", -10, 10, false}}},
    };
    return models;
}
inline const Model &model_named(const std::string &name) {
    for (const Model &m : shipped())
        if (name == m.name)
            return m;
    throw std::out_of_range("no model " + name);
}

// Where `value` lies in the search interval of `p`, 0 at the lower bound and 1 at the
// upper (on the log scale for a scale parameter).
inline double search_position(const Parameter &p, double value) {
    return p.log_scale ? std::log(value / p.lower) / std::log(p.upper / p.lower)
                       : (value - p.lower) / (p.upper - p.lower);
}

inline double logistic(double z) {
    return 1 / (1 + std::exp(-z));
}

// The probabilities of pressing and of withholding on one trial.
struct Choice {
    double press, withhold;
};

// Each trial's Choice before its outcome is learned, under `model` ("rw", "gng",
// "rw_rp", "rw_stick") with `p` in the order of its parameters: rw alpha beta; gng
// epsilon rho bias lapse; rw_rp alpha_reward alpha_punish beta; rw_stick alpha beta kappa.
inline std::vector<Choice> choices(const std::string &model, const std::vector<double> &p,
                                   const std::vector<Answer> &answers) {
    double v[6] = {}, go[6] = {}, no_go[6] = {}, last[6] = {};
    std::vector<Choice> out;
    for (const Answer &a : answers) {
        const int s = a.picture;
        const double r = a.correct ? 1 : -1;
        if (model == "rw" || model == "rw_rp") {
            const double z = p[model == "rw" ? 1 : 2] * v[s];
            out.push_back({logistic(z), logistic(-z)});
        } else if (model == "rw_stick") {
            const double z = p[1] * v[s] + p[2] * last[s];
            out.push_back({logistic(z), logistic(-z)});
        } else { // gng: the lapse answers at random
            const double z = go[s] + p[2] - no_go[s], lapse = p[3];
            out.push_back(
                {(1 - lapse) * logistic(z) + lapse / 2, (1 - lapse) * logistic(-z) + lapse / 2});
        }
        if (model == "gng") { // only the action taken learns
            double &q = a.pressed ? go[s] : no_go[s];
            q += p[0] * (p[1] * r - q);
            continue;
        }
        const double earned = a.pressed ? r : -r; // what pressing would have earned
        const double rate = model == "rw_rp" ? (a.correct ? p[0] : p[1]) : p[0];
        v[s] += rate * (earned - v[s]);
        last[s] = a.pressed ? 1 : -1;
    }
    return out;
}

// p(press) on each trial before its outcome is learned.
inline std::vector<double> press_probabilities(const std::string &model,
                                               const std::vector<double> &p,
                                               const std::vector<Answer> &answers) {
    std::vector<double> press;
    for (const Choice &c : choices(model, p, answers))
        press.push_back(c.press);
    return press;
}

// What a model held on one trial before its answer, and the prediction error the
// outcome brought; NaN where the model has no such value.
struct Values {
    double press, v, q_go, q_nogo, w, prediction_error;
};

// Each trial's Values under `model` with `p` (as for choices).
inline std::vector<Values> values(const std::string &model, const std::vector<double> &p,
                                  const std::vector<Answer> &answers) {
    const double nan = std::nan("");
    const std::vector<Choice> c = choices(model, p, answers);
    double v[6] = {}, go[6] = {}, no_go[6] = {};
    std::vector<Values> out;
    for (size_t t = 0; t < answers.size(); ++t) {
        const Answer &a = answers[t];
        const int s = a.picture;
        const double r = a.correct ? 1 : -1;
        if (model == "gng") {
            double &q = a.pressed ? go[s] : no_go[s];
            const double error = p[1] * r - q;
            out.push_back({c[t].press, nan, go[s], no_go[s], go[s] + p[2], error});
            q += p[0] * error;
            continue;
        }
        const double earned = a.pressed ? r : -r;
        const double rate = model == "rw_rp" ? (a.correct ? p[0] : p[1]) : p[0];
        out.push_back({c[t].press, v[s], nan, nan, nan, earned - v[s]});
        v[s] += rate * (earned - v[s]);
    }
    return out;
}

// Minus the log-likelihood of the answers under the model.
inline double negative_log_likelihood(const std::string &model, const std::vector<double> &p,
                                      const std::vector<Answer> &answers) {
    const std::vector<Choice> c = choices(model, p, answers);
    double nll = 0;
    for (size_t i = 0; i < answers.size(); ++i)
        nll -= std::log(answers[i].pressed ? c[i].press : c[i].withhold);
    return nll;
}

// ---- the group fit ----

// The fitting scale of the group fit, as the README gives it: a bias as it is, else the
// logit of the search position (a scale parameter's on the log scale).
inline bool fitted_as_is(const Parameter &p) {
    return !p.log_scale && p.lower < 0;
}
inline double to_fitting(const Parameter &p, double x) {
    if (fitted_as_is(p))
        return x;
    const double u = search_position(p, x);
    return std::log(u / (1 - u));
}
inline double from_fitting(const Parameter &p, double phi) {
    if (fitted_as_is(p))
        return phi;
    const double u = logistic(phi);
    return p.log_scale ? p.lower * std::pow(p.upper / p.lower, u)
                       : p.lower + u * (p.upper - p.lower);
}

inline double log_normal_density(double x, double mean, double sd) {
    const double z = (x - mean) / sd;
    return -0.5 * z * z - std::log(sd) - 0.5 * std::log(2 * M_PI);
}

// The log posterior of `phi` (the fitting scale) under the prior of `mean` and `sd`.
inline double log_posterior(const Model &model, const std::vector<double> &phi,
                            const std::vector<double> &mean, const std::vector<double> &sd,
                            const std::vector<Answer> &answers) {
    std::vector<double> p;
    double prior = 0;
    for (size_t i = 0; i < phi.size(); ++i) {
        p.push_back(from_fitting(model.parameters[i], phi[i]));
        prior += log_normal_density(phi[i], mean[i], sd[i]);
    }
    return -negative_log_likelihood(model.name, p, answers) + prior;
}

// The inverse of a small square matrix by Gauss-Jordan elimination with partial
// pivoting; empty when it is singular.
inline std::vector<std::vector<double>> inverse(std::vector<std::vector<double>> a) {
    const size_t n = a.size();
    std::vector<std::vector<double>> b(n, std::vector<double>(n, 0));
    for (size_t i = 0; i < n; ++i)
        b[i][i] = 1;
    for (size_t c = 0; c < n; ++c) {
        size_t pivot = c;
        for (size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        if (a[pivot][c] == 0)
            return {};
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        const double d = a[c][c];
        for (size_t k = 0; k < n; ++k) {
            a[c][k] /= d;
            b[c][k] /= d;
        }
        for (size_t r = 0; r < n; ++r)
            if (r != c) {
                const double f = a[r][c];
                for (size_t k = 0; k < n; ++k) {
                    a[r][k] -= f * a[c][k];
                    b[r][k] -= f * b[c][k];
                }
            }
    }
    return b;
}

// Minus the log posterior's second derivatives at `phi`, by central differences of
// step h.
inline std::vector<std::vector<double>>
curvature(const Model &model, const std::vector<double> &phi, const std::vector<double> &mean,
          const std::vector<double> &sd, const std::vector<Answer> &answers, double h = 1e-3) {
    const size_t k = phi.size();
    auto f = [&](std::vector<double> at) { return -log_posterior(model, at, mean, sd, answers); };
    std::vector<std::vector<double>> hessian(k, std::vector<double>(k, 0));
    for (size_t i = 0; i < k; ++i)
        for (size_t j = 0; j < k; ++j) {
            auto moved = [&](double a, double b) {
                std::vector<double> at = phi;
                at[i] += a * h;
                at[j] += b * h;
                return f(at);
            };
            hessian[i][j] =
                (moved(1, 1) - moved(1, -1) - moved(-1, 1) + moved(-1, -1)) / (4 * h * h);
        }
    return hessian;
}

inline double mean(const std::vector<double> &x) {
    double sum = 0;
    for (double v : x)
        sum += v;
    return sum / x.size();
}

inline double pearson(const std::vector<double> &x, const std::vector<double> &y) {
    const double mx = mean(x), my = mean(y);
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    return sxy / std::sqrt(sxx * syy);
}

// r's 95 % interval by Fisher's z over n pairs.
inline std::pair<double, double> fisher_interval(double r, size_t n) {
    const double half = 1.959963984540054 / std::sqrt(n - 3.0);
    return {std::tanh(std::atanh(r) - half), std::tanh(std::atanh(r) + half)};
}

inline double median(std::vector<double> x) {
    std::sort(x.begin(), x.end());
    const size_t n = x.size();
    return n % 2 == 1 ? x[n / 2] : (x[n / 2 - 1] + x[n / 2]) / 2;
}

} // namespace by_hand
