#!/usr/bin/env python3
"""Fits the subjects that models_fit_dump writes with SciPy, on the models'
likelihoods written out again here, and compares with torvex's fits: the two
likelihoods at torvex's optimum must agree to 1e-8, the negative log-likelihoods at the
two optima to 1e-4, and each parameter away from its bounds to 1e-3 (scale parameters
compared on the log scale) unless the two optima lie on one flat ridge, the likelihood
within 1e-4 all the way between them (reported: the data cannot tell them apart).
gng_pav, which is not fitted to studies (its parameters trade off along ridges of equal
likelihood), is reported but not held to it.
With "map", the same for the MAP under a fixed Gaussian prior on the fitting scale
(the logit of a bounded parameter, the logit of a scale parameter's place between its
log bounds, a bias as it is), the log posterior in place of the likelihood and the
parameters compared on the fitting scale. With "em", small studies fitted by torvex's
EM are checked against an EM written here from the equations (each subject's MAP, the
Hessian there by differences, the prior's mean and variance from the MAPs and the
inverse Hessians' diagonals, its SD held at 0.05): torvex's prior must be its fixed
point, and (for rw) where it ends from its own first prior, to 2e-3 in each mean and SD.
Usage: scipy_check.py DUMP_PROGRAM [map|em] [SUBJECTS [SEED]]
Exit status 0 on agreement, 1 on a disagreement, 77 when SciPy is missing."""
import math
import subprocess
import sys

try:
    import numpy as np
    from scipy.optimize import minimize
except ImportError:
    print("SciPy is not installed (python3-scipy); the check is skipped")
    sys.exit(77)

NLL_TOLERANCE = 1e-4
PARAMETER_TOLERANCE = 1e-3
BOUND_MARGIN = 1e-4  # on the unit interval a parameter is searched in

# name: list of (parameter, lower, upper, log scale)
MODELS = {
    "rw": [("alpha", 0, 1, False), ("beta", 0.05, 100, True)],
    "gng": [("epsilon", 0, 1, False), ("rho", 0.05, 100, True), ("bias", -10, 10, False),
            ("lapse", 0, 1, False)],
    "rw_rp": [("alpha_reward", 0, 1, False), ("alpha_punish", 0, 1, False),
              ("beta", 0.05, 100, True)],
    "rw_stick": [("alpha", 0, 1, False), ("beta", 0.05, 100, True), ("kappa", -10, 10, False)],
    "gng_pav": [("epsilon", 0, 1, False), ("rho", 0.05, 100, True), ("bias", -10, 10, False),
                ("lapse", 0, 1, False), ("pi", -10, 10, False)],
}


def log_choice(z, pressed, lapse):
    """log p(answer) with p(press) = (1 - lapse) / (1 + exp(-z)) + lapse / 2."""
    if not pressed:
        z = -z
    # log of the logistic, stable on both sides
    log_logistic = -math.log1p(math.exp(-z)) if z >= 0 else z - math.log1p(math.exp(z))
    if lapse <= 0:
        return log_logistic
    return math.log((1 - lapse) * math.exp(log_logistic) + lapse / 2)


def nll_rw_family(trials, rate_good, rate_bad, beta, kappa):
    v = [0.0] * 6
    last = [0.0] * 6
    total = 0.0
    for _phase, s, pressed, correct in trials:
        total -= log_choice(beta * v[s] + kappa * last[s], pressed, 0.0)
        r = 1.0 if correct else -1.0
        earned = r if pressed else -r  # what pressing would have earned
        v[s] += (rate_good if correct else rate_bad) * (earned - v[s])
        last[s] = 1.0 if pressed else -1.0
    return total


def nll_gng(trials, eps, rho, bias, lapse, pav):
    q_go = [0.0] * 6
    q_no = [0.0] * 6
    v = [0.0] * 6
    total = 0.0
    for _phase, s, pressed, correct in trials:
        total -= log_choice(q_go[s] + bias + pav * v[s] - q_no[s], pressed, lapse)
        r = rho * (1.0 if correct else -1.0)
        if pressed:
            q_go[s] += eps * (r - q_go[s])
        else:
            q_no[s] += eps * (r - q_no[s])
        v[s] += eps * (r - v[s])
    return total


def nll(model, p, trials):
    if model == "rw":
        return nll_rw_family(trials, p[0], p[0], p[1], 0.0)
    if model == "rw_rp":
        return nll_rw_family(trials, p[0], p[1], p[2], 0.0)
    if model == "rw_stick":
        return nll_rw_family(trials, p[0], p[0], p[1], p[2])
    if model == "gng":
        return nll_gng(trials, p[0], p[1], p[2], p[3], 0.0)
    return nll_gng(trials, p[0], p[1], p[2], p[3], p[4])


