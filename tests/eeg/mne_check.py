#!/usr/bin/env python3
"""Writes the recording fixtures through eeg_fixture_dump and has MNE-Python read each of
them: the sampling rate, the length, the channel names, every code marker's sample and
code (BrainVision: events_from_annotations, an S and an R at one sample put together
the way torvex's reader says it found them; BDF: find_events on Status with the low
byte kept; EDF+: the annotations' onsets and texts) and a few values of every channel
must agree with what torvex's reader gives.
Usage: mne_check.py DUMP_PROGRAM
Exit status 0 on agreement, 1 on a disagreement, 77 when MNE is missing."""
import json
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

UNIT_SCALE = {"\u00b5V": 1e6, "uV": 1e6, "": 1.0}
failures = []


def check(what, ours, theirs):
    if ours != theirs:
        failures.append(f"{what}: torvex {ours!r}, MNE {theirs!r}")


def brainvision_codes(raw, split):
    """(sample, code) from MNE's events, S and R at one sample put together."""
    events, _ = mne.events_from_annotations(raw)
    shift = 4 if split == 2 else 8
    by_sample = {}
    for sample, _, event_id in events:
        if event_id < 1000:
            low, high = event_id, 0
        elif event_id < 2000:
            low, high = 0, event_id - 1000
        else:
            continue  # New Segment, comments
        s = by_sample.setdefault(int(sample), [0, 0])
        s[0] += low
        s[1] += high
    return sorted((sample, low + (high << shift)) for sample, (low, high) in by_sample.items())


def compare(entry):
    path, kind = entry["file"], entry["kind"]
    name = path.rsplit("/", 1)[-1]
    if kind == "brainvision":
        raw = mne.io.read_raw_brainvision(path, preload=False)
    elif kind == "bdf":
        raw = mne.io.read_raw_bdf(path, preload=False)
    else:
        raw = mne.io.read_raw_edf(path, preload=False)
    check(f"{name} sampling frequency", entry["sampling_frequency"], raw.info["sfreq"])
    check(f"{name} samples", entry["samples"], raw.n_times)
    check(f"{name} channels", [c["name"] for c in entry["channels"]], raw.ch_names)
    ours = [(m["sample"], m["code"]) for m in entry["markers"] if m["code"]]
    if kind == "brainvision":
        check(f"{name} codes", ours, brainvision_codes(raw, entry["code_split"]))
    elif kind == "bdf":
        events = mne.find_events(raw, stim_channel="Status", mask=0xFF, mask_type="and",
                                 consecutive=True, shortest_event=1, initial_event=False)
        check(f"{name} codes", ours, [(int(s), int(c)) for s, _, c in events])
    else:
        sfreq = raw.info["sfreq"]
        theirs = [(int(round(a["onset"] * sfreq)), a["description"]) for a in raw.annotations]
        check(f"{name} annotations",
              [(m["sample"], m["description"]) for m in entry["markers"]], theirs)
        if any(a["description"].isdigit() for a in raw.annotations):
            events, _ = mne.events_from_annotations(
                raw, event_id=lambda d: int(d) if d.isdigit() else None)
            check(f"{name} codes", ours, [(int(s), int(c)) for s, _, c in events])
    signals = [i for i, c in enumerate(entry["channels"]) if not c["status"]]
    for index, values in zip(signals, entry["values"]):
        scale = UNIT_SCALE.get(entry["channels"][index]["unit"], 1.0)
        for sample, value in values:
            theirs = raw.get_data(picks=[index], start=sample, stop=sample + 1)[0][0] * scale
            if abs(theirs - value) > 1e-6 * max(1.0, abs(value)):
                failures.append(f"{name} channel {index} sample {sample}: torvex {value}, "
                                f"MNE {theirs}")
    print(f"{name}: {len(ours)} codes, {raw.n_times} samples of {len(raw.ch_names)} channels")


def main():
    with tempfile.TemporaryDirectory(prefix="torvex-mne-") as folder:
        dump = subprocess.run([sys.argv[1], folder], check=True, capture_output=True, text=True)
        for entry in json.loads(dump.stdout):
            compare(entry)
    for failure in failures:
        print("DISAGREE", failure)
    print("MNE and torvex's reader agree" if not failures else f"{len(failures)} disagreements")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
