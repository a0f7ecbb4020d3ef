// The EEG import through the whole command (torvex-analyse --eeg, in this process, the
// figures stood in for) against synthetic truth, and the pieces of its speed:
//   recovery [SEEDS]       30-minute sessions at 250, 1000, 2048 and 5000 Hz, drifts of 0,
//                          +40, -250 and +1200 ppm, six scenarios in the formats they
//                          come in: the worst drift and offset errors, the residuals'
//                          RMS, the losses and extras found and classified, the codes or
//                          markers the command got wrong, the photodiode's worst latency
//                          error in samples
//   make DIR MINUTES CHANNELS [SESSION_MINUTES]   one subject's session (of MINUTES, or
//                          of SESSION_MINUTES with the recorder going on to MINUTES) and
//                          its BrainVision recording (INT_16, 1000 Hz, +40 ppm) in
//                          DIR/data and DIR/eeg, for the conversion's time and memory
//                          (run-eeg-out-bench)
//   align DIR [RUNS]       the recordings of DIR/eeg read and matched to DIR/data's
//                          subject as the command does it, timed (median, range)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "analyse/analyse_run.h"
#include "analyse/measures/analysed_subject.h"
#include "analyse/measures/eeg_sessions.h"
#include "support/eeg_study.h"
#include "support/file_text.h"

namespace fs = std::filesystem;
using namespace eeg_study;