def natural(bounds, u):
    out = []
    for (_name, lo, hi, log_scale), x in zip(bounds, u):
        x = min(max(x, 0.0), 1.0)
        out.append(math.exp(math.log(lo) + x * (math.log(hi) - math.log(lo))) if log_scale
                   else lo + x * (hi - lo))
    return out


def fit(model, trials, rng):
    bounds = MODELS[model]
    k = len(bounds)
    objective = lambda u: nll(model, natural(bounds, u), trials)
    best = None
    starts = 8 * k  # more for the larger models, whose surfaces have more valleys
    points = [np.full(k, 0.5)] + [rng.uniform(0.02, 0.98, k) for _ in range(starts - 1)]
    for u0 in points:
        r = minimize(objective, u0, method="L-BFGS-B", bounds=[(0, 1)] * k,
                     options={"ftol": 1e-15, "gtol": 1e-10, "maxiter": 2000})
        if best is None or r.fun < best.fun:
            best = r
    # polish the best without the gradient's finite differences
    r = minimize(objective, best.x, method="Powell", bounds=[(0, 1)] * k,
                 options={"xtol": 1e-10, "ftol": 1e-14, "maxfev": 20000})
    if r.fun < best.fun:
        best = r
    return best.fun, list(best.x)


def read_dump(text):
    subjects = []
    for line in text.splitlines():
        words = line.split()
        if words[0] == "subject":
            subjects.append({"trials": [], "fits": {}})
        elif words[0] == "trial":
            phase, s, pressed, correct = map(int, words[1:])
            subjects[-1]["trials"].append((phase, s, pressed == 1, correct == 1))
        elif words[0] == "fit":
            k = len(MODELS[words[1]])
            values = list(map(float, words[2:3 + k]))
            bounds = [w == "1" for w in words[3 + k:]]
            subjects[-1]["fits"][words[1]] = (values[0], values[1:], bounds)
    return subjects


SAME_POINT_TOLERANCE = 1e-8


def on_ridge(model, bounds, ours, theirs, trials):
    """True when the likelihood stays within NLL_TOLERANCE of the better optimum all the
    way between torvex's and SciPy's optimum (at a quarter, half and three quarters of
    the way, on the search scale): both lie on one flat ridge the data cannot tell
    apart, so neither optimiser is wrong about the parameters."""
    def scaled(point):
        return [math.log(v) if log_scale else v for (_n, _l, _h, log_scale), v in zip(bounds, point)]
    a, b = scaled(ours), scaled(theirs)
    best = min(nll(model, ours, trials), nll(model, theirs, trials))
    for t in (0.25, 0.5, 0.75):
        mid = [x + t * (y - x) for x, y in zip(a, b)]
        point = [math.exp(v) if log_scale else v for (_n, _l, _h, log_scale), v in zip(bounds, mid)]
        if nll(model, point, trials) - best > NLL_TOLERANCE:
            return False
    return True
REPORTED_ONLY = {"gng_pav"}


def check_maximum_likelihood(program, count, seed):
    subjects = read_dump(subprocess.run([program, count, seed], check=True,
                                        capture_output=True, text=True).stdout)
    rng = np.random.RandomState(int(seed))
    # per model: largest gaps at the same point, between optima, between parameters
    gaps = {m: [0.0, 0.0, 0.0, 0, 0] for m in MODELS}
    failures = 0
    for i, subject in enumerate(subjects):
        for model, (ours_nll, ours, ours_bound) in subject["fits"].items():
            bounds = MODELS[model]
            held = model not in REPORTED_ONLY
            same_point = abs(nll(model, ours, subject["trials"]) - ours_nll)
            theirs_nll, theirs_u = fit(model, subject["trials"], rng)
            theirs = natural(bounds, theirs_u)
            gap = ours_nll - theirs_nll
            g = gaps[model]
            g[0] = max(g[0], same_point)
            g[1] = max(g[1], abs(gap))
            line = f"subject {i} {model}: nll torvex {ours_nll:.8f} scipy {theirs_nll:.8f}"
            if same_point > SAME_POINT_TOLERANCE:
                failures += 1
                print(line + f"  the likelihoods differ at torvex's optimum by {same_point:.2e}")
            if abs(gap) > NLL_TOLERANCE:
                failures += held
                print(line + f"  DIFFERS by {gap:+.2e}" + ("" if held else " (reported only)"))
                continue
            for j, (name, _lo, _hi, log_scale) in enumerate(bounds):
                interior = BOUND_MARGIN < theirs_u[j] < 1 - BOUND_MARGIN and not ours_bound[j]
                if not interior:
                    continue
                a, b = (math.log(ours[j]), math.log(theirs[j])) if log_scale else (ours[j], theirs[j])
                if abs(a - b) > PARAMETER_TOLERANCE and on_ridge(model, bounds, ours, theirs,
                                                                 subject["trials"]):
                    print(line + f"  {name}: torvex {ours[j]:.6f} scipy {theirs[j]:.6f} on a "
                          "ridge: the likelihood cannot tell them apart")
                    g[4] += 1
                    continue
                g[2] = max(g[2], abs(a - b))
                g[3] += 1
                if abs(a - b) > PARAMETER_TOLERANCE:
                    failures += held
                    print(line + f"  {name}: torvex {ours[j]:.6f} scipy {theirs[j]:.6f}" +
                          ("" if held else " (reported only)"))
    print(f"{len(subjects)} subjects; largest gaps per model (same point / optima / "
          "interior parameters):")
    for model, (same, optima, parameters, compared, ridges) in gaps.items():
        note = " (reported only)" if model in REPORTED_ONLY else ""
        print(f"  {model:9s} {same:.1e} / {optima:.1e} / {parameters:.1e} over {compared} "
              f"parameters, {ridges} more on ridges{note}")
    print(f"{failures} disagreements")
    return 1 if failures else 0


