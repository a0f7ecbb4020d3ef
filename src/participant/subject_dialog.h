// Registration: the dialog in which the experimenter enters the subject identifier
// and chooses the language of the subject's screens.
#pragma once

// Shows the dialog until an acceptable identifier is confirmed with OK, then returns
// with subject_id and language set. Any other close ends the program, silently.
void run_subject_dialog();

// Alert "No Subject ID Specified!" with one OK button.
void show_missing_id_alert();

// Alert "Subject ID '<id>' already used!" with one OK button.
void show_used_id_alert(const char *id);

// The identifier just accepted is used after all (its trial data file turned up when
// it was to be created): the "already used" alert, the field emptied and the dialog
// shown again; returns like run_subject_dialog.
void refuse_used_id();
