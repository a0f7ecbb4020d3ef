// Synthesises the feedback sounds. The reward is three bell-like notes of a major
// chord struck one after another upwards; the punishment is a soft-edged buzz on a
// low note. Both stay well under a second and below full scale.
#include "sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

constexpr double PI = 3.14159265358979323846;

// Writes `samples` (each -1..1) as a 16-bit mono PCM WAV file.
void save_wav(const std::vector<double> &samples, const std::string &path) {
    std::ofstream file(path, std::ios::binary);
    auto put32 = [&file](uint32_t v) {
        const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        file.write(bytes, 4);
    };
    auto put16 = [&file](uint16_t v) {
        const char bytes[2] = {char(v), char(v >> 8)};
        file.write(bytes, 2);
    };
    const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
    file.write("RIFF", 4);
    put32(36 + data_bytes);
    file.write("WAVEfmt ", 8);
    put32(16);              // size of the format chunk
    put16(1);               // PCM
    put16(1);               // mono
    put32(SAMPLE_RATE);     // samples per second
    put32(SAMPLE_RATE * 2); // bytes per second
    put16(2);               // bytes per sample frame
    put16(16);              // bits per sample
    file.write("data", 4);
    put32(data_bytes);
    for (double s : samples)
        put16(static_cast<uint16_t>(
            static_cast<int16_t>(std::lround(std::clamp(s, -1.0, 1.0) * 32767.0))));
    if (!file.flush())
        throw std::runtime_error("cannot write " + path);
}

// Rises linearly over `attack` seconds and falls over the last `release` seconds.
double edges(double t, double length, double attack, double release) {
    return std::min({1.0, t / attack, (length - t) / release});
}

// Three notes C6, E6, G6, each struck 90 ms after the one before and decaying; two
// soft overtones give a bell-like colour.
std::vector<double> reward_chime() {
    constexpr double LENGTH = 0.55;
    constexpr double NOTES[] = {1046.50, 1318.51, 1567.98};
    constexpr double STRIKE_INTERVAL = 0.09;
    constexpr double DECAY = 0.12; // seconds to fall to 1/e
    std::vector<double> samples(static_cast<size_t>(LENGTH * SAMPLE_RATE));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / SAMPLE_RATE;
        double sum = 0.0;
        for (int n = 0; n < 3; ++n) {
            const double local = t - n * STRIKE_INTERVAL;
            if (local < 0.0)
                continue;
            const double f = NOTES[n];
            const double tone = std::sin(2 * PI * f * local) +
                                0.25 * std::sin(2 * PI * 2 * f * local) +
                                0.08 * std::sin(2 * PI * 3 * f * local);
            sum += tone * std::exp(-local / DECAY) * std::min(1.0, local / 0.004);
        }
        samples[i] = 0.3 * sum * edges(t, LENGTH, 0.004, 0.03);
    }
    return samples;
}

// A buzz on A2 (110 Hz): a band-limited sawtooth of 12 harmonics, with 10 ms and
// 60 ms edges so it starts and stops without a click.
std::vector<double> punish_buzz() {
    constexpr double LENGTH = 0.4;
    constexpr double FREQUENCY = 110.0;
    constexpr int HARMONICS = 12;
    std::vector<double> samples(static_cast<size_t>(LENGTH * SAMPLE_RATE));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / SAMPLE_RATE;
        double saw = 0.0;
        for (int k = 1; k <= HARMONICS; ++k)
            saw += std::sin(2 * PI * k * FREQUENCY * t) / k;
        samples[i] = 0.35 * saw * edges(t, LENGTH, 0.01, 0.06);
    }
    return samples;
}

} // namespace

void write_sounds(const std::string &directory) {
    save_wav(reward_chime(), directory + "/reward.wav");
    save_wav(punish_buzz(), directory + "/punish.wav");
}
