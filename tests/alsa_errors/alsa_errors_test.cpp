// ALSA's error lines: a machine without a sound card produces the first table (as ALSA
// 1.2 prints it when Allegro opens the default device), real sound trouble the second.
#include <gtest/gtest.h>

#include "common/alsa_errors.h"

namespace {

struct Line {
    const char *function;
    const char *text;
};

// function                 message, system error appended
const Line NO_CARD[] = {
    {"parse_card", "cannot find card '0'"},
    {"_snd_config_evaluate",
     "function snd_func_card_inum returned error: No such file or directory"},
    {"snd_func_concat", "error evaluating strings"},
    {"_snd_config_evaluate", "function snd_func_concat returned error: No such file or directory"},
    {"snd_func_refer", "error evaluating name"},
    {"_snd_config_evaluate", "function snd_func_refer returned error: No such file or directory"},
    {"snd_config_expand", "Evaluate error: No such file or directory"},
    {"snd_pcm_open_noupdate", "Unknown PCM default"},
    {"snd_config_get_card", "Cannot get card index for 0"},
    {"snd_seq_hw_open", "open /dev/snd/seq failed: No such file or directory"},
};

const Line REAL_TROUBLE[] = {
    {"snd_pcm_hw_open", "open '/dev/snd/pcmC0D0p' failed (-16): Device or resource busy"},
    {"snd_ctl_hw_open", "open '/dev/snd/controlC0' failed: Permission denied"},
    {"snd_pcm_open_noupdate", "Unknown PCM hdmi:CARD=1"}, // a misnamed device
    {"snd_pcm_dmix_open", "unable to open slave"},
    {"snd_pcm_write_areas", "underrun occurred"},
    {"_snd_config_evaluate", "function snd_func_card_id returned error: Permission denied"},
    // the right words from another function
    {"snd_pcm_dsnoop_open", "cannot find card '0'"},
};

TEST(AlsaErrors, AMissingCardsComplaintsAreDropped) {
    for (const Line &line : NO_CARD)
        EXPECT_TRUE(is_missing_sound_card_complaint(line.function, line.text))
            << line.function << ": " << line.text;
}

TEST(AlsaErrors, RealSoundErrorsGetThrough) {
    for (const Line &line : REAL_TROUBLE)
        EXPECT_FALSE(is_missing_sound_card_complaint(line.function, line.text))
            << line.function << ": " << line.text;
    EXPECT_FALSE(is_missing_sound_card_complaint(nullptr, "Unknown PCM default"));
    EXPECT_FALSE(is_missing_sound_card_complaint("snd_pcm_open_noupdate", nullptr));
}

} // namespace
