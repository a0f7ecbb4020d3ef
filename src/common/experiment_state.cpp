// Storage for the process-wide experiment state declared in experiment_state.h.
// All of it starts zeroed and is never freed.
#include "common/experiment_state.h"

ExperimentConfig experiment_config;
StimulusRoles stimulus_roles;
TrialList trial_list;
CriterionHistory criterion_history;
FeedbackTexts feedback_texts;
char subject_id[TEXT_SIZE];
int language;
int score;
TriggerSettings trigger_settings;
