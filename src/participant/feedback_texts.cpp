// The subject's texts in the six languages (instruction, wait and feedback lines) and the
// font each language is drawn with. Texts are single bytes: ISO 8859-1 for the Latin-alphabet
// languages (E4 = a-umlaut, F6 = o-umlaut), Windows-1251 for Russian.
#include "participant/feedback_texts.h"

#include <cstdio>

#include "common/assets.h"
#include "common/experiment_state.h"

// One slot of FeedbackTexts and its text in every language, in Language order.
struct SlotTexts {
    char (FeedbackTexts::*slot)[TEXT_SIZE];
    const char *text[LANGUAGE_COUNT];
};

// clang-format off
static const SlotTexts SLOT_TEXTS[] = {
    // slot                         English           Italian                  Russian (Windows-1251)                                          Swedish                Finnish                Afrikaans
    {&FeedbackTexts::press_text,   {"Press the",      "premi la",              "\xD7\xF2\xEE\xE1\xFB \xED\xE0\xF7\xE0\xF2\xFA,",               "Press the",           "Press the",           "Press the"}},
    {&FeedbackTexts::key_text,     {"SPACE BAR",      "space bar",             "\xED\xE0\xE6\xEC\xE8 \xEA\xEB\xE0\xE2\xE8\xF8\xF3",           "SPACE BAR",           "SPACE BAR",           "SPACE BAR"}},
    {&FeedbackTexts::begin_text,   {"to begin",       "per iniziare",          "\xCF\xD0\xCE\xC1\xC5\xCB",                                     "to begin",            "to begin",            "to begin"}},
    {&FeedbackTexts::wait_text,    {"Wait",           "aspetta",               "\xCF\xEE\xE4\xEE\xE6\xE4\xE8",                                 "V\xE4nta",            "ODOTA",               "Wag"}},
    {&FeedbackTexts::point_word,   {"point",          "puntai",                "\xEE\xF7\xEA\xEE !",                                           "Po\xE4ng",            "pisteen !",           "Punt"}},
    {&FeedbackTexts::points_word,  {"points",         "puntai",                "\xEE\xF7\xEA\xEE\xE2 !",                                       "Po\xE4ng",            "pistett\xE4 !",       "Punte"}},
    {&FeedbackTexts::have_text,    {"You have",       "Possiedi",              "\xD2\xFB \xED\xE0\xFA\xF0\xE0\xEB",                            "Du har",              "Sinulla on",          "Jy het"}},
    {&FeedbackTexts::win_text,     {"You win",        "Hai vinto",             "\xD2\xFB \xEF\xEE\xEB\xF3\xF7\xE0\xE5\xF8\xFA",                "Du vinner",           "Voitat",              "Jy wen"}},
    {&FeedbackTexts::lose_text,    {"You lose",       "Hai perso",             "\xD2\xFB \xEF\xF0\xEE\xE8\xE3\xF0\xE0\xEB",                    "Du f\xF6rlorar",      "Menet\xE4t",          "Jy verloor"}},
    {&FeedbackTexts::correct_text, {"Correct !",      "risposta corretta !",   "\xCF\xF0\xE0\xE2\xE8\xEB\xFA\xED\xEE !",                       "R\xE4tt !",           "Oikein !",            "Reg !"}},
    {&FeedbackTexts::wrong_text,   {"That's Wrong !", "risposta sbagliata !",  "\xCE\xF8\xE8\xE1\xEA\xE0 !",                                   "Det \xE4r fel !",     "V\xE4\xE4rin !",      "Verkeerd !"}},
};
// clang-format on

static int font_object(int language) {
    return language == LANGUAGE_RUSSIAN ? CYRILLIC_FONT_OBJECT : LATIN_FONT_OBJECT;
}

void select_feedback_texts(int language) {
    for (const SlotTexts &row : SLOT_TEXTS)
        snprintf(feedback_texts.*row.slot, TEXT_SIZE, "%s", row.text[language]);
    font = static_cast<FONT *>(assets.datafile[font_object(language)].dat);
}
