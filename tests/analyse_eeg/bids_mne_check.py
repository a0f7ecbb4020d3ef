#!/usr/bin/env python3
"""Writes the mixed EEG study (eeg_study_make), has torvex-analyse convert it to BIDS-EEG,
and reads every recording of the dataset back with MNE-Python: the BrainVision header's
new DataFile and MarkerFile followed (read_raw_brainvision), BDF's Status (find_events)
and EDF+'s annotations read; the sampling rate and length against _eeg.json, the
channels against _channels.tsv, and every row whose marker is matched placed where MNE
finds the marker of its code (its sample plus the code's write after the frame, within
2 ms or 2 samples; a marker delivered late up to 20 ms after that).
Usage: bids_mne_check.py STUDY_MAKER TORVEX_ANALYSE
       bids_mne_check.py --bids DIR    (a dataset already written: every recording in it)
Exit status 0 on agreement, 1 on a disagreement, 77 when MNE is missing."""
import csv
import glob
import json
import os
import subprocess
import sys
import tempfile
import warnings

try:
    import mne
except ImportError:
    print("MNE-Python is not installed (python3-mne); the check is skipped")
    sys.exit(77)

mne.set_log_level("ERROR")
warnings.simplefilter("ignore")
failures = []


def check(what, ok, detail=""):
    if not ok:
        failures.append(f"{what} {detail}".strip())


def rows_of(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def marker_events(raw, kind):
    """(sample, code) of every trigger marker MNE finds."""
    if kind == "bdf":
        events = mne.find_events(raw, stim_channel="Status", mask=0xFF, mask_type="and",
                                 shortest_event=1, initial_event=True)
        return [(int(s), int(c)) for s, _, c in events]

    def code_of(description):
        text = description.split("/")[-1].strip()
        if text.startswith("S"):
            text = text[1:].strip()
        return int(text) if text.isdigit() else None

    events, ids = mne.events_from_annotations(raw, event_id=code_of)
    return [(int(s), int(c)) for s, _, c in events]


def check_recording(header, least_matched):
    name = os.path.basename(header)
    stem = header.rsplit("_eeg.", 1)[0]
    kind = header.rsplit(".", 1)[-1]
    reader = {"vhdr": mne.io.read_raw_brainvision, "bdf": mne.io.read_raw_bdf,
              "edf": mne.io.read_raw_edf}[kind]
    raw = reader(header, preload=False)
    sidecar = json.load(open(stem + "_eeg.json", encoding="utf-8"))
    check(f"{name}: SamplingFrequency", raw.info["sfreq"] == sidecar["SamplingFrequency"],
          f"MNE {raw.info['sfreq']}, sidecar {sidecar['SamplingFrequency']}")
    duration = raw.n_times / raw.info["sfreq"]
    check(f"{name}: RecordingDuration", abs(duration - sidecar["RecordingDuration"]) < 1e-9,
          f"MNE {duration}, sidecar {sidecar['RecordingDuration']}")
    channels = [row["name"] for row in rows_of(stem + "_channels.tsv")]
    check(f"{name}: channels", channels == raw.ch_names, f"channels.tsv {channels}, MNE {raw.ch_names}")
    markers = marker_events(raw, "bdf" if kind == "bdf" else "annotations")
    by_code = {}
    for sample, code in markers:
        by_code.setdefault(code, []).append(sample)
    matched = 0
    for row in rows_of(stem + "_events.tsv"):
        sample = int(row["sample"])
        check(f"{name}: onset and sample", abs(float(row["onset"]) * raw.info["sfreq"] - sample) <= 0.5 + 1e-3,
              str(row))
        check(f"{name}: inside the data", 0 <= sample < raw.n_times, str(row))
        if row["marker"] not in ("matched", "late"):
            continue
        matched += 1
        # the marker follows the frame's onset by the code's write and its delivery (one
        # delivered late: up to 20 ms more)
        fs = raw.info["sfreq"]
        expected = sample + (float(row["trigger_onset"]) - float(row["torvex_onset"])) * fs
        reach = max(2, 0.002 * fs)
        later = 0.020 * fs if row["marker"] == "late" else 0
        candidates = by_code.get(int(row["value"]), [])
        near = [s for s in candidates if expected - reach <= s <= expected + later + reach]
        nearest = min((s - expected for s in candidates), key=abs, default=None)
        check(f"{name}: a marker of code {row['value']} near sample {expected:.1f}", bool(near),
              f"nearest {nearest} ({row['marker']})")
    check(f"{name}: matched rows", matched >= least_matched, f"{matched}")
    print(f"{name}: {raw.info['sfreq']:g} Hz, {raw.n_times} samples, {len(raw.ch_names)} channels, "
          f"{len(markers)} markers, {matched} matched rows where MNE has their markers")


def recordings_in(bids):
    headers = sorted(glob.glob(os.path.join(bids, "sub-*", "eeg", "*_eeg.*")))
    return [h for h in headers if h.rsplit(".", 1)[-1] in ("vhdr", "bdf", "edf")]


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    if sys.argv[1] == "--bids":
        headers = recordings_in(sys.argv[2])
        check("recordings in the dataset", len(headers) > 0, sys.argv[2])
        for header in headers:
            check_recording(header, 8)
        for failure in failures:
            print("FAIL:", failure)
        return 1 if failures else 0
    maker, analyse = sys.argv[1:]
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([maker, folder], check=True, stdout=subprocess.DEVNULL)
        bids = os.path.join(folder, "bids")
        subprocess.run([analyse, "--out", os.path.join(folder, "out"), "--bids", bids,
                        "--eeg", os.path.join(folder, "eeg"), "--photodiode", "Photodiode",
                        os.path.join(folder, "data")], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        headers = recordings_in(bids)
        check("recordings in the dataset", len(headers) == 7, str(headers))
        for header in headers:
            check_recording(header, 40)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