namespace {

// torvex-analyse's exit status on `args`, what it says thrown away.
int analyse(std::vector<std::string> args) {
    // Prepends a program name, so `args` looks like a main's argv to run_analyse.
    args.insert(args.begin(), "torvex-analyse");
    std::vector<char *> argv;
    // Points into the strings of the local copy `args`, which outlive the call.
    for (std::string &arg : args)
        argv.push_back(arg.data());
    // Null-terminated like the argv a process receives.
    argv.push_back(nullptr);
    // Flushes first so output already buffered goes to the real streams, not to /dev/null.
    fflush(stdout);
    fflush(stderr);
    // Saves descriptors 1 and 2, then points both at /dev/null; the extra descriptor is closed
    // once duplicated.
    const int saved_out = dup(1), saved_err = dup(2), quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    close(quiet);
    const int status = run_analyse(static_cast<int>(args.size()), argv.data());
    // Flushes the command's buffered output into /dev/null before the real streams are restored.
    fflush(stdout);
    fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    return status;
}

// Each row of a TSV file becomes a map from column name to text.
std::vector<std::map<std::string, std::string>> table(const std::string &path) {
    return tsv_rows(file_text(path));
}

// `photodiode` decides both whether the recording carries the channel and whether --photodiode is
// passed.
struct Scenario {
    const char *name;
    Format format;
    void (*set)(RecordingOptions &, size_t codes);
    bool photodiode;
};

// Six scenarios; the two with a pause run without the photodiode.
const Scenario SCENARIOS[] = {
    {"clean", Format::brainvision, [](RecordingOptions &, size_t) {}, true},
    {"losses", Format::brainvision,
     [](RecordingOptions &o, size_t) {
         // Besides float32 vectorized data, drops codes 0, 100 and 1000 to 1024: 27 codes at fixed
         // indices.
         o.brainvision.binary = fixture::BrainVisionOptions::float32;
         o.brainvision.vectorized = true;
         o.recorder.dropped = {0, 100};
         for (size_t k = 1000; k < 1025; ++k)
             o.recorder.dropped.push_back(k);
     },
     true},
    {"bounces", Format::brainvision,
     [](RecordingOptions &o, size_t codes) {
         // Bounces every 13th code from 6 to the end.
         for (size_t k = 6; k < codes; k += 13)
             o.recorder.bounced.push_back(k);
     },
     true},
    {"bdf_held_ff00", Format::bdf, [](RecordingOptions &o, size_t) { o.bdf_held_high = 0xFF00; },
     true},
    {"pause_60s", Format::brainvision,
     [](RecordingOptions &o, size_t) {
         // A 60 s gap from 600 to 660 s in recorder time.
         o.recorder.pause_from_s = 600;
         o.recorder.pause_to_s = 660;
     },
     false},
    {"all_of_them", Format::brainvision,
     [](RecordingOptions &o, size_t codes) {
         // Adds a byte-based split of the BrainVision data to the losses, bounces and pause of the
         // other scenarios.
         o.brainvision.split = fixture::BrainVisionOptions::bytes;
         o.recorder.held_high = 0xFF00;
         o.recorder.dropped = {0, 100};
         for (size_t k = 1000; k < 1025; ++k)
             o.recorder.dropped.push_back(k);
         for (size_t k = 6; k < codes; k += 13)
             o.recorder.bounced.push_back(k);
         o.recorder.pause_from_s = 600;
         o.recorder.pause_to_s = 660;
     },
     false},
};

// One session recorded and run through the command; its errors against the truth.
struct Result {
    double drift_err = 0, offset_err_ms = 0, rms_ms = 0, latency_err_samples = 0;
    long lost_true = 0, lost_found = 0, extra_true = 0, extra_found = 0, wrong = 0;
    // Stays false when the command fails or eeg_sync.tsv lacks exactly one row; recovery counts
    // such runs as failed.
    bool ran = false;
};

// Wipes `dir` first, so each run's outputs come only from this run.
Result run_one(const std::string &dir, const Scenario &sc, double fs, double ppm, unsigned seed) {
    fs::remove_all(dir);
    fs::create_directories(dir + "/data");
    fs::create_directories(dir + "/eeg");
    SessionOptions so;
    // 321 × 4.88 s ≈ 1566 s.
    so.trials = 321; // half an hour
    so.seed = seed;
    const Session s = write_session(dir + "/data", so);
    RecordingOptions o;
    o.format = sc.format;
    o.recorder.fs = fs;
    o.recorder.drift_ppm = ppm;
    // Seed 1 gives recorder seed 38, different from the session's seed 1.
    o.recorder.seed = seed * 31 + 7;
    o.photodiode = sc.photodiode;
    o.eeg_channels = 1;
    // Runs after the defaults, so the scenario's settings win.
    sc.set(o, s.sent.size());
    const RecordingTruth t = write_recording(dir + "/eeg/P01", s, o);
    Result r;
    std::vector<std::string> args = {"--out", dir + "/out", "--no-subject-plots",
                                     "--eeg", dir + "/eeg", dir + "/data"};
    // Inserted at the front, ahead of --out.
    if (sc.photodiode)
        args.insert(args.begin(), {"--photodiode", "Photodiode"});
    if (analyse(args) != 0)
        return r;
    // One subject and one recording should give exactly one sync row.
    const auto sync = table(dir + "/out/eeg_sync.tsv");
    if (sync.size() != 1)
        return r;
    r.ran = true;
    r.drift_err = std::stod(sync[0].at("drift_ppm")) - ppm;
    r.offset_err_ms = (std::stod(sync[0].at("offset_s")) - t.offset_s) * 1e3;
    r.rms_ms = std::stod(sync[0].at("residual_rms_ms"));
    // Maps each true marker's sample to its index, so rows without a line can be looked up by
    // sample; markers sharing a sample keep only the last index.
    std::map<int64_t, size_t> marker_at;
    for (size_t m = 0; m < t.track.markers.size(); ++m)
        marker_at[t.track.markers[m].sample] = m;
    // Maps each session row to the index of the code sent from it.
    std::map<size_t, size_t> code_of_row;
    for (size_t k = 0; k < s.sent.size(); ++k)
        code_of_row[s.sent[k].row] = k;
    // Counts only codes in the recording without a marker; codes the recorder never got are left
    // out.
    for (size_t k = 0; k < s.sent.size(); ++k)
        r.lost_true += t.truth.code_recorded[k] && t.truth.marker_of_code[k] < 0;
    for (eeg::MarkerStatus status : t.truth.marker_status)
        r.extra_true += status != eeg::MarkerStatus::matched;
    long codes_seen = 0;
    for (const auto &m : table(dir + "/out/eeg_markers.tsv")) {
        const int64_t sample = std::stoll(m.at("sample"));
        if (m.at("line") != "n/a") {
            const size_t k = code_of_row.at(std::stoul(m.at("line")) - 2);
            const long marker = t.truth.marker_of_code[k];
            ++codes_seen;
            // Matched at the true marker's sample, or lost when the truth has no marker.
            const bool right = m.at("status") == (marker >= 0 ? "matched" : "lost") &&
                               (marker < 0 || sample == t.track.markers[marker].sample);
            r.wrong += !right;
            r.lost_found += right && marker < 0;
            // Latency error in samples is ms × fs / 1000, so 0.5 ms at 2048 Hz is 1.024 samples.
            if (right && marker >= 0 && std::isfinite(t.latency_ms[k]) &&
                m.at("photodiode_latency_ms") != "n/a")
                r.latency_err_samples =
                    std::max(r.latency_err_samples,
                             std::fabs(std::stod(m.at("photodiode_latency_ms")) - t.latency_ms[k]) *
                                 fs / 1e3);
            else if (right && marker >= 0 && sc.photodiode && std::isfinite(t.latency_ms[k]))
                ++r.wrong; // a coded frame whose onset was not found
        } else {
            // A row without a line is right only if a true marker sits at that sample and the
            // status names its true class.
            const auto it = marker_at.find(sample);
            const bool right =
                it != marker_at.end() &&
                m.at("status") == eeg::status_name(t.truth.marker_status[it->second]);
            r.wrong += !right;
            r.extra_found += right;
        }
    }
    // Codes missing from the markers table, or listed beyond those recorded, add their difference
    // to `wrong`.
    long recorded = 0;
    for (bool in : t.truth.code_recorded)
        recorded += in;
    r.wrong += std::labs(recorded - codes_seen);
    return r;
}

// The directory name carries the process id, so runs in parallel use separate directories; 6 × 4 ×
// 4 = 96 rows.
int recovery(unsigned seeds) {
    const std::string dir =
        fs::temp_directory_path().string() + "/torvex-eeg-out-bench-" + std::to_string(getpid());
    printf("scenario         format        Hz    ppm  drift_err  offs_err_ms    rms  lost_found  "
           "extras_found  wrong  pd_err_samples\n");
    double worst_drift = 0, worst_offset = 0, worst_latency = 0;
    long lost = 0, lost_true = 0, extra = 0, extra_true = 0, wrong = 0, failed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Scenario &sc : SCENARIOS)
        for (double fs : {250.0, 1000.0, 2048.0, 5000.0})
            for (double ppm : {0.0, 40.0, -250.0, 1200.0}) {
                // Keeps the signed error of largest magnitude and sums the counts; if every seed
                // fails, the row prints zeros.
                Result worst;
                for (unsigned seed = 1; seed <= seeds; ++seed) {
                    const Result r = run_one(dir, sc, fs, ppm, seed);
                    // A failed run is counted and adds nothing to the row.
                    if (!r.ran) {
                        ++failed;
                        continue;
                    }
                    worst.ran = true;
                    if (std::fabs(r.drift_err) > std::fabs(worst.drift_err))
                        worst.drift_err = r.drift_err;
                    if (std::fabs(r.offset_err_ms) > std::fabs(worst.offset_err_ms))
                        worst.offset_err_ms = r.offset_err_ms;
                    worst.rms_ms = std::max(worst.rms_ms, r.rms_ms);
                    worst.latency_err_samples =
                        std::max(worst.latency_err_samples, r.latency_err_samples);
                    worst.lost_found += r.lost_found;
                    worst.lost_true += r.lost_true;
                    worst.extra_found += r.extra_found;
                    worst.extra_true += r.extra_true;
                    worst.wrong += r.wrong;
                }
                const char *format = sc.format == Format::bdf ? "BDF" : "BrainVision";
                // Prints n/a for scenarios without a photodiode, rather than 0.
                char pd[32] = "n/a";
                if (sc.photodiode)
                    snprintf(pd, sizeof pd, "%.3f", worst.latency_err_samples);
                printf("%-15s  %-11s %5g %6g %10.4f %12.4f %6.3f %6ld/%-6ld %6ld/%-6ld %5ld  %s\n",
                       sc.name, format, fs, ppm, worst.drift_err, worst.offset_err_ms, worst.rms_ms,
                       worst.lost_found, worst.lost_true, worst.extra_found, worst.extra_true,
                       worst.wrong, pd);
                worst_drift = std::max(worst_drift, std::fabs(worst.drift_err));
                worst_offset = std::max(worst_offset, std::fabs(worst.offset_err_ms));
                worst_latency = std::max(worst_latency, worst.latency_err_samples);
                lost += worst.lost_found;
                lost_true += worst.lost_true;
                extra += worst.extra_found;
                extra_true += worst.extra_true;
                wrong += worst.wrong;
            }
    // The temporary directory is removed only once every run is done.
    fs::remove_all(dir);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("worst |drift error| %.4f ppm (goal 1), worst |offset error| %.4f ms (goal 0.5), worst "
           "photodiode latency error %.3f samples (goal 1); lost codes found %ld of %ld, extras "
           "found and classified %ld of %ld; codes or markers wrong: %ld; runs that failed: %ld; "
           "%.1f s\n",
           worst_drift, worst_offset, worst_latency, lost, lost_true, extra, extra_true, wrong,
           failed, seconds);
    // Always 0; the figures are reported, never judged.
    return 0;
}

