// Placeholder until the screens are drawn here.
#include "trials/screens.h"

void blank_display() {}
void present_buffer() {}
void draw_centred_line(const char *, int) {}
void wait_for_space() {}
void show_instruction_screen() {}
void show_wait_screen() {}
void draw_fixation_cross() {}
