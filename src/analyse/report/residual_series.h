// What the report's figure of an EEG recording's residuals shows: each matched marker's
// distance from the clocks' line over the session, the codes lost and the extra markers
// where they fell, the matching's tolerance. Plain data, so the report's model fills it
// without cairo.
#pragma once

#include <string>
#include <vector>

struct ResidualPoint {
    double minute;      // torvex time of the code, minutes since the run's first frame
    double residual_ms; // the marker's time minus the line's
    int segment;        // the recording's segment, from 0
};

struct ResidualSeries {
    std::string title;
    std::vector<ResidualPoint> points;
    std::vector<double> lost_minutes;  // codes lost: where in the session they were sent
    std::vector<double> extra_minutes; // extra markers, their samples taken back to the session
    double tolerance_ms = 0;           // the matching's reach about the line
    double sample_ms = 0;              // one sample period
};