# ---- the group fit: MAP under a Gaussian prior on the fitting scale, and EM ----

SD_FLOOR = 0.05
LOG_SQRT_2PI = 0.5 * math.log(2 * math.pi)
HESSIAN_STEP = 1e-3
EM_TOLERANCE = 2e-3


def scale_of(lo, hi, log_scale):
    if log_scale:
        return "log_logit"
    return "raw" if lo < 0 else "logit"


def from_phi(bounds, phi):
    """The natural parameters of a point on the fitting scale."""
    out = []
    for (_name, lo, hi, log_scale), f in zip(bounds, phi):
        kind = scale_of(lo, hi, log_scale)
        if kind == "raw":
            out.append(f)
            continue
        share = 1 / (1 + math.exp(-f)) if f >= 0 else math.exp(f) / (1 + math.exp(f))
        if kind == "logit":
            out.append(lo + (hi - lo) * share)
        else:
            out.append(math.exp(math.log(lo) + share * (math.log(hi) - math.log(lo))))
    return out


def to_phi(bounds, x):
    out = []
    for (_name, lo, hi, log_scale), v in zip(bounds, x):
        kind = scale_of(lo, hi, log_scale)
        if kind == "raw":
            out.append(v)
            continue
        u = ((math.log(v) - math.log(lo)) / (math.log(hi) - math.log(lo)) if log_scale
             else (v - lo) / (hi - lo))
        u = min(max(u, 1e-12), 1 - 1e-12)
        out.append(math.log(u) - math.log1p(-u))
    return out


def log_posterior(model, phi, trials, mean, sd):
    value = -nll(model, from_phi(MODELS[model], phi), trials)
    for f, m, s in zip(phi, mean, sd):
        value -= 0.5 * ((f - m) / s) ** 2 + math.log(s) + LOG_SQRT_2PI
    return value


def map_fit(model, trials, mean, sd, rng, start=None):
    """The MAP on the fitting scale: L-BFGS-B from the middle and 8 draws per parameter
    (or from `start`), a raw parameter kept within its bounds, then Powell."""
    bounds = MODELS[model]
    k = len(bounds)
    box = [(lo, hi) if scale_of(lo, hi, log) == "raw" else (None, None)
           for _n, lo, hi, log in bounds]
    objective = lambda phi: -log_posterior(model, list(phi), trials, mean, sd)
    if start is not None:
        points = [np.array(start)]
    else:
        middle = to_phi(bounds, natural(bounds, [0.5] * k))
        points = [np.array(middle)] + [np.array(to_phi(bounds, natural(bounds, rng.uniform(0.02, 0.98, k))))
                                       for _ in range(8 * k - 1)]
    best = None
    for p0 in points:
        r = minimize(objective, p0, method="L-BFGS-B", bounds=box,
                     options={"ftol": 1e-15, "gtol": 1e-10, "maxiter": 2000})
        if best is None or r.fun < best.fun:
            best = r
    r = minimize(objective, best.x, method="Powell", bounds=box,
                 options={"xtol": 1e-10, "ftol": 1e-14, "maxfev": 20000})
    if r.fun < best.fun:
        best = r
    return list(best.x), -best.fun


