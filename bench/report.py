#!/usr/bin/python3
"""Prints the Markdown table of a compare.sh run: median wall times, paired
ratios palimora / peer with their targets, peak memory against libvips's and
a fixed bound, and the canvas each tool wrote.

    report.py RUNDIR W1 [W2 ...]

RUNDIR/<W>/workload.json describes a workload (title, direction, inputs);
RUNDIR/<W>/rounds/*.json are hyperfine exports, one per round with one run
of every tool; RUNDIR/<W>/mem.tsv holds "tool<TAB>kB" and canvas.tsv
"tool<TAB>size text".
"""
import glob
import json
import os
import statistics
import sys

from PIL import Image

LABELS = {"palimora": "palimora", "vips": "libvips", "im": "ImageMagick 6",
          "gm": "GraphicsMagick", "pil": "Pillow"}
PEERS = ("vips", "im", "gm", "pil")
# Highest ratio palimora / peer that meets the target; None: must be < 1.
VIPS_TARGET = {"W1": 0.8, "W2": 0.8, "W3": 0.8, "W4": 0.8, "W5": 0.8, "W6": 0.8}
MIB = 1024 * 1024
# Highest peak memory palimora / libvips that meets the target.
VIPS_MEMORY_TARGET = {"W1": 0.5, "W2": 0.5, "W3": 1.0, "W4": 0.5, "W5": 0.5, "W6": 0.5}
# Fixed bounds beside the ratio: the joined picture is never held whole.
MEMORY_CAP = {"W5": 64 * MIB}


def joined_size(workload):
    sizes = []
    for path in workload["inputs"]:
        with Image.open(path) as im:
            sizes.append(im.size)
    if workload["direction"] == "h":
        return sum(w for w, _ in sizes), max(h for _, h in sizes)
    return max(w for w, _ in sizes), sum(h for _, h in sizes)


def memory_bound(name, mem):
    """The lower of libvips's peak times the target ratio and the fixed cap;
    None when neither applies."""
    bounds = []
    if "vips" in mem and name in VIPS_MEMORY_TARGET:
        bounds.append(mem["vips"] * VIPS_MEMORY_TARGET[name])
    if name in MEMORY_CAP:
        bounds.append(MEMORY_CAP[name])
    return min(bounds) if bounds else None


def load_rounds(folder):
    """{tool: [seconds per round]}, rounds in file order."""
    times = {}
    for path in sorted(glob.glob(os.path.join(folder, "rounds", "*.json"))):
        with open(path) as f:
            for result in json.load(f)["results"]:
                times.setdefault(result["command"], []).append(result["times"][-1])
    return times


def load_memory(folder):
    mem = {}
    path = os.path.join(folder, "mem.tsv")
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                tool, kb = line.split()
                mem[tool] = int(kb) * 1024
    return mem


def load_canvas(folder):
    canvas = {}
    path = os.path.join(folder, "canvas.tsv")
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                tool, text = line.rstrip("\n").split("\t")
                canvas[tool] = text
    return canvas


def load_commands(folder, inputs):
    """(tool, command) with the input list shortened to IN..."""
    path = os.path.join(folder, "commands.tsv")
    if not os.path.exists(path):
        return []
    result = []
    with open(path) as f:
        for line in f:
            tool, command = line.rstrip("\n").split("\t")
            words, shown, elided = command.split(" "), [], False
            for word in words:
                if any(p in word for p in inputs):
                    if not elided:
                        shown.append("IN...")
                        elided = True
                    continue
                shown.append(word)
            result.append((tool, " ".join(shown)))
    return result


def fmt_s(v):
    return "n/a" if v is None else f"{v:.3f}"


def main():
    run_dir, names = sys.argv[1], sys.argv[2:]
    rows = []
    for name in names:
        folder = os.path.join(run_dir, name)
        with open(os.path.join(folder, "workload.json")) as f:
            workload = json.load(f)
        workload["canvas"] = load_canvas(folder)
        rows.append((name, workload, load_rounds(folder), load_memory(folder)))

    print("### Wall time, median of alternating rounds (s)\n")
    print("| Workload | rounds | " + " | ".join(LABELS[t] for t in LABELS) + " |")
    print("|---|---:|" + "---:|" * len(LABELS))
    for name, workload, times, _ in rows:
        counts = {len(v) for v in times.values()}
        cells = [fmt_s(statistics.median(times[t])) if t in times else "n/a" for t in LABELS]
        print(f"| {name}: {workload['title']} | {max(counts) if counts else 0} | " + " | ".join(cells) + " |")

    print("\n### Paired ratio palimora / peer, median over rounds [lowest-highest] (target; PASS/FAIL)\n")
    print("| Workload | " + " | ".join(LABELS[t] for t in PEERS) + " |")
    print("|---|" + "---|" * len(PEERS))
    failures = 0
    for name, _, times, _ in rows:
        cells = []
        for peer in PEERS:
            own, other = times.get("palimora"), times.get(peer)
            if not own or not other:
                cells.append("n/a")
                continue
            ratios = [a / b for a, b in zip(own, other)]
            ratio = statistics.median(ratios)
            limit = VIPS_TARGET.get(name) if peer == "vips" else None
            ok = ratio <= limit if limit is not None else ratio < 1.0
            failures += not ok
            target = f"<= {limit:.2f}" if limit is not None else "< 1"
            cells.append(f"{ratio:.3f} [{min(ratios):.2f}-{max(ratios):.2f}] "
                         f"({target}; {'PASS' if ok else 'FAIL'})")
        print(f"| {name} | " + " | ".join(cells) + " |")

    print("\n### Peak resident memory (MiB)\n")
    print("| Workload | joined | palimora | bound | palimora <= bound | "
          + " | ".join(LABELS[t] for t in PEERS) + " |")
    print("|---|---|---:|---:|---|" + "---:|" * len(PEERS))
    for name, workload, _, mem in rows:
        jw, jh = joined_size(workload)
        bound = memory_bound(name, mem)
        own = mem.get("palimora")
        verdict = "n/a" if own is None or bound is None else ("PASS" if own <= bound else "FAIL")
        failures += verdict == "FAIL"
        cells = [f"{mem[t] / MIB:.1f}" if t in mem else "n/a" for t in PEERS]
        own_text = "n/a" if own is None else f"{own / MIB:.1f}"
        bound_text = "n/a" if bound is None else f"{bound / MIB:.1f}"
        print(f"| {name} | {jw} x {jh} | {own_text} | {bound_text} | {verdict} | "
              + " | ".join(cells) + " |")

    print("\n### Canvas written by each tool\n")
    print("| Workload | " + " | ".join(LABELS[t] for t in LABELS) + " |")
    print("|---|" + "---|" * len(LABELS))
    for name, workload, _, _ in rows:
        canvas = workload.get("canvas", {})
        print(f"| {name} | " + " | ".join(canvas.get(t, "n/a") for t in LABELS) + " |")
    print("\n### Commands (IN... = the inputs in join order)\n")
    for name, workload, _, _ in rows:
        for tool, command in load_commands(os.path.join(run_dir, name), workload["inputs"]):
            print(f"- {name} {LABELS[tool]}: `{command}`")
    print(f"\nTargets missed: {failures}")


if __name__ == "__main__":
    main()
