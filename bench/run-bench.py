#!/usr/bin/env python3
"""Whole-run benchmark of pumping-multipliers against the conductivity floor.

Generates the standard model once (10 layers of 1,000,000 cells, 50,000 well
cells, 50,000 wells per table), then runs the tool and the floor program
alternately, several times each, and reports the median wall time and the
median peak resident memory of both and their ratios. Then the scaling
series: each one multiplies one size by ten and reports the time of the stage
that it feeds (from stage-times), median of the same number of runs.

Needs only python3 and the benchmark build:
  cmake -S . -B build-bench -DPM_BUILD_BENCHMARKS=ON && cmake --build build-bench -j
  python3 bench/run-bench.py --build build-bench
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

STANDARD = {"layers": 10, "cells": 1_000_000, "well_cells": 50_000, "wells": 50_000}
MODEL = "regional"


def generate(build, root, name, sizes, seed):
    """Writes the model once into root/name; a stamp file tells whether it is current."""
    directory = os.path.join(root, name)
    stamp = os.path.join(directory, "generated-with")
    wanted = f"{sizes} seed={seed}\n"
    if os.path.exists(stamp) and open(stamp).read() == wanted:
        return directory
    shutil.rmtree(directory, ignore_errors=True)
    subprocess.run(
        [os.path.join(build, "generate-model"),
         "--layers", str(sizes["layers"]), "--cells", str(sizes["cells"]),
         "--well-cells", str(sizes["well_cells"]), "--wells", str(sizes["wells"]),
         "--seed", str(seed), "--model", MODEL, "--out", directory],
        check=True)
    with open(stamp, "w") as f:
        f.write(wanted)
    return directory


def run_once(command, directory):
    """Wall seconds and standard output of one run."""
    start = time.perf_counter()
    child = subprocess.run(command, cwd=directory, capture_output=True)
    elapsed = time.perf_counter() - start
    if child.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({child.returncode}): {child.stderr.decode(errors='replace')}")
    return elapsed, child.stdout.decode()


def measure(build, command, directory):
    """Wall seconds and peak resident KiB of one run, as the measure helper saw them."""
    _, out = run_once([os.path.join(build, "measure")] + command, directory)
    seconds, kib, status, cpu = out.split()
    if status != "0":
        sys.exit(f"{' '.join(command)} failed in {directory} with status {status}")
    return float(seconds), int(kib), float(cpu)


def stage_times(build, directory, layers):
    _, out = run_once([os.path.join(build, "stage-times"), MODEL, str(layers)], directory)
    stages = {}
    for line in out.splitlines():
        name, seconds = line.split()
        stages[name] = float(seconds)
    return stages


def median_stages(build, directory, layers, runs):
    samples = [stage_times(build, directory, layers) for _ in range(runs)]
    return {name: statistics.median(s[name] for s in samples) for name in samples[0]}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build-bench", help="build directory with the benchmark targets")
    parser.add_argument("--work", default=None, help="where the models are generated (default BUILD/bench-models)")
    parser.add_argument("--runs", type=int, default=7, help="runs of each command; the median is reported")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--tool", default=None,
                        help="the tool binary to time (default BUILD/pumping-multipliers), e.g. an older build")
    parser.add_argument("--no-scaling", action="store_true", help="only the whole run on the standard model")
    parser.add_argument("--smoke", action="store_true",
                        help="a tiny model and one run, to check that everything works (no meaningful numbers)")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    root = os.path.abspath(args.work or os.path.join(build, "bench-models"))
    os.makedirs(root, exist_ok=True)
    standard = dict(STANDARD)
    runs = args.runs
    if args.smoke:
        standard = {"layers": 3, "cells": 20_000, "well_cells": 1_000, "wells": 1_000}
        runs = 1

    tool = os.path.abspath(args.tool) if args.tool else os.path.join(build, "pumping-multipliers")
    floor = os.path.join(build, "hk-floor")
    directory = generate(build, root, "smoke" if args.smoke else "standard", standard, args.seed)
    input_bytes = sum(os.path.getsize(os.path.join(directory, f)) for f in os.listdir(directory)
                      if f.endswith((".ref", ".csv")))
    layers = str(standard["layers"])
    print(f"model: {standard['layers']} layers x {standard['cells']:,} cells, "
          f"{standard['well_cells']:,} well cells, {standard['wells']:,} wells per table, "
          f"{input_bytes / 1e6:.1f} MB of input")

    # One untimed run of each warms the page cache.
    measure(build, [tool, MODEL, layers], directory)
    measure(build, [floor, MODEL, layers], directory)
    tool_runs, floor_runs = [], []
    for _ in range(runs):
        tool_runs.append(measure(build, [tool, MODEL, layers], directory))
        floor_runs.append(measure(build, [floor, MODEL, layers], directory))
    def summary(samples):
        return {"wall": statistics.median(s[0] for s in samples), "best": min(s[0] for s in samples),
                "cpu": statistics.median(s[2] for s in samples), "rss": statistics.median(s[1] for s in samples)}

    t, f = summary(tool_runs), summary(floor_runs)
    print(f"\nwhole run, median of {runs} (best: the fastest run; cpu: user + system):")
    print(f"  {'':8} {'wall s':>8} {'best s':>8} {'cpu s':>8} {'peak MiB':>9}")
    for name, s in (("tool", t), ("floor", f)):
        print(f"  {name:8} {s['wall']:8.3f} {s['best']:8.3f} {s['cpu']:8.3f} {s['rss'] / 1024:9.1f}")
    print(f"  {'ratio':8} {t['wall'] / f['wall']:8.2f} {t['best'] / f['best']:8.2f} {t['cpu'] / f['cpu']:8.2f} "
          f"{t['rss'] / f['rss']:9.2f}   (aim: wall and peak at most 1.25)")
    print(f"  tool runs  s: {' '.join(f'{s[0]:.3f}' for s in tool_runs)}")
    print(f"  floor runs s: {' '.join(f'{s[0]:.3f}' for s in floor_runs)}")

    stages = median_stages(build, directory, layers, runs)
    hk = stages["hk"]
    print(f"\nstages on this model, median of {runs} (fraction of the conductivity reading):")
    for name, seconds in stages.items():
        print(f"  {name:10} {seconds:8.4f} s  {seconds / hk:6.3f}")
    print("  (timed one after another; the tool reads the tables while it reads the arrays)")

    if args.no_scaling:
        return
    series = [
        ("allocation rows: well cells 50,000 -> 500,000", "well_cells", 10, ["tables", "share-map"]),
        ("wells per table: 50,000 -> 500,000", "wells", 10, ["wells", "build", "write"]),
        ("cells per layer: 1,000,000 -> 10,000,000 (2 layers)", "cells", 10, ["hk"]),
    ]
    if args.smoke:
        series = [(title, key, factor, names) for title, key, factor, names in series][:1]
    print(f"\nscaling, median of {runs} (aim: ten times the size costs at most eleven times the time):")
    for title, key, factor, names in series:
        small = dict(standard)
        if key == "cells":
            small["layers"] = 2
        large = dict(small)
        large[key] = small[key] * factor
        times = []
        for sizes in (small, large):
            name = "-".join(f"{k}{v}" for k, v in sizes.items())
            d = generate(build, root, name, sizes, args.seed)
            stage = median_stages(build, d, sizes["layers"], runs)
            times.append(sum(stage[n] for n in names))
            if sizes is large and not args.smoke:
                shutil.rmtree(d)  # the large models are big; the small ones are reused
        print(f"  {title}: {'+'.join(names)} {times[0]:.4f} s -> {times[1]:.4f} s, x{times[1] / times[0]:.2f}")


if __name__ == "__main__":
    main()
