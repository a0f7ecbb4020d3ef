// Placeholder until the language texts are chosen here.
#include "participant/feedback_texts.h"

void select_feedback_texts(int) {}
