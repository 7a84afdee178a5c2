#!/usr/bin/env python3
"""Whole-run benchmark of pumping-multipliers against the conductivity floors.

Models (generated once by generate-model; a stamp file tells whether one is
current):
  standard     10 layers x 1,000,000 cells, 50,000 well cells (500,000
               allocation rows per table), 50,000 wells per table
  10x cells    10 layers x 10,000,000 cells, the same well cells, wells and
               allocation rows (the cell numbers in the tables have one digit
               more, so the tables are a few per cent larger in bytes)
  10x rows     the standard model with 500,000 well cells
  10x wells    the standard model with 500,000 wells per table

Programs, every run under the measure helper, which reports wall seconds,
CPU seconds (user + system) and peak resident memory:
  tool             pumping-multipliers on all the cores this process may use
  tool pinned      the same under "taskset -c N", N one core of those
  hk-floor pinned  the serial floor (reads every array whole, converts every
                   number, no checks) under the same "taskset -c N"
  hk-floor-par     the parallel floor (one thread per layer, each reading its
                   array in 256 KiB pieces) on all the cores
  tool 10x cells   the tool on all the cores, on the 10x cells model
  strict pinned    pumping-multipliers --strict, pinned as above
  strict           the same on all the cores
  pinned, busy     the tool pinned as above while every other core runs a
                   busy loop (a shell loop: no memory traffic, nothing shared
                   with the tool), for the clock the cores keep when all of
                   them work

One untimed run of each warms the page cache; then --runs rounds run every
program once each, one after another, in the same round (every other round in
reverse order), so that the programs compared share the machine's noise. The
medians of the rounds give these ratios, each against its target:
  pinned           wall and CPU time, tool pinned / hk-floor pinned  <= 0.5
  all cores        wall time, tool / hk-floor-par                    <= 1.0
  CPU cost         CPU time, tool / tool pinned                      <= 1.25
  memory           peak, tool / hk-floor pinned (standard model)     <= 0.45
  memory growth    peak, tool 10x cells / tool (standard model)      <= 1.1
  strict           wall time, strict / tool, pinned and on all cores  <= 1.05
  crowd            one shell per core, each running the tool again and again
                   in its own copy (the calibration example's model, 100 runs
                   a shell; the standard model, 5): wall and CPU time of the
                   whole, free / each shell held to its core   <= 1.1
  linearity        each 10x model against the standard one: the time of the
                   stages that the size feeds (from stage-times, the two
                   models alternating), on all the cores and pinned  <= 11
Beside each ratio, the median, lowest and highest of the ratios within one
round show the noise (a pinned core of a shared machine can change speed
from one second to the next).

Then, with no target, what the processor itself does to the CPU cost: the
pinned run beside busy cores against the pinned run alone (a processor that
clocks one busy core higher than many shows it here: the same work then
takes more CPU seconds on all the cores, whatever the program), and the CPU
time on all the cores against the pinned run beside busy cores.

Also printed: the stage times on the standard model (stage-times, median of
the runs): the tool's own stages, in the order they run, as the run itself
reports them; beside each, the CPU time of the process during the stage on
all the cores and pinned (stage-times --cpu, the two alternating), which
shows where a run on all the cores spends more than one on a single core.

Needs only python3, taskset and the benchmark build:
  cmake -S . -B build-bench -DPM_BUILD_BENCHMARKS=ON && cmake --build build-bench -j
  python3 bench/run-bench.py --build build-bench
"""

import argparse
import resource
import tempfile
import os
import shutil
import statistics
import subprocess
import sys
import time

STANDARD = {"layers": 10, "cells": 1_000_000, "well_cells": 50_000, "wells": 50_000}
SMOKE = {"layers": 3, "cells": 20_000, "well_cells": 1_000, "wells": 1_000}
MODEL = "regional"
FACTOR = 10
TABLES = ("rep_well_irr", "rep_well_dom", "irr", "semi")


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


def model_name(sizes):
    return "-".join(f"{k}{v}" for k, v in sizes.items())


def table_bytes(directory):
    return sum(os.path.getsize(os.path.join(directory, f"input-quenrith-{t}-{MODEL}.csv")) for t in TABLES)


def input_bytes(directory):
    return sum(os.path.getsize(os.path.join(directory, f)) for f in os.listdir(directory)
               if f.endswith((".ref", ".csv")))


