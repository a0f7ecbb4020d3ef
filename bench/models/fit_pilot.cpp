// Fits rw back to sessions the pilot ran on the real program: each data file is read by
// the analysis's reader and fitted, and the pilot's known learning rate and temperature
// are printed beside the fit (the pilot's temperature T is rw's beta = 2 / T).
// Usage: models_fit_pilot ALPHA TEMPERATURE DATAFILE...
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analyse/models/models.h"
#include "analyse/input/subject_data.h"

using namespace models;

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: models_fit_pilot ALPHA TEMPERATURE DATAFILE...\n");
        return 2;
    }
    const double alpha = std::atof(argv[1]), temperature = std::atof(argv[2]);
    for (int a = 3; a < argc; ++a) {
        Subject subject;
        subject.data_path = argv[a];
        // the identifier is the file's name without "data.txt"
        const std::string name = subject.data_path.substr(subject.data_path.rfind('/') + 1);
        subject.id = name.substr(0, name.size() - std::string("data.txt").size());
        const std::string problem = load_subject(subject);
        if (!problem.empty()) {
            std::fprintf(stderr, "%s\n", problem.c_str());
            return 1;
        }
        std::vector<ModelTrial> trials;
        for (const Trial &t : subject.trials)
            trials.push_back({t.phase + 1, t.stimulus, t.responded == 1, t.correct});
        const ModelFit fit = fit_model(ModelKind::rw, trials, FitOptions{}, 1);
        std::printf("%s: %zu trials; pilot alpha %.3f beta %.3f (temperature %.3f); rw alpha "
                    "%.3f beta %.3f%s, nll %.3f, %d of %d starts at the best\n",
                    subject.data_path.c_str(), trials.size(), alpha, 2 / temperature, temperature,
                    fit.parameters[0], fit.parameters[1], fit.at_bound[1] ? " (at a bound)" : "",
                    fit.nll, fit.starts_at_best, fit.starts);
    }
    return 0;
}
