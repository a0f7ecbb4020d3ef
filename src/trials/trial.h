// One trial of the go/no-go task, from the fixation cross to the closing blank.
#pragma once

// What a trial reports to the phase loop.
struct TrialOutcome {
    bool aborted;         // F6 seen in the response window; nothing else is meaningful
    int responded;        // 1 space bar seen within the window, else 0
    int response_time_ms; // ms since the window start, read after the window loop
    int correct;          // 1 when responded equals the entry's expected_response
    char eval_label[4];   // "COR" or "INC"
};

// Runs the trial of trial_list entry `trial_index`, updating score on completion.
TrialOutcome run_trial(int trial_index);

// Draws the three feedback lines of a trial that was `correct` (1) or not (0), with the
// running score, into the buffer: correct or wrong text above, gain or loss line on the
// centre row, total line below.
void draw_feedback_lines(int correct);