def run_once(command, directory):
    """Wall seconds and standard output of one run."""
    start = time.perf_counter()
    child = subprocess.run(command, cwd=directory, capture_output=True)
    elapsed = time.perf_counter() - start
    if child.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({child.returncode}): {child.stderr.decode(errors='replace')}")
    return elapsed, child.stdout.decode()


def measure(build, command, directory):
    """Wall seconds, peak resident KiB and CPU seconds of one run, as the measure helper saw them."""
    _, out = run_once([os.path.join(build, "measure")] + command, directory)
    seconds, kib, status, cpu = out.split()
    if status != "0":
        sys.exit(f"{' '.join(command)} failed in {directory} with status {status}")
    return {"wall": float(seconds), "rss": int(kib), "cpu": float(cpu)}


def stage_times(build, directory, layers, prefix=()):
    """Each stage's wall seconds, and the CPU seconds of the process during it (key "name cpu")."""
    _, out = run_once(list(prefix) + [os.path.join(build, "stage-times"), "--cpu", MODEL, str(layers)], directory)
    stages = {}
    for line in out.splitlines():
        name, seconds, cpu = line.split()
        stages[name] = float(seconds)
        stages[name + " cpu"] = float(cpu)
    return stages


def median_stages(samples):
    return {name: statistics.median(s[name] for s in samples) for name in samples[0]}


def beside_busy_cores(run, core):
    """run() while every other core this process may use spins in a busy loop."""
    loops = [subprocess.Popen(["taskset", "-c", str(c), "sh", "-c", "while :; do :; done"])
             for c in sorted(os.sched_getaffinity(0)) if c != core]
    try:
        time.sleep(0.1)  # the loops started, and the clocks settled under them
        return run()
    finally:
        for loop in loops:
            loop.kill()
        for loop in loops:
            loop.wait()


def crowd(tool, directory, layers, runs_per_shell, pinned):
    """One shell per core this process may use, each running the tool again and
    again in its own copy of the model, as a calibration's agents do; with
    pinned, each shell held to its own core. Wall and CPU seconds of the whole."""
    cores = sorted(os.sched_getaffinity(0))
    scratch = tempfile.mkdtemp(prefix="crowd-")
    try:
        copies = []
        for c in cores:
            copy = os.path.join(scratch, str(c))
            shutil.copytree(directory, copy, ignore=shutil.ignore_patterns("utils-*"))
            copies.append(copy)
        loop = f"for i in $(seq {runs_per_shell}); do \"$0\" {MODEL} {layers} || exit 1; done"
        tool = os.path.abspath(tool)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        shells = [subprocess.Popen((["taskset", "-c", str(c)] if pinned else []) + ["sh", "-c", loop, tool], cwd=copy)
                  for c, copy in zip(cores, copies)]
        failed = [shell.wait() for shell in shells]
        wall = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if any(failed):
            sys.exit(f"a crowd's run of {tool} failed in {directory}")
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        return {"wall": wall, "cpu": cpu}
    finally:
        shutil.rmtree(scratch)


def rounds(programs, runs):
    """Runs every program once per round, alternating the order; returns each one's samples."""
    samples = {name: [] for name, _ in programs}
    for _, run in programs:
        run()  # warms the page cache, untimed
    for i in range(runs):
        order = programs if i % 2 == 0 else programs[::-1]
        for name, run in order:
            samples[name].append(run())
    return samples


def pinned_core(requested):
    allowed = sorted(os.sched_getaffinity(0))
    if requested is None:
        # The last core: the first ones are where a shared machine's other work tends to go.
        return allowed[-1]
    if requested not in allowed:
        sys.exit(f"--core {requested}: this process may only use cores {allowed}")
    return requested


