#!/usr/bin/env python3
"""Fits the subjects that models_fit_dump writes with SciPy, on the models'
likelihoods written out again here, and compares with torvex's fits: the two
likelihoods at torvex's optimum must agree to 1e-8, the negative log-likelihoods at the
two optima to 1e-4, and each parameter away from its bounds to 1e-3 (scale parameters
compared on the log scale) unless the two optima lie on one flat ridge, the likelihood
within 1e-4 all the way between them (reported: the data cannot tell them apart). gng_pav, which is not fitted to studies (its parameters
trade off along ridges of equal likelihood), is reported but not held to it.
Usage: scipy_check.py DUMP_PROGRAM [SUBJECTS [SEED]]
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


def main():
    program = sys.argv[1]
    count = sys.argv[2] if len(sys.argv) > 2 else "8"
    seed = sys.argv[3] if len(sys.argv) > 3 else "1"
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


if __name__ == "__main__":
    sys.exit(main())
