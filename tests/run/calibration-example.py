#!/usr/bin/env python3
"""The calibration example's forward run, as PEST++ would start it.

Usage: calibration-example.py EXAMPLE_DIR BINARY

In a copy of examples/calibration: every template that the control file
names is filled with --fill from a parameter value file of trial values (the
template format PEST++ fills), then forward_run.sh runs the tool, fills the
WEL files, writes MODFLOW's heading-less arrays and runs mf6 (a stand-in that
only records that it ran, when mf6 is not installed). Checked: the control
file agrees with the files; every WEL row holds its well's multiplier text,
in the layer, row and column its name says; the arrays MODFLOW reads are the
tool's without their heading line; and a run whose inputs fail stops before
the model with the tool's exit status, its report in forward_run.err (the file
the control file has PEST++ bring back from a failed run), which a good run
leaves empty.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

# Trial values as PEST++ writes them into fields of these widths (14
# characters for the arrays, 16 for the pumping values).
TRIAL = {
    "hk1_w": "17.25000000000",
    "hk1_e": "6.125000000000",
    "hk2": "0.875000000000",
    "hk3": "3.15000000e+01",
    "q_a": "-9.12340000e+02",
    "q_b": "-1.05000000e+03",
    "q_c": "-7.77700000e+02",
    "q_d": "-3.33330000e+02",
}
COLUMNS = 20

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def pst_sections(path):
    sections, name = {"++": []}, None
    for line in open(path):
        line = line.rstrip("\n")
        if line.startswith("++"):  # PEST++ options stand anywhere, outside the sections
            sections["++"].append(line[2:].strip())
        elif line.startswith("*"):
            name = line[1:].strip()
            sections[name] = []
        elif name is not None and line.strip():
            sections[name].append(line.split())
    return sections


def check_control_file(work):
    s = pst_sections(os.path.join(work, "basin.pst"))
    counts = [int(x) for x in s["control data"][1]]
    files = [int(x) for x in s["control data"][2][:2]]
    io = s["model input/output"]
    check(counts[0] == len(s["parameter data"]), "NPAR is not the number of parameters")
    check(counts[1] == len(s["observation data"]), "NOBS is not the number of observations")
    check(counts[2] == len(s["parameter groups"]), "NPARGP is not the number of parameter groups")
    check(files == [sum(p[0].endswith(".tpl") for p in io), sum(p[0].endswith(".ins") for p in io)],
          "NTPLFLE or NINSFLE does not match the model input/output section")
    check(set(p[0] for p in s["parameter data"]) == set(TRIAL), "the trial values are not the parameters")
    for pair in io:
        check(os.path.exists(os.path.join(work, pair[0])), f"{pair[0]} is missing")
    ins = open(os.path.join(work, "basin.head.csv.ins")).read()
    check(sorted(re.findall(r"!(\w+)!", ins)) == sorted(o[0] for o in s["observation data"]),
          "the instruction file reads other observations than the control file has")
    check("panther_transfer_on_fail(forward_run.err)" in s["++"],
          "the control file does not bring forward_run.err back from a failed run")
    return [p for p in io if p[0].endswith(".tpl")]


def run(args, work, env=None):
    return subprocess.run(args, cwd=work, env=env, capture_output=True, text=True)


def multipliers(work, name):
    lines = open(os.path.join(work, name)).read().splitlines()
    check(lines[0] == "single point", f"{name} starts with {lines[0]!r}")
    return [line.split() for line in lines[1:]]


def wel_rows(path):
    rows, inside = [], False
    for line in open(path):
        fields = line.split()
        if fields[:2] == ["BEGIN", "period"]:
            inside = True
        elif fields[:1] == ["END"] and inside:
            inside = False
        elif inside and fields:
            rows.append(fields)
    return rows


def read_report(work):
    path = os.path.join(work, "forward_run.err")
    return open(path).read() if os.path.exists(path) else None


def check_good_run_report(work, which):
    report = read_report(work)
    check(report == "", f"{which} leaves forward_run.err as {report!r}, not empty")


def main():
    example, binary = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as root:
        work = os.path.join(root, "calibration")
        shutil.copytree(example, work)
        templates = check_control_file(work)

        with open(os.path.join(work, "trial.par"), "w") as f:
            f.write("single point\n")
            for name, text in TRIAL.items():
                f.write(f"{name} {text} 1.0 0.0\n")
        for tpl, model_file in templates:
            filled = run([binary, "--fill", tpl, model_file, "trial.par"], work)
            check(filled.returncode == 0, f"--fill {tpl}: {filled.stderr}")

        env = dict(os.environ, PUMPING_MULTIPLIERS=binary)
        stand_in = os.path.join(root, "mf6-stand-in")
        with open(stand_in, "w") as f:
            f.write("#!/bin/sh\ntouch model-ran\n")
        os.chmod(stand_in, 0o755)
        real_mf6 = shutil.which("mf6")
        env["MF6"] = real_mf6 or stand_in
        forward = run(["sh", "forward_run.sh"], work, env)
        check(forward.returncode == 0, f"the forward run failed: {forward.stdout} {forward.stderr}")
        check_good_run_report(work, "the first run")
        if real_mf6:
            check(os.path.exists(os.path.join(work, "basin.head.csv")), "mf6 wrote no heads")
        else:
            check(os.path.exists(os.path.join(work, "model-ran")), "the forward run did not start the model")

        for out, wel in (("utils-zoreziri-pumping_multipliers-irr.dat", "basin_irr.wel"),
                         ("utils-zoreziri-pumping_multipliers-semi.dat", "basin_semi.wel")):
            wells = multipliers(work, out)
            rows = wel_rows(os.path.join(work, wel))
            check(len(rows) == len(wells) > 0, f"{wel} has {len(rows)} rows for {len(wells)} multipliers")
            placed = {(int(r[0]), int(r[1]), int(r[2])): r[3] for r in rows}
            for name, text, _, _ in wells:
                cell, layer = (int(x) for x in re.search(r"c(\d+)l(\d+)", name).groups())
                where = (layer, (cell - 1) // COLUMNS + 1, (cell - 1) % COLUMNS + 1)
                check(placed.get(where) == text, f"{wel}: {name} at {where} holds {placed.get(where)!r}, not {text!r}")
        irr = open(os.path.join(work, "input-quenrith-irr-basin.csv")).read()
        check(TRIAL["q_a"] in irr, "the well table does not hold the trial pumping values")
        for layer in (1, 2, 3):
            tool = open(os.path.join(work, f"mf6-basin-hk{layer}.ref")).read().splitlines(True)
            modflow = open(os.path.join(work, f"basin-k{layer}.txt")).read().splitlines(True)
            check(modflow == tool[1:], f"basin-k{layer}.txt is not mf6-basin-hk{layer}.ref without its heading")

        # Inputs that fail, or that --strict or --fill refuses: the run stops
        # before the model, with the tool's status and its report in
        # forward_run.err.
        for name, change in (("input-quenrith-semi-basin.csv", lambda t: t.replace("-5.0", "lots")),
                             ("mf6-basin-hk2.ref", lambda t: t.split("\n", 1)[1]),
                             ("wel_semi.wel.tpl", lambda t: t.replace("~ s_", "~ x_", 1))):
            path = os.path.join(work, name)
            kept = open(path).read()
            open(path, "w").write(change(kept))
            for leftover in ("model-ran", "basin.head.csv"):
                if os.path.exists(os.path.join(work, leftover)):
                    os.remove(os.path.join(work, leftover))
            env["MF6"] = stand_in
            stopped = run(["sh", "forward_run.sh"], work, env)
            check(stopped.returncode != 0, f"a forward run with a broken {name} succeeded")
            check(name.split(".")[0] in stopped.stderr or name in stopped.stderr,
                  f"the failure does not name {name}: {stopped.stderr}")
            check(not os.path.exists(os.path.join(work, "model-ran")), f"the model ran on a broken {name}")
            report = read_report(work)
            check(report is not None and report.startswith("pumping-multipliers: error: ")
                  and report.count("\n") == 1 and report in stopped.stderr,
                  f"forward_run.err after a broken {name} holds {report!r}, not the tool's report: {stopped.stderr}")
            # The tool's own status, as the step that failed gives it.
            step = (["--fill", "wel_semi.wel.tpl", "basin_semi.wel", "utils-zoreziri-pumping_multipliers-semi.dat"]
                    if name.endswith(".tpl") else ["--strict", "basin", "3"])
            alone = run([binary] + step, work)
            check(alone.returncode != 0 and stopped.returncode == alone.returncode and report == alone.stderr,
                  f"a broken {name}: the forward run gives status {stopped.returncode} and {report!r}, "
                  f"the tool {alone.returncode} and {alone.stderr!r}")
            open(path, "w").write(kept)

        # The next good run leaves no earlier run's report behind.
        again = run(["sh", "forward_run.sh"], work, env)
        check(again.returncode == 0, f"the forward run after the failures failed: {again.stderr}")
        check_good_run_report(work, "a good run after failed ones")

    for message in failures:
        print("FAIL:", message)
    if failures:
        sys.exit(1)
    print("calibration example: templates filled, forward run checked" +
          ("" if real_mf6 else " (mf6 not installed: a stand-in ran instead)"))


if __name__ == "__main__":
    main()
