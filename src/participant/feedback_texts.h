// The subject's texts in six languages and the font each language is drawn with.
#pragma once

// Fills feedback_texts with the eleven texts of `language` and sets the library's
// font: datafile object 3 for Russian, object 1 for the other languages.
void select_feedback_texts(int language);
