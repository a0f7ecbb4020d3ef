// Where to watch for a picture's onset: the screen row on which every one of the six
// pictures, stretched over 800 x 600 as the program shows it, has the most pixels
// that differ from the row's commonest colour. Before a picture comes the uniform
// field of the fade and after it a black screen, so that row is uniform exactly
// while no picture is shown (the fixation cross aside).
#pragma once

#include <string>

namespace rt_probe {

struct DetectionRow {
    int y = -1;           // screen row; -1 when the pictures cannot be read
    int least_marked = 0; // pixels off the commonest colour, in the picture with fewest
    std::string error;
};

// Reads S1.pcx .. S6.pcx from `assets_dir`.
DetectionRow choose_detection_row(const std::string &assets_dir);

} // namespace rt_probe
