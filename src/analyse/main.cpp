// torvex-analyse: from folders of trial data files to the tables, figures and BIDS
// dataset a lab reports.
#include "analyse/analyse_run.h"

int main(int argc, char **argv) {
    return run_analyse(argc, argv);
}
