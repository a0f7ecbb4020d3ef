// Shared by the display tests: Allegro without hardware, for memory bitmaps, and a small
// hand-made palette whose pixels the tests work out by hand.
#pragma once

#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

// Allegro without hardware, installed once for the whole test program.
class AllegroEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0); }
};

// Index 0 black, 1 white, 2 full red, 3 full green, 4 full blue, 5 the mixed colour
// (32, 16, 1) whose channels do not scale to whole numbers; every other index black.
inline void fill_palette(PALETTE palette) {
    for (int i = 0; i < PAL_SIZE; ++i)
        palette[i] = RGB{0, 0, 0, 0};
    palette[1] = RGB{63, 63, 63, 0};
    palette[2] = RGB{63, 0, 0, 0};
    palette[3] = RGB{0, 63, 0, 0};
    palette[4] = RGB{0, 0, 63, 0};
    palette[5] = RGB{32, 16, 1, 0};
}
