// Writes the recording fixtures into a folder and prints, as JSON, what torvex's reader
// makes of each (rate, length, channel names, every marker, a few values of every
// channel), for mne_check.py to compare with MNE's reading of the same files.
// Usage: eeg_fixture_dump DIR
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analyse/eeg/recording.h"
#include "recording_writer.h"

namespace {

// A recording of `seconds` at `rate` with a code every 0.3 s or so: torvex's codes, one
// repeated, one above 200, and a comment.
fixture::Recording recording_at(double rate, int64_t samples) {
    fixture::Recording recording;
    recording.sampling_frequency = rate;
    recording.samples = samples;
    recording.channels = fixture::standard_channels(3);
    const int codes[] = {10, 20, 30, 40, 10, 21, 41, 41, 202, 50, 60};
    // Codes start at 0.25 s, which is sample 250 at 1000 Hz.
    int64_t at = static_cast<int64_t>(rate * 0.25);
    // i is raised before `at` moves, and 7 * i % 13 adds 0-12 samples, so the spacing varies: at
    // 1000 Hz the onsets go 250, then 557 (300 + 7), then 858 (300 + 14 % 13). The loop stops 10
    // samples before the end so each 5-sample code fits, and the 11 codes repeat in order.
    for (int i = 0; at < samples - 10; ++i, at += static_cast<int64_t>(rate * 0.3) + 7 * i % 13)
        recording.markers.push_back({at, codes[i % 11], 5, ""});
    // The comment sits one sample past the middle, with code 0 and length 1.
    recording.markers.push_back({samples / 2 + 1, 0, 1, "a note"});
    return recording;
}

nlohmann::json reading(const std::string &path, const std::string &kind) {
    eeg::Recording recording;
    const std::string problem = eeg::read_recording(path, recording);
    // A file the reader refuses ends the dump with status 1 and its problem on stderr, so the
    // comparison never runs on partial output.
    if (!problem.empty()) {
        fprintf(stderr, "%s\n", problem.c_str());
        exit(1);
    }
    nlohmann::json out;
    out["file"] = path;
    out["kind"] = kind;
    out["sampling_frequency"] = recording.sampling_frequency;
    out["samples"] = recording.samples;
    out["held_high"] = recording.held_high;
    out["code_split"] = static_cast<int>(recording.code_split);
    for (const eeg::Channel &channel : recording.channels)
        out["channels"].push_back({{"name", channel.name},
                                   {"unit", channel.unit},
                                   {"status", channel.kind == eeg::ChannelKind::status}});
    // An empty array rather than a missing key when the reader finds no markers.
    out["markers"] = nlohmann::json::array();
    for (const eeg::Marker &marker : recording.markers)
        out["markers"].push_back({{"sample", marker.sample},
                                  {"code", marker.code},
                                  {"type", marker.type},
                                  {"description", marker.description}});
    for (size_t c = 0; c < recording.channels.size(); ++c) {
        // Status has no entry, so the entries of "values" follow the non-status channels in order.
        if (recording.channels[c].kind == eeg::ChannelKind::status)
            continue;
        nlohmann::json values = nlohmann::json::array();
        // Four samples per channel: the first two, one inside, and the last. Each read_channel
        // call asks for one sample starting at `sample`, and the callback records that sample's
        // number with its value.
        for (int64_t sample : {int64_t(0), int64_t(1), int64_t(333), recording.samples - 1}) {
            eeg::read_channel(
                recording, c,
                [&](int64_t first, const double *v, size_t) {
                    values.push_back({first, v[0]});
                },
                sample, 1);
        }
        out["values"].push_back(values);
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: eeg_fixture_dump DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    using Options = fixture::BrainVisionOptions;
    nlohmann::json all = nlohmann::json::array();
    // Each BrainVision case starts from default options, lets `change` alter them, writes
    // DIR/name.vhdr, .vmrk and .eeg, and reads the header back.
    auto brainvision = [&](const char *name, const fixture::Recording &recording,
                           const std::function<void(Options &)> &change) {
        Options options;
        change(options);
        all.push_back(reading(fixture::write_brainvision(dir + "/" + name, recording, options),
                              "brainvision"));
    };
    const fixture::Recording plain = recording_at(1000, 6000);
    brainvision("int16_multiplexed", plain, [](Options &) {});
    brainvision("int32_multiplexed_lf", plain, [](Options &o) {
        o.binary = Options::int32;
        o.crlf = false;
    });
    fixture::Recording named = recording_at(500, 3000);
    // A non-ASCII channel name in UTF-8, which the ANSI case below writes as one Windows-1252 byte
    // through to_ansi.
    named.channels[1].name = "C\xC3\xA4";
    brainvision("float32_vectorized_ansi", named, [](Options &o) {
        o.binary = Options::float32;
        o.vectorized = true;
        o.ansi = true;
    });
    brainvision("int16_vectorized_nibbles", plain, [](Options &o) {
        o.vectorized = true;
        o.split = Options::nibbles;
    });
    fixture::Recording wide = recording_at(1000, 6000);
    // Every third marker gets a high byte of 1 to 5: marker 0's code 10 becomes 266, which the
    // bytes split turns into S 10 and R 1.
    for (size_t i = 0; i < wide.markers.size(); i += 3)
        wide.markers[i].code += 0x0100 * (1 + int(i % 5));
    brainvision("int16_bytes_split", wide, [](Options &o) { o.split = Options::bytes; });
    fixture::Recording gaps = recording_at(1000, 6000);
    // Gaps of 3.5 s before sample 2000 and 0.5 s before sample 4500 add New Segment markers and
    // shift the dates those markers carry.
    gaps.gaps = {{2000, 3.5}, {4500, 0.5}};
    brainvision("segments", gaps, [](Options &) {});

    fixture::BdfOptions held;
    held.held_high = 0xFF00;
    // Samples 1024 to 2047 carry the battery-low bit 22 in Status.
    held.battery_low = {{1024, 2048}};
    // 4 s at 2048 Hz; records default to one second of samples.
    all.push_back(reading(
        fixture::write_bdf(dir + "/held_high.bdf", recording_at(2048, 2048 * 4), held), "bdf"));
    fixture::EdfOptions numbers;
    // 20 s at 256 Hz with default options, so codes are written as bare numbers.
    all.push_back(reading(
        fixture::write_edf(dir + "/numbers.edf", recording_at(256, 256 * 20), numbers), "edf"));
    fixture::EdfOptions stimulus;
    stimulus.text = fixture::EdfOptions::stimulus;
    // Records of 100 samples: 3000 samples fill 30 of them, as plan_edf requires.
    stimulus.record_samples = 100;
    all.push_back(reading(
        fixture::write_edf(dir + "/stimulus.edf", recording_at(500, 500 * 6), stimulus), "edf"));
    // All readings as one JSON array, indented by one space.
    printf("%s\n", all.dump(1).c_str());
    return 0;
}