int make(const std::string &dir, double minutes, int channels, double session_minutes) {
    fs::create_directories(dir + "/data");
    fs::create_directories(dir + "/eeg");
    SessionOptions so;
    constexpr double TRIAL_S = 4.88; // a trial's length on average
    // 60 minutes gives 3600 / 4.88 = 737.7, rounded up to 738 trials.
    so.trials = static_cast<int>(std::ceil(session_minutes * 60 / TRIAL_S));
    const Session s = write_session(dir + "/data", so);
    RecordingOptions o;
    o.recorder.drift_ppm = 40;
    // The recorder runs on for the difference between MINUTES and SESSION_MINUTES, and for at
    // least 5 s.
    o.recorder.tail_s = std::max(5.0, (minutes - session_minutes) * 60);
    o.eeg_channels = channels;
    const RecordingTruth t = write_recording(dir + "/eeg/P01", s, o);
    printf("%s: %zu codes, %lld samples of %d channels\n", t.header.c_str(), s.sent.size(),
           static_cast<long long>(t.samples), channels);
    return 0;
}

int align(const std::string &dir, int runs) {
    AnalysedSubject subject;
    subject.subject.id = "P01";
    subject.subject.data_path = dir + "/data/P01data.txt";
    // A non-empty returned message means loading failed.
    if (!load_analysed_subject(subject).empty())
        return 1;
    subject.bids_label = "P01";
    std::vector<std::string> recordings;
    if (!gather_recordings({dir + "/eeg"}, "", recordings).empty())
        return 1;
    std::vector<double> ms;
    size_t markers = 0;
    // Loading and gathering happen once; each run times only match_recordings.
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        fflush(stderr);
        const EegStudy study = match_recordings(recordings, {subject}, "");
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        // Taken from the last run; 0 when nothing matched.
        markers = study.matched.empty() ? 0 : study.matched[0].track.markers.size();
    }
    // Sorted for the median at index size/2 and the range at the ends.
    std::sort(ms.begin(), ms.end());
    printf("%zu markers read and matched, their events placed: %.2f ms (%.2f to %.2f), %d runs\n",
           markers, ms[ms.size() / 2], ms.front(), ms.back(), runs);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "recovery")
        return recovery(argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1);
    // Without SESSION_MINUTES, argv[3] serves again, so the session fills the whole recording.
    if (mode == "make" && (argc == 5 || argc == 6))
        return make(argv[2], std::atof(argv[3]), std::atoi(argv[4]),
                    std::atof(argv[argc == 6 ? 5 : 3]));
    // The default is 9 runs.
    if (mode == "align" && argc >= 3)
        return align(argv[2], argc > 3 ? std::atoi(argv[3]) : 9);
    // Any other mode or argument count ends here with status 2.
    fputs("usage: eeg_out_bench recovery [SEEDS] | make DIR MINUTES CHANNELS [SESSION_MINUTES] | "
          "align DIR [RUNS]\n",
          stderr);
    return 2;
}
