// What the figures and the report's group figures show, computed from the analysed
// subjects: a subject's trials for its learning curve, trials to criterion per phase,
// the reversal-aligned accuracy with its 95 % band, perseverative and regressive errors
// per reversal phase, and the median response time of correct go trials per phase.
#pragma once

#include <string>
#include <vector>

#include "analyse/measures/analysed_subject.h"
#include "analyse/measures/figure_series.h"

// The trials of a subject as the learning-curve figure takes them.
std::vector<PlotTrial> plot_trials(const AnalysedSubject &s);

// Trials to criterion per phase number, one entry per subject that reached it, the
// phases in order.
std::vector<PlotPhase> group_phases(const std::vector<AnalysedSubject> &subjects);

// The name a phase is shown with: its label, with the phase's index after "REV" (the
// first learning phase is REV 1).
std::string shown_phase_name(const std::string &label, int phase_index);

// The median of `values` (the mean of the middle two for an even count); not empty.
double median_of(std::vector<int> values);

// Accuracy by trial since the phase began, for practice and for each reversal phase (the
// REV phases after the first learning phase), over the subjects that reached that trial
// of that phase: one curve per phase, in phase order, each point with the subjects
// contributing, the mean and its 95 % Wilson band.
std::vector<AlignedCurve> aligned_accuracy(const std::vector<AnalysedSubject> &subjects);

// Perseverative (series 0) and regressive (series 1) errors per reversal phase, one
// value per subject that reached the phase: two columns a phase, "REV k P" and "REV k R".
DotFigure reversal_errors_figure(const std::vector<AnalysedSubject> &subjects);

// Per phase with correct go trials, each subject's median response time of them.
DotFigure go_times_figure(const std::vector<AnalysedSubject> &subjects);