def posterior_variances(model, trials, phi, sd):
    """The inverse Hessian's diagonal of the negative log posterior at phi: the
    likelihood's by central differences, the prior's 1 / sd^2 added."""
    k = len(phi)
    f = lambda p: nll(model, from_phi(MODELS[model], p), trials)
    h = HESSIAN_STEP
    hess = np.zeros((k, k))
    centre = f(phi)
    for i in range(k):
        for j in range(k):
            def at(a, b):
                p = list(phi)
                p[i] += a * h
                p[j] += b * h
                return f(p)
            if i == j:
                hess[i, i] = (at(1, 0) - 2 * centre + at(-1, 0)) / h ** 2
            else:
                hess[i, j] = (at(1, 1) - at(1, -1) - at(-1, 1) + at(-1, -1)) / (4 * h * h)
        hess[i, i] += 1 / sd[i] ** 2
    return list(np.diag(np.linalg.inv(hess)))


def read_group_dump(text):
    """Priors, EM headers and per subject its trials and MAPs, in order."""
    priors, headers, subjects = {}, {}, []
    for line in text.splitlines():
        words = line.split()
        if words[0] == "prior":
            values = list(map(float, words[2:]))
            priors[words[1]] = (values[0::2], values[1::2])
        elif words[0] == "em":
            headers[words[1]] = (int(words[2]), words[3] == "1")
        elif words[0] == "subject":
            subjects.append({"trials": [], "maps": {}})
        elif words[0] == "trial":
            phase, s, pressed, correct = map(int, words[1:])
            subjects[-1]["trials"].append((phase, s, pressed == 1, correct == 1))
        elif words[0] == "map":
            values = list(map(float, words[2:]))
            subjects[-1]["maps"][words[1]] = (values[0], values[1:])
    return priors, headers, subjects


def check_map(program, count, seed):
    priors, _headers, subjects = read_group_dump(subprocess.run(
        [program, "map", count, seed], check=True, capture_output=True, text=True).stdout)
    rng = np.random.RandomState(int(seed))
    failures = 0
    gaps = {m: [0.0, 0.0, 0.0] for m in priors}
    for i, subject in enumerate(subjects):
        for model, (ours_lp, ours) in subject["maps"].items():
            mean, sd = priors[model]
            bounds = MODELS[model]
            ours_phi = to_phi(bounds, ours)
            same_point = abs(log_posterior(model, ours_phi, subject["trials"], mean, sd) - ours_lp)
            theirs_phi, theirs_lp = map_fit(model, subject["trials"], mean, sd, rng)
            line = f"subject {i} {model}: log posterior torvex {ours_lp:.8f} scipy {theirs_lp:.8f}"
            g = gaps[model]
            g[0] = max(g[0], same_point)
            g[1] = max(g[1], abs(ours_lp - theirs_lp))
            if same_point > SAME_POINT_TOLERANCE:
                failures += 1
                print(line + f"  the log posteriors differ at torvex's MAP by {same_point:.2e}")
            if abs(ours_lp - theirs_lp) > NLL_TOLERANCE:
                failures += 1
                print(line + f"  DIFFERS by {ours_lp - theirs_lp:+.2e}")
                continue
            for j, (name, _lo, _hi, _log) in enumerate(bounds):
                gap = abs(ours_phi[j] - theirs_phi[j])
                g[2] = max(g[2], gap)
                if gap > PARAMETER_TOLERANCE:
                    failures += 1
                    print(line + f"  {name} on the fitting scale: torvex {ours_phi[j]:.6f} "
                          f"scipy {theirs_phi[j]:.6f}")
    print(f"{len(subjects)} subjects; largest gaps per model (same point / optima / "
          "parameters on the fitting scale):")
    for model, (same, optima, parameters) in gaps.items():
        print(f"  {model:9s} {same:.1e} / {optima:.1e} / {parameters:.1e}")
    print(f"{failures} disagreements")
    return 1 if failures else 0


