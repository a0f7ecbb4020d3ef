// Placeholder until the registration dialog runs here.
#include "participant/subject_dialog.h"

void run_subject_dialog() {}
void show_missing_id_alert() {}
void show_used_id_alert(const char *) {}
