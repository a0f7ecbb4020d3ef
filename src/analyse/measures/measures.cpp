// The measures: trials' meaning (expected response, error type, perseverative and
// regressive errors), per-phase tallies by the summary's rules, hit and false-alarm
// rates with the log-linear correction, d', c and the median correct go time.
#include "analyse/measures/measures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Trials at the start of extinction that the summary takes off and never counts.
constexpr int EXTINCTION_TRIALS_OFF = 2;
// Late records (PHASE 1 or more) numbered up to this count their phase change.
constexpr long EARLY_LATE_RECORDS = 31;

const char *error_type_text(ErrorType type) {
    return type == ErrorType::commission ? "commission"
           : type == ErrorType::omission ? "omission"
                                         : "none";
}

const char *reversal_error_text(ReversalError error) {
    return error == ReversalError::perseverative ? "perseverative"
           : error == ReversalError::regressive  ? "regressive"
                                                 : "none";
}

// Acklam's rational approximation, then one Halley step on the error function, which
// leaves it exact to double precision.
double normal_quantile(double p) {
    static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                               -2.759285104469687e+02, 1.383577518672690e+02,
                               -3.066479806614716e+01, 2.506628277459239e+00};
    static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                               -1.556989798598866e+02, 6.680131188771972e+01,
                               -1.328068155288572e+01};
    static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                               -2.400758277161838e+00, -2.549732539343734e+00,
                               4.374664141464968e+00,  2.938163982698783e+00};
    static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                               3.754408661907416e+00};
    double x;
    if (p < 0.02425) {
        double q = std::sqrt(-2 * std::log(p));
        x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    } else if (p > 1 - 0.02425) {
        double q = std::sqrt(-2 * std::log(1 - p));
        x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    } else {
        double q = p - 0.5, r = q * q;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    }
    double e = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
    double u = e * std::sqrt(2 * M_PI) * std::exp(x * x / 2);
    return x - u / (1 + x * u / 2);
}

// (n + 0.5) / (N + 1): the log-linear correction, defined for any N >= 0.
static double corrected_rate(long n, long total) {
    return (static_cast<double>(n) + 0.5) / (static_cast<double>(total) + 1.0);
}

// Four decimals; a value that rounds to zero is written 0.0000, never -0.0000.
static std::string fixed4(double value) {
    if (std::fabs(value) < 0.00005)
        value = 0;
    char text[40];
    snprintf(text, sizeof text, "%.4f", value);
    return text;
}

std::string hit_rate_text(const Tally &t) {
    return t.go_trials == 0 ? "n/a" : fixed4(corrected_rate(t.hits, t.go_trials));
}

std::string false_alarm_rate_text(const Tally &t) {
    return t.no_go_trials == 0 ? "n/a" : fixed4(corrected_rate(t.false_alarms, t.no_go_trials));
}

// z(H) and z(FA); false when the phase lacks go or no-go trials.
static bool z_scores(const Tally &t, double &z_hit, double &z_false_alarm) {
    if (t.go_trials == 0 || t.no_go_trials == 0)
        return false;
    z_hit = normal_quantile(corrected_rate(t.hits, t.go_trials));
    z_false_alarm = normal_quantile(corrected_rate(t.false_alarms, t.no_go_trials));
    return true;
}

std::string d_prime_text(const Tally &t) {
    double z_hit, z_false_alarm;
    return z_scores(t, z_hit, z_false_alarm) ? fixed4(z_hit - z_false_alarm) : "n/a";
}

std::string criterion_c_text(const Tally &t) {
    double z_hit, z_false_alarm;
    return z_scores(t, z_hit, z_false_alarm) ? fixed4(-(z_hit + z_false_alarm) / 2) : "n/a";
}

std::string median_time_text(const Tally &t) {
    std::vector<int> times = t.correct_go_times_ms;
    if (times.empty())
        return "n/a";
    size_t half = times.size() / 2;
    std::nth_element(times.begin(), times.begin() + static_cast<long>(half), times.end());
    long upper = times[half];
    if (times.size() % 2 == 1)
        return std::to_string(upper);
    long lower = *std::max_element(times.begin(), times.begin() + static_cast<long>(half));
    long twice = lower + upper;
    return std::to_string(twice / 2) + (twice % 2 != 0 ? ".5" : "");
}