def python_em(model, subjects, rng, iterations=400):
    """EM from the equations: a first prior centred on the search box's middle with SD 2
    (a quarter of the bounds' span for a raw parameter); each E-step the MAPs (the
    first from many starts, then from the last MAP) and their posterior variances; the
    M-step mean = mean of the MAPs, variance = mean of (d^2 + v), SD at least 0.05."""
    bounds = MODELS[model]
    mean = [(lo + hi) / 2 if scale_of(lo, hi, log) == "raw" else 0.0 for _n, lo, hi, log in bounds]
    sd = [(hi - lo) / 4 if scale_of(lo, hi, log) == "raw" else 2.0 for _n, lo, hi, log in bounds]
    maps = [None] * len(subjects)
    for step in range(iterations):
        variances = []
        for i, trials in enumerate(subjects):
            maps[i], _lp = map_fit(model, trials, mean, sd, rng, start=maps[i])
            variances.append(posterior_variances(model, trials, maps[i], sd))
        n = len(subjects)
        new_mean = [sum(m[j] for m in maps) / n for j in range(len(bounds))]
        new_sd = [max(SD_FLOOR, math.sqrt(sum((m[j] - new_mean[j]) ** 2 + v[j]
                                              for m, v in zip(maps, variances)) / n))
                  for j in range(len(bounds))]
        change = max(max(abs(a - b) for a, b in zip(new_mean, mean)),
                     max(abs(a - b) for a, b in zip(new_sd, sd)))
        mean, sd = new_mean, new_sd
        if change < 1e-6:
            return mean, sd, step + 1
    return mean, sd, iterations


def em_step(model, subjects, maps, mean, sd, rng):
    """One EM step from the prior (mean, sd): each subject's MAP, the better of a search
    from `maps` and one from many starts, then the M-step."""
    bounds = MODELS[model]
    k = len(bounds)
    found, variances = [], []
    for trials, start in zip(subjects, maps):
        warm, warm_lp = map_fit(model, trials, mean, sd, rng, start=start)
        wide, wide_lp = map_fit(model, trials, mean, sd, rng)
        phi = wide if wide_lp > warm_lp else warm
        found.append(phi)
        variances.append(posterior_variances(model, trials, phi, sd))
    n = len(subjects)
    new_mean = [sum(m[j] for m in found) / n for j in range(k)]
    new_sd = [max(SD_FLOOR, math.sqrt(sum((m[j] - new_mean[j]) ** 2 + v[j]
                                          for m, v in zip(found, variances)) / n))
              for j in range(k)]
    return new_mean, new_sd


def check_em(program, count, seed):
    """Per model of the dump: torvex's prior must be a fixed point of one EM step written
    here (every MAP searched afresh), within EM_TOLERANCE; and for rw, whose posteriors
    have one mode, the EM here run from its own first prior must end there too. gng's
    posteriors have several modes on a study this small, and an EM that follows each
    subject's mode from step to step can settle on others: its own run is reported."""
    text = subprocess.run([program, "em", count, seed], check=True, capture_output=True,
                          text=True).stdout
    rng = np.random.RandomState(int(seed))
    failures = 0
    # the dump holds one study per model, one after the other
    for block in text.split("em ")[1:]:
        priors, headers, subjects = read_group_dump("em " + block)
        (model, (iterations, converged)), = headers.items()
        bounds = MODELS[model]
        ours_mean, ours_sd = priors[model]
        trials = [s["trials"] for s in subjects]
        maps = [to_phi(bounds, s["maps"][model][1]) for s in subjects]
        step_mean, step_sd = em_step(model, trials, maps, ours_mean, ours_sd, rng)
        held = model == "rw"
        run_mean, run_sd, steps = (python_em(model, trials, rng) if held
                                   else (None, None, 0))
        print(f"{model}: {len(subjects)} subjects; torvex {iterations} iterations"
              f"{'' if converged else ' (not converged)'}"
              + (f", the EM here {steps} steps" if held else ""))
        if not converged:
            failures += 1
        for j, (name, _lo, _hi, _log) in enumerate(bounds):
            step_gap = max(abs(ours_mean[j] - step_mean[j]), abs(ours_sd[j] - step_sd[j]))
            line = (f"  {name:9s} torvex {ours_mean[j]:+.5f} / {ours_sd[j]:.5f}; one step "
                    f"here {step_mean[j]:+.5f} / {step_sd[j]:.5f}")
            bad = step_gap > EM_TOLERANCE
            if held:
                run_gap = max(abs(ours_mean[j] - run_mean[j]), abs(ours_sd[j] - run_sd[j]))
                line += f"; the EM here {run_mean[j]:+.5f} / {run_sd[j]:.5f}"
                bad = bad or run_gap > EM_TOLERANCE
            failures += 1 if bad else 0
            print(line + ("  DIFFERS" if bad else ""))
    print(f"{failures} disagreements")
    return 1 if failures else 0


def main():
    program = sys.argv[1]
    mode = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] in ("map", "em") else "ml"
    rest = sys.argv[3:] if mode != "ml" else sys.argv[2:]
    count = rest[0] if rest else "8"
    seed = rest[1] if len(rest) > 1 else "1"
    if mode == "map":
        return check_map(program, count, seed)
    if mode == "em":
        return check_em(program, count, seed)
    return check_maximum_likelihood(program, count, seed)


if __name__ == "__main__":
    sys.exit(main())
