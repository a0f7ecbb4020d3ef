// The study the BIDS-EEG checks run on: subjects recorded in each format the analysis
// reads (BrainVision INT_16 multiplexed and IEEE_FLOAT_32 vectorized, BDF with lines 8-15
// held high, EDF+), drifts of 0, +40, -250 and +1200 ppm, losses, bounces, a pause that
// starts a new segment, and a session split over two recordings.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/eeg_study.h"

namespace eeg_scenarios {

// One recording of the study and what it truly holds.
struct Made {
    std::string subject;
    eeg_study::RecordingTruth truth;
};

// Writes DIR/data (the subjects' files) and DIR/eeg (their recordings).
inline std::vector<Made> write_mixed_study(const std::string &dir) {
    using namespace eeg_study;
    std::filesystem::create_directories(dir + "/data");
    std::filesystem::create_directories(dir + "/eeg");
    std::vector<Made> made;
    auto session = [&](const std::string &id, unsigned seed, int trials) {
        SessionOptions o;
        o.id = id;
        o.seed = seed;
        o.trials = trials;
        return write_session(dir + "/data", o);
    };
    {
        RecordingOptions o; // INT_16 multiplexed, no drift, a photodiode
        o.photodiode = true;
        made.push_back({"M01", write_recording(dir + "/eeg/M01", session("M01", 1, 24), o)});
    }
    {
        RecordingOptions o; // IEEE_FLOAT_32 vectorized, +40 ppm, losses and bounces
        o.brainvision.binary = fixture::BrainVisionOptions::float32;
        o.brainvision.vectorized = true;
        o.recorder.drift_ppm = 40;
        o.recorder.dropped = {3, 30, 31, 32, 33};
        o.recorder.bounced = {10, 20};
        made.push_back({"M02", write_recording(dir + "/eeg/M02", session("M02", 2, 24), o)});
    }
    {
        RecordingOptions o; // BDF, lines 8-15 held high, -250 ppm
        o.format = Format::bdf;
        o.bdf_held_high = 0xFF00;
        o.recorder.drift_ppm = -250;
        made.push_back({"M03", write_recording(dir + "/eeg/M03", session("M03", 3, 24), o)});
    }
    {
        RecordingOptions o; // EDF+, +1200 ppm, at 500 Hz
        o.format = Format::edf;
        o.recorder.fs = 500;
        o.recorder.drift_ppm = 1200;
        made.push_back({"M04", write_recording(dir + "/eeg/M04", session("M04", 4, 24), o)});
    }
    {
        RecordingOptions o; // BrainVision with a pause: a New Segment
        o.recorder.drift_ppm = 40;
        o.recorder.pause_from_s = 60;
        o.recorder.pause_to_s = 75;
        made.push_back({"M05", write_recording(dir + "/eeg/M05", session("M05", 5, 30), o)});
    }
    {
        // a session in two recordings: the recorder stopped at 70 s and a new file began
        const Session s = session("M06", 6, 30);
        RecordingOptions first, second;
        first.recorder.drift_ppm = 40;
        first.recorder.stop_s = 70;
        second.recorder.drift_ppm = 40;
        second.recorder.offset_s = -72; // its first sample 72 s into the run
        made.push_back({"M06", write_recording(dir + "/eeg/M06_part1", s, first)});
        made.push_back({"M06", write_recording(dir + "/eeg/M06_part2", s, second)});
    }
    return made;
}

} // namespace eeg_scenarios
