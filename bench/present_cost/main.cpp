// present_cost: what one frame costs the program's processor time through X Present
// beside the library's copy and XSync. It opens an Allegro window on a private Xvfb,
// then in each round shows the same frames both ways (two 800 x 600 pictures of noise
// under two palettes, taking turns so that every frame differs): through Present, each
// on the refresh after the one before, and the library's way. Per frame it reads the
// thread's CPU time around the show call (the wait for the server's report costs no
// processor time) and, for Present, the conversion alone and whether the frame missed
// the refresh it was asked for. Reports per round and over all rounds; never fails.
#include <allegro.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/palette_conversion.h"
#include "timing_common/timing.h"
#include "xdrive/xdrive.h"

namespace {

constexpr int W = 800, H = 600;

int64_t thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A frame of random palette indices and a palette of random colours.
void make_frame(std::mt19937 &rng, BITMAP *frame, PALETTE palette) {
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            frame->line[y][x] = static_cast<unsigned char>(rng() & 0xFF);
    for (int i = 0; i < PAL_SIZE; ++i)
        palette[i] =
            RGB{static_cast<unsigned char>(rng() % 64), static_cast<unsigned char>(rng() % 64),
                static_cast<unsigned char>(rng() % 64), 0};
}

struct Round {
    std::vector<double> present_cpu, convert_cpu, library_cpu; // ms per frame
    int missed = 0, frames = 0;
};

void print_stats(const char *label, const std::vector<double> &v) {
    timing::print_stats(label, v, 40);
}

Round run_round(int frames, BITMAP *const pictures[2], PALETTE palettes[2]) {
    Round r;
    FrameOnset first{};
    const DisplayReport report = open_frame_display(&first);
    if (!report.check.present_used)
        printf("  (Present not used this round: %s)\n", report.check.why_not.c_str());
    uint32_t table[PAL_SIZE];
    std::vector<uint8_t> pixels(static_cast<size_t>(W) * H * 4);
    for (int i = 0; i < frames; ++i) {
        const int k = i % 2;
        int64_t before = thread_cpu_ns();
        build_pixel_table(palettes[k], report.facts.format, table);
        convert_frame(pictures[k], table, 32, pixels.data(), W * 4);
        r.convert_cpu.push_back((thread_cpu_ns() - before) / 1e6);
        before = thread_cpu_ns();
        const FrameOnset onset = show_frame(pictures[k], palettes[k], FrameTiming::next_refresh);
        r.present_cpu.push_back((thread_cpu_ns() - before) / 1e6);
        r.missed += onset.missed ? 1 : 0;
        ++r.frames;
    }
    close_frame_display();
    for (int i = 0; i < frames; ++i) {
        const int k = i % 2;
        const int64_t before = thread_cpu_ns();
        show_frame(pictures[k], palettes[k], FrameTiming::next_refresh);
        r.library_cpu.push_back((thread_cpu_ns() - before) / 1e6);
    }
    return r;
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 5;
    const int frames = argc > 2 ? atoi(argv[2]) : 120;
    xdrive::VirtualDisplay server(W, H);
    setenv("DISPLAY", server.name().c_str(), 1);
    if (allegro_init() != 0 || install_keyboard() != 0 || install_timer() != 0 ||
        set_gfx_mode(GFX_AUTODETECT_WINDOWED, W, H, 0, 0) != 0) {
        fprintf(stderr, "present_cost: no Allegro window: %s\n", allegro_error);
        return 2;
    }
    std::mt19937 rng(7);
    BITMAP *pictures[2] = {create_bitmap_ex(8, W, H), create_bitmap_ex(8, W, H)};
    PALETTE palettes[2];
    for (int k = 0; k < 2; ++k)
        make_frame(rng, pictures[k], palettes[k]);

    printf("present_cost: %d rounds of %d frames each way, %dx%d, on Xvfb\n", rounds, frames, W, H);
    Round all;
    std::vector<double> ratios;
    for (int round = 1; round <= rounds; ++round) {
        const Round r = run_round(frames, pictures, palettes);
        const timing::Stats p = timing::stats_of(r.present_cpu);
        const timing::Stats l = timing::stats_of(r.library_cpu);
        printf("round %d: Present %.3f ms CPU a frame (conversion %.3f), library copy + XSync "
               "%.3f ms, ratio %.2f; %d of %d Present frames missed their refresh\n",
               round, p.mean, timing::stats_of(r.convert_cpu).mean, l.mean, p.mean / l.mean,
               r.missed, r.frames);
        ratios.push_back(p.mean / l.mean);
        all.present_cpu.insert(all.present_cpu.end(), r.present_cpu.begin(), r.present_cpu.end());
        all.convert_cpu.insert(all.convert_cpu.end(), r.convert_cpu.begin(), r.convert_cpu.end());
        all.library_cpu.insert(all.library_cpu.end(), r.library_cpu.begin(), r.library_cpu.end());
        all.missed += r.missed;
        all.frames += r.frames;
    }
    printf("over all rounds (processor time of the program's thread per frame):\n");
    print_stats("Present: convert, upload, request, wait", all.present_cpu);
    print_stats("  of which the conversion alone", all.convert_cpu);
    print_stats("library: copy to screen + XSync", all.library_cpu);
    const timing::Stats ratio = timing::stats_of(ratios);
    printf("  ratio Present / library per round: mean %.2f  sd %.2f  min %.2f  max %.2f\n",
           ratio.mean, ratio.sd, ratio.min, ratio.max);
    printf("  Present frames that missed their refresh: %d of %d\n", all.missed, all.frames);
    allegro_exit();
    return 0;
}
