// The stand-in amplifier: its sample clock with drift and offset, the markers its
// trigger lines make (a change to a value other than 0; equal codes without a 0 between
// are one, as on a real amplifier), its reading loop on a pseudo-terminal with the clock
// stood in, and the program run on a pseudo-terminal of its own until SIGTERM, its
// recording read back by torvex's reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "analyse/eeg/recording.h"
#include "standin.h"

namespace {

using Codes = std::vector<std::pair<int64_t, int>>;

TEST(AmpClock, CountsSamplesOnItsOwnDriftingClock) {
    struct Case {
        double rate, drift_ppm, offset_s;
        int64_t after_ns, sample;
    } cases[] = {
        {1000, 0, 0, 0, 0},
        {1000, 0, 0, 999999, 0},
        {1000, 0, 0, 1000000, 1},
        {1000, 0, 2.5, 0, 2500},
        {1000, 1200, 0, 3600'000000000, 3600 * 1000 + 4320}, // 1200 ppm: 4.32 s an hour
        {2048, -250, 0, 60'000000000, 122849},               // 122880 x (1 - 250e-6) = 122849.3
        {5000, 40, 0.001, 10'000000000, 50007},
    };
    for (const Case &c : cases) {
        const standin::AmpClock clock{c.rate, c.drift_ppm, c.offset_s, 1'000'000'000};
        EXPECT_EQ(clock.sample_at(1'000'000'000 + c.after_ns), c.sample)
            << c.rate << " Hz " << c.drift_ppm << " ppm after " << c.after_ns << " ns";
    }
}

TEST(TriggerLines, MarkEveryChangeToACode) {
    standin::TriggerLines lines;
    const std::pair<int, int64_t> arrivals[] = {{10, 5}, {0, 15}, {20, 30}, {20, 31},
                                                {0, 40}, {0, 41}, {30, 50}, {31, 52},
                                                {0, 60}, {0, 70}, {40, 70}};
    for (const auto &[value, sample] : arrivals)
        lines.take(value, sample);
    Codes codes;
    for (const fixture::Marker &marker : lines.markers())
        codes.push_back({marker.sample, marker.code});
    // 20 twice without a 0 between is one marker; 30 -> 31 is a new one
    EXPECT_EQ(codes, (Codes{{5, 10}, {30, 20}, {50, 30}, {52, 31}, {70, 40}}));
    EXPECT_EQ(lines.markers()[0].duration, 10);
    EXPECT_EQ(lines.markers()[2].duration, 2);
}

// The clock the reading loop consults, set by the test.
std::atomic<int64_t> stood_in_now{0};
int64_t stood_in_clock() {
    return stood_in_now;
}

// Waits (at most 5 s) until `done` holds, polling the condition without a fixed sleep.
template <class Condition> bool eventually(Condition done) {
    for (int i = 0; i < 5000 && !done(); ++i)
        poll(nullptr, 0, 1);
    return done();
}

TEST(StandinLoop, ReadsWhatTheTriggerPortWritesAtItsClocksSamples) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios mode{};
    tcgetattr(slave, &mode);
    cfmakeraw(&mode); // as torvex's port leaves it
    tcsetattr(slave, TCSANOW, &mode);
    const standin::AmpClock clock{1000, 100, 0.5, 0};
    standin::TriggerLines lines;
    std::atomic<bool> stop{false};
    std::atomic<int> bytes{0};
    std::string problem;
    std::thread reader([&] {
        problem = standin::read_lines(
            master, clock, stood_in_clock, stop, lines, [&](const standin::Arrival &) { ++bytes; },
            [](const fixture::Marker &) {});
    });
    // each code as the port writes it: the byte, then its 0 after the pulse
    const std::pair<int64_t, std::vector<unsigned char>> writes[] = {{1'000'000'000, {10}},
                                                                     {1'010'000'000, {0}},
                                                                     {2'000'000'000, {202}},
                                                                     {2'010'000'000, {0, 13}},
                                                                     {2'020'000'000, {0}}};
    int sent = 0;
    for (const auto &[at, values] : writes) {
        stood_in_now = at;
        ASSERT_EQ(write(slave, values.data(), values.size()), ssize_t(values.size()));
        sent += int(values.size());
        ASSERT_TRUE(eventually([&] { return bytes == sent; })) << "byte " << sent;
    }
    stop = true;
    reader.join();
    EXPECT_EQ(problem, "");
    Codes codes;
    for (const fixture::Marker &marker : lines.markers())
        codes.push_back({marker.sample, marker.code});
    // 1 s at +100 ppm and 0.5 s of offset: sample floor((1.0001 + 0.5) x 1000)
    EXPECT_EQ(codes, (Codes{{1500, 10}, {2500, 202}, {2510, 13}}));
    close(master);
    close(slave);
}

// The program itself, on a pseudo-terminal of its own, until SIGTERM.
TEST(StandinProgram, WritesARecordingTorvexReads) {
    char folder[] = "/tmp/torvex-standin-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string stem = std::string(folder) + "/amp", link = std::string(folder) + "/tty";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execl(AMP_STANDIN_PROGRAM, AMP_STANDIN_PROGRAM, "--out", stem.c_str(), "--rate", "2000",
              "--drift-ppm", "-250", "--link", link.c_str(), "--channels", "3",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    FILE *said = fdopen(out[0], "r");
    char line[256];
    ASSERT_NE(fgets(line, sizeof line, said), nullptr);
    EXPECT_EQ(std::string(line).rfind("amp_standin: reading /dev/pts/", 0), 0u) << line;

    const int port = open(link.c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(port, 0);
    termios mode{};
    tcgetattr(port, &mode);
    cfmakeraw(&mode);
    tcsetattr(port, TCSANOW, &mode);
    std::vector<int> printed;
    for (unsigned char code : {10, 20, 20, 60}) {
        const unsigned char pulse[2] = {code, 0};
        ASSERT_EQ(write(port, pulse, 2), 2);
        ASSERT_NE(fgets(line, sizeof line, said), nullptr);
        int sample = -1, value = -1;
        ASSERT_EQ(sscanf(line, "marker %d %d", &sample, &value), 2) << line;
        printed.push_back(value);
    }
    close(port);
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_NE(fgets(line, sizeof line, said), nullptr);
    EXPECT_NE(std::string(line).find("wrote " + stem + ".vhdr: 4 markers"), std::string::npos)
        << line;
    fclose(said);
    EXPECT_EQ(printed, (std::vector<int>{10, 20, 20, 60}));

    eeg::Recording recording;
    ASSERT_EQ(eeg::read_recording(stem + ".vhdr", recording), "");
    EXPECT_DOUBLE_EQ(recording.sampling_frequency, 2000);
    EXPECT_EQ(recording.channels.size(), 3u);
    std::vector<int> codes;
    int64_t last = -1;
    for (const eeg::Marker &marker : recording.markers) {
        if (marker.code == 0)
            continue;
        EXPECT_GE(marker.sample, last); // written within a millisecond: one sample may hold two
        EXPECT_LT(marker.sample, recording.samples);
        last = marker.sample;
        codes.push_back(marker.code);
    }
    EXPECT_EQ(codes, (std::vector<int>{10, 20, 20, 60}));
    EXPECT_FALSE(recording.start.empty());
    std::filesystem::remove_all(folder);
}

} // namespace
