#!/usr/bin/python3
"""The per-phase tallies of torvex-analyse's phases.tsv computed with pandas, for the
analysis benchmark's comparison: every <id>data.txt under the given folders (never a
*_sumdata.txt), trials, trials to criterion, commission and omission errors by the
summary's rules, go and no-go trials, hits and false alarms per subject and phase.
Usage: pandas_tallies.py OUT.tsv DATA_DIR..."""
import glob
import os
import sys

import pandas as pd


def data_files(folders):
    for folder in folders:
        for path in sorted(glob.glob(os.path.join(folder, "**", "*data.txt"), recursive=True)):
            if not path.endswith("_sumdata.txt"):
                yield path


def main():
    out, folders = sys.argv[1], sys.argv[2:]
    frames = [pd.read_csv(path, sep="\t", dtype={"SUBJECT": str}) for path in data_files(folders)]
    trials = pd.concat(frames, ignore_index=True)
    extinction = (trials["LABEL"] == "EXT")
    wrong = trials["EVAL"] == "INC"
    counted = wrong & ~(extinction & (trials["TRL"] <= 2))
    trials["commission"] = counted & (trials["RESP"] == 1)
    trials["omission"] = counted & (trials["RESP"] == 0)
    expected = trials["RESP"].where(~wrong, 1 - trials["RESP"])
    trials["go"] = expected == 1
    trials["hit"] = trials["go"] & (trials["RESP"] == 1)
    trials["no_go"] = expected == 0
    trials["false_alarm"] = trials["no_go"] & (trials["RESP"] == 1)
    trials["ttc"] = trials["TRL"] - 2 * extinction
    tallies = trials.groupby(["SUBJECT", "PHASE"], sort=True).agg(
        trials=("TRL", "size"), trials_to_criterion=("ttc", "last"),
        commission_errors=("commission", "sum"), omission_errors=("omission", "sum"),
        go_trials=("go", "sum"), hits=("hit", "sum"), no_go_trials=("no_go", "sum"),
        false_alarms=("false_alarm", "sum"))
    tallies.to_csv(out, sep="\t")
    print(f"{len(frames)} files, {len(trials)} trials, {len(tallies)} phase rows")


if __name__ == "__main__":
    main()