def conversion(build):
    """Which number conversion the build found, from its CMake cache."""
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("FastFloat_DIR:"):
                    return "std::from_chars" if line.rstrip().endswith("NOTFOUND") else "fast_float"
    except OSError:
        pass
    return "std::from_chars"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build-bench", help="build directory with the benchmark targets")
    parser.add_argument("--work", default=None, help="where the models are generated (default BUILD/bench-models)")
    parser.add_argument("--runs", type=int, default=7, help="rounds of runs; the median is reported (default 7)")
    parser.add_argument("--quick", action="store_true", help="three rounds instead of --runs")
    parser.add_argument("--core", type=int, default=None,
                        help="the core for the pinned runs (default the last one this process may use)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--tool", default=None,
                        help="the tool binary to time (default BUILD/pumping-multipliers), e.g. an older build")
    parser.add_argument("--no-scaling", action="store_true",
                        help="leave out the 10x rows and 10x wells models (the 10x cells model is still used)")
    parser.add_argument("--keep-models", action="store_true",
                        help="keep the 10x models for the next run instead of removing them at the end")
    parser.add_argument("--smoke", action="store_true",
                        help="a tiny model and one round, to check that everything works (no meaningful numbers)")
    args = parser.parse_args()
    started = time.perf_counter()

    build = os.path.abspath(args.build)
    root = os.path.abspath(args.work or os.path.join(build, "bench-models"))
    os.makedirs(root, exist_ok=True)
    standard = dict(SMOKE if args.smoke else STANDARD)
    runs = 1 if args.smoke else 3 if args.quick else args.runs
    if runs < 1:
        sys.exit("--runs must be at least 1")
    taskset = shutil.which("taskset")  # measure runs the command by its path
    if taskset is None:
        sys.exit("taskset not found (Debian: util-linux)")
    core = pinned_core(args.core)
    cores = len(os.sched_getaffinity(0))

    tool = os.path.abspath(args.tool) if args.tool else os.path.join(build, "pumping-multipliers")
    floor = os.path.join(build, "hk-floor")
    floor_parallel = os.path.join(build, "hk-floor-parallel")
    pin = [taskset, "-c", str(core)]

    big_cells = dict(standard, cells=standard["cells"] * FACTOR)
    series = [
        ("allocation rows x10", dict(standard, well_cells=standard["well_cells"] * FACTOR),
         ["tables", "weights", "share-map"]),
        ("wells per table x10", dict(standard, wells=standard["wells"] * FACTOR), ["wells", "build", "write"]),
        ("cells per layer x10", big_cells, ["hk"]),
    ]
    if args.no_scaling:
        series = series[2:]

    directory = generate(build, root, "smoke" if args.smoke else "standard", standard, args.seed)
    big_directory = generate(build, root, model_name(big_cells), big_cells, args.seed)
    layers = str(standard["layers"])
    print(f"machine: {cores} cores for this process, pinned runs on core {core}; "
          f"conversion in the build: {conversion(build)}")
    print(f"standard model: {standard['layers']} layers x {standard['cells']:,} cells, "
          f"{standard['well_cells']:,} well cells ({standard['well_cells'] * standard['layers']:,} allocation rows "
          f"per table), {standard['wells']:,} wells per table; "
          f"{input_bytes(directory) / 1e6:.1f} MB of input, {table_bytes(directory) / 1e6:.1f} MB of it tables")
    print(f"10x cells model: {big_cells['cells']:,} cells per layer, the same rows; "
          f"{input_bytes(big_directory) / 1e6:.1f} MB of input, {table_bytes(big_directory) / 1e6:.1f} MB of it tables")

    def program(command, where):
        return lambda: measure(build, command, where)

    # Each pinned run follows another pinned run, in either order of a round:
    # one right after a run on all the cores is slowed by it.
    programs = [
        ("tool pinned", program(pin + [tool, MODEL, layers], directory)),
        ("strict pinned", program(pin + [tool, "--strict", MODEL, layers], directory)),
        ("hk-floor pinned", program(pin + [floor, MODEL, layers], directory)),
        ("tool", program([tool, MODEL, layers], directory)),
        ("strict", program([tool, "--strict", MODEL, layers], directory)),
        ("hk-floor-par", program([floor_parallel, MODEL, layers], directory)),
        ("tool 10x cells", program([tool, MODEL, layers], big_directory)),
    ]
    if cores > 1:
        pinned = program(pin + [tool, MODEL, layers], directory)
        programs.append(("pinned, busy", lambda: beside_busy_cores(pinned, core)))
    samples = rounds(programs, runs)
    med = {name: {key: statistics.median(s[key] for s in runs_) for key in ("wall", "cpu", "rss")}
           for name, runs_ in samples.items()}

    print(f"\nwhole runs, median of {runs} rounds (cpu: user + system; best: the fastest run):")
    print(f"  {'program':16} {'model':10} {'wall s':>8} {'best s':>8} {'cpu s':>8} {'peak MiB':>9}")
    for name, _ in programs:
        m = med[name]
        print(f"  {name:16} {'10x cells' if name == 'tool 10x cells' else 'standard':10} {m['wall']:8.3f} "
              f"{min(s['wall'] for s in samples[name]):8.3f} {m['cpu']:8.3f} {m['rss'] / 1024:9.1f}")
    print("  wall s of each round:")
    for name, _ in programs:
        walls = " ".join(f"{s['wall']:.3f}" for s in samples[name])
        print(f"    {name:16} {walls}")

    # Each target: label, numerator (program, key), denominator (program, key), limit.
    targets = [
        (f"pinned to core {core}: wall, tool / hk-floor", ("tool pinned", "wall"), ("hk-floor pinned", "wall"), 0.5),
        (f"pinned to core {core}: cpu, tool / hk-floor", ("tool pinned", "cpu"), ("hk-floor pinned", "cpu"), 0.5),
        (f"all {cores} cores: wall, tool / hk-floor-parallel", ("tool", "wall"), ("hk-floor-par", "wall"), 1.0),
        ("cpu, tool on all cores / tool pinned", ("tool", "cpu"), ("tool pinned", "cpu"), 1.25),
        ("peak memory, tool / hk-floor, standard model", ("tool", "rss"), ("hk-floor pinned", "rss"), 0.45),
        ("peak memory, tool on 10x cells / on standard", ("tool 10x cells", "rss"), ("tool", "rss"), 1.1),
        (f"pinned to core {core}: wall, tool --strict / tool", ("strict pinned", "wall"), ("tool pinned", "wall"), 1.05),
        (f"all {cores} cores: wall, tool --strict / tool", ("strict", "wall"), ("tool", "wall"), 1.05),
    ]
    rows = []
    for label, (a, ka), (b, kb), limit in targets:
        per_round = [x[ka] / y[kb] for x, y in zip(samples[a], samples[b])]
        rows.append((label, med[a][ka] / med[b][kb], per_round, limit))

    stage_samples = {"standard": []}
    # The stage times: the standard model and each 10x model alternate, the median of each is taken.
    series_samples = []
    for title, sizes, names in series:
        d = big_directory if sizes is big_cells else generate(build, root, model_name(sizes), sizes, args.seed)
        stage_times(build, directory, layers)  # untimed, warms the page cache
        stage_times(build, d, layers)
        small, large = [], []
        for i in range(runs):
            pair = [(small, directory), (large, d)]
            for into, where in (pair if i % 2 == 0 else pair[::-1]):
                into.append(stage_times(build, where, layers))
        stage_samples["standard"].extend(small)
        series_samples.append((title, names, small, large, d))
        # The same on one core, as a calibration's agent beside the others
        # pays it: all the cores can hide a growth that one core cannot.
        small_pinned, large_pinned = [], []
        for i in range(runs):
            pair = [(small_pinned, directory), (large_pinned, d)]
            for into, where in (pair if i % 2 == 0 else pair[::-1]):
                into.append(stage_times(build, where, layers, pin))
        series_samples.append((title + ", pinned", names, small_pinned, large_pinned, d))
        if sizes is not big_cells and not args.keep_models and not args.smoke:
            shutil.rmtree(d)
    for title, names, small, large, _ in series_samples:
        s = sum(median_stages(small)[n] for n in names)
        l = sum(median_stages(large)[n] for n in names)
        per_round = [sum(y[n] for n in names) / sum(x[n] for n in names) for x, y in zip(small, large)]
        rows.append((f"{title}: {'+'.join(names)} {s:.4f} s -> {l:.4f} s", l / s, per_round, float(FACTOR + 1)))

    # The same stages pinned, alternating with runs on all the cores: where
    # the CPU time of a run on all the cores goes beyond that of one core.
    pinned_samples, all_samples = [], []
    stage_times(build, directory, layers, pin)  # untimed
    for i in range(runs):
        pair = [(pinned_samples, pin), (all_samples, ())]
        for into, prefix in (pair if i % 2 == 0 else pair[::-1]):
            into.append(stage_times(build, directory, layers, prefix))
    stages = median_stages(stage_samples["standard"])
    pinned_stages = median_stages(pinned_samples)
    all_stages = median_stages(all_samples)
    hk = stages["hk"]
    print(f"\nstages on the standard model, median of {len(stage_samples['standard'])} runs "
          f"(fraction of the conductivity reading); then, from {runs} runs of each, the CPU seconds of each "
          f"stage on all {cores} cores and pinned to core {core}, and their ratio:")
    print(f"  {'':10} {'wall':>8}    {'of hk':>6}  {'cpu all':>8} {'cpu pinned':>10} {'ratio':>6}")
    for name in (n for n in stages if not n.endswith(" cpu")):
        seconds = stages[name]
        cpu_all, cpu_pinned = all_stages[name + " cpu"], pinned_stages[name + " cpu"]
        ratio = cpu_all / cpu_pinned if cpu_pinned > 0 else float("nan")
        print(f"  {name:10} {seconds:8.4f} s  {seconds / hk:6.3f}  {cpu_all:8.4f} {cpu_pinned:10.4f} {ratio:6.2f}")
    print("  (the tool's stages in the order they run, as the run reports them)")

    # The crowd: every core runs the tool at once, one shell each, free or each
    # held to its core, on a small model (the calibration example's, a forward
    # run of milliseconds) and on the standard one; the two alternate.
    if cores > 1:
        example = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "calibration")
        small = os.path.join(root, "crowd-basin")
        shutil.rmtree(small, ignore_errors=True)
        os.makedirs(small)
        for f in os.listdir(example):
            if f.endswith((".csv", ".ref")):
                shutil.copy(os.path.join(example, f), os.path.join(small, f.replace("basin", MODEL)))
        for title, where, each in (("calibration example", small, 100), ("standard model", directory, 5)):
            free_runs, pinned_runs = [], []
            crowd(tool, where, "3" if where == small else layers, 1, False)  # untimed
            for i in range(max(3, runs // 2)):
                pair = [(free_runs, False), (pinned_runs, True)]
                for into, pinned in (pair if i % 2 == 0 else pair[::-1]):
                    into.append(crowd(tool, where, "3" if where == small else layers, each, pinned))
            for key in ("wall", "cpu"):
                per_round = [x[key] / y[key] for x, y in zip(free_runs, pinned_runs)]
                ratio = statistics.median(x[key] for x in free_runs) / statistics.median(y[key] for y in pinned_runs)
                rows.append((f"crowd of {cores}, {title}: {key}, free / each shell on its core", ratio, per_round, 1.1))
        shutil.rmtree(small)

    print(f"\ntargets: ratio of the medians of {runs} rounds, checked against the target; beside it the ratios "
          f"within each round (their median, lowest and highest), which show the noise:")
    width = max(len(r[0]) for r in rows)
    print(f"  {'':{width}} {'ratio':>6} {'target':>8}  result  {'per round: median':>17} {'low':>6} {'high':>6}")
    failed = 0
    for label, ratio, per_round, limit in rows:
        ok = ratio <= limit
        failed += not ok
        print(f"  {label:{width}} {ratio:6.2f} {'<= ' + format(limit, '.2f'):>8}  {'pass' if ok else 'FAIL':6}  "
              f"{statistics.median(per_round):17.2f} {min(per_round):6.2f} {max(per_round):6.2f}")
    print(f"  {len(rows) - failed} of {len(rows)} targets met")

    if "pinned, busy" in med:
        print(f"\nthe processor, no target: ratio of the medians, and per round as above:")
        references = [
            (f"cpu, pinned beside {cores - 1} busy cores / pinned alone", ("pinned, busy", "cpu"), ("tool pinned", "cpu")),
            ("cpu, tool on all cores / pinned beside busy cores", ("tool", "cpu"), ("pinned, busy", "cpu")),
        ]
        width = max(len(r[0]) for r in references)
        print(f"  {'':{width}} {'ratio':>6}  {'per round: median':>17} {'low':>6} {'high':>6}")
        for label, (a, ka), (b, kb) in references:
            per_round = [x[ka] / y[kb] for x, y in zip(samples[a], samples[b])]
            print(f"  {label:{width}} {med[a][ka] / med[b][kb]:6.2f}  {statistics.median(per_round):17.2f} "
                  f"{min(per_round):6.2f} {max(per_round):6.2f}")

    if not args.keep_models and not args.smoke:
        shutil.rmtree(big_directory)
    print(f"\n(run took {time.perf_counter() - started:.0f} s)")


if __name__ == "__main__":
    main()