// Adds `from` to `into` (the learning phases' tally).
static void add_tally(Tally &into, const Tally &from) {
    into.trials += from.trials;
    into.trials_to_criterion += from.trials_to_criterion;
    into.commission_errors += from.commission_errors;
    into.omission_errors += from.omission_errors;
    into.perseverative_errors += from.perseverative_errors;
    into.regressive_errors += from.regressive_errors;
    into.has_reversal_phase = into.has_reversal_phase || from.has_reversal_phase;
    into.go_trials += from.go_trials;
    into.hits += from.hits;
    into.no_go_trials += from.no_go_trials;
    into.false_alarms += from.false_alarms;
    into.correct_go_times_ms.insert(into.correct_go_times_ms.end(),
                                    from.correct_go_times_ms.begin(),
                                    from.correct_go_times_ms.end());
}

// Per-phase state while the trials of one phase are read.
struct PhaseWalk {
    bool reversal = false;   // a REV phase after the first one
    bool extinction = false; // the summary's extinction rules apply
    bool seen_correct[6] = {};
};

// Gives one trial its meaning and counts it into `tally`.
static TrialMeaning measure_trial(const Trial &t, PhaseWalk &walk, Tally &tally) {
    TrialMeaning meaning{t.phase + 1, static_cast<int>(tally.trials) + 1,
                         t.correct ? t.responded : 1 - t.responded, ErrorType::none,
                         ReversalError::none};
    ++tally.trials;
    tally.trials_to_criterion = walk.extinction ? t.trial - EXTINCTION_TRIALS_OFF : t.trial;
    if (!t.correct)
        meaning.error_type = t.responded ? ErrorType::commission : ErrorType::omission;
    bool counted = !t.correct && !(walk.extinction && t.trial <= EXTINCTION_TRIALS_OFF);
    if (counted && t.responded)
        ++tally.commission_errors;
    if (counted && !t.responded)
        ++tally.omission_errors;
    if (walk.reversal && !t.correct) {
        bool regressive = walk.seen_correct[t.stimulus];
        meaning.reversal_error =
            regressive ? ReversalError::regressive : ReversalError::perseverative;
        ++(regressive ? tally.regressive_errors : tally.perseverative_errors);
    }
    if (t.correct)
        walk.seen_correct[t.stimulus] = true;
    if (meaning.expected_response == 1) {
        ++tally.go_trials;
        if (t.responded) {
            ++tally.hits;
            tally.correct_go_times_ms.push_back(t.response_time_ms);
        }
    } else {
        ++tally.no_go_trials;
        tally.false_alarms += t.responded;
    }
    return meaning;
}

// The summary's count of phase changes among late records 2 to 31.
static long early_reversals(const std::vector<Trial> &trials) {
    long late = 0, changes = 0;
    int last_phase = 0;
    for (const Trial &t : trials) {
        if (t.phase < 1)
            continue;
        ++late;
        if (late > 1 && t.phase != last_phase && late <= EARLY_LATE_RECORDS)
            ++changes;
        last_phase = t.phase;
    }
    return changes;
}

SubjectMeasures measure_subject(const Subject &subject) {
    SubjectMeasures m;
    m.trials.reserve(subject.trials.size());
    PhaseWalk walk;
    for (const Trial &t : subject.trials) {
        int phase_index = t.phase + 1;
        if (m.phases.empty() || m.phases.back().phase_index != phase_index) {
            const char *label = phase_row_label(phase_index, subject.num_reversals);
            m.phases.push_back({phase_index, label, Tally{}});
            walk = PhaseWalk{};
            walk.reversal = label[0] == 'R' && phase_index >= 2;
            walk.extinction = label[0] == 'E';
            m.phases.back().tally.has_reversal_phase = walk.reversal;
        }
        m.trials.push_back(measure_trial(t, walk, m.phases.back().tally));
    }
    for (const PhaseMeasures &phase : m.phases)
        if (phase.label[0] == 'P' || phase.label[0] == 'R')
            add_tally(m.learning, phase.tally);
    m.reversals_within_30 = early_reversals(subject.trials);
    return m;
}
