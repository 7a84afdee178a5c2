#!/usr/bin/env python3
"""The README's commands for arrays written by other programs, run exactly as
printed on files of every layout they are for, with a heading line and
without one: every value of the file must come out, in order, where the tool
reads it, and the tool's check must count as many.

usage: readme-recipes.py README.md pumping-multipliers
"""

import os
import re
import subprocess
import sys
import tempfile

SECTION = "### Arrays written by other programs"


def recipes(readme):
    """The commands of the section's code block, by the name in their comment."""
    text = open(readme, encoding="utf-8").read()
    section = text[text.index(SECTION):]
    block = section[section.index("```sh\n") + len("```sh\n"):]
    block = block[:block.index("```")]
    found, name = {}, None
    for line in block.splitlines():
        tag = re.search(r"\(recipe: ([a-z-]+)\)$", line)
        if line.startswith("#") and tag:
            name = tag.group(1)
            found[name] = ""
        elif name is not None:
            found[name] += line + "\n"
    return found


# The values, as texts of many shapes, and how the tool reads each.
VALUES = ["1.5", "-2.5e-01", "3", ".5", "1.000000000000000000e+00", "7.", "+4.25", "0.0", "12.75", "-0.125",
          "6.700000E+00", "5.83", "2e3", "9", "0.001", "8.5", "-1", "2.25", "4.4", "3.3", "1e-5", "6", "7.75"]


def rows(values, per_line):
    return [values[i:i + per_line] for i in range(0, len(values), per_line)]


def samples():
    """(recipe, what, data lines without a heading, the values they hold)."""
    plain = [float(v) for v in VALUES]
    fixed = ["%5.2f" % v for v in [10.9, 10.1, 3.0, 1.0, 22.5, 0.75, 99.99, 5.0, 12.0, 0.5, 7.25]]
    numpy = ["%.18e" % v for v in plain]
    return [
        ("spaces", "one space", [" ".join(r) for r in rows(VALUES, 7)], plain),
        ("spaces", "tabs", ["\t".join(r) for r in rows(VALUES, 5)], plain),
        ("spaces", "tabs and spaces, CR LF", ["  \t".join(r) + " \r" for r in rows(VALUES, 6)], plain),
        ("spaces", "numpy's %.18e", [" ".join(r) for r in rows(numpy, 10)], [float(v) for v in numpy]),
        ("spaces", "right-aligned fields of 15", ["".join("%15.6E" % float(v) for v in r) for r in rows(VALUES, 8)],
         [float("%.6E" % float(v)) for v in VALUES]),
        ("commas", "commas", [",".join(r) for r in rows(VALUES, 7)], plain),
        ("commas", "commas and spaces", [", ".join(r) + "," for r in rows(VALUES, 7)], plain),
        ("commas", "semicolons", [";".join(r) for r in rows(VALUES, 9)], plain),
        ("decimal-commas", "semicolons, decimal commas", [";".join(v.replace(".", ",") for v in r) for r in rows(VALUES, 9)],
         plain),
        ("fixed-width", "(5F5.2), fields touching", ["".join(r) for r in rows(fixed, 5)], [float(v) for v in fixed]),
    ]


def values_read(path):
    """The values of an array as the tool reads it: the heading line dropped,
    each later line trimmed and cut at every two spaces."""
    with open(path, encoding="utf-8", newline="") as f:
        lines = re.split(r"\r\n|\r|\n", f.read())
    if lines and lines[-1] == "":
        lines.pop()
    out = []
    for line in lines[1:]:
        out.extend(float(piece) for piece in line.strip().split("  "))
    return out


def main():
    readme, tool = sys.argv[1], os.path.abspath(sys.argv[2])
    found = recipes(readme)
    failures = 0
    cases = []
    for recipe, what, data, values in samples():
        cases.append((recipe, what + ", no heading", data, values))
        cases.append((recipe, what + ", a heading", ["hk of layer 1, written by a script"] + data, values))
    # A byte-order mark before line 1 (Notepad's, Excel's) hides no line of values.
    for recipe, what, data, values in samples():
        if recipe in ("spaces", "commas", "decimal-commas"):
            cases.append((recipe, what + ", a byte-order mark, no heading", ["\ufeff" + data[0]] + data[1:], values))
            cases.append((recipe, what + ", a byte-order mark, a heading",
                          ["\ufeffhk of layer 1, written by a script"] + data, values))
    esri = ["ncols 23", "nrows 3", "xllcorner 0.0", "yllcorner 0.0", "cellsize 100", "NODATA_value -9999"]
    cases.append(("esri", "ESRI ASCII grid", esri + [" ".join(r) for r in rows(VALUES, 8)], [float(v) for v in VALUES]))
    for recipe, what, lines, values in cases:
        if recipe not in found:
            print(f"no recipe {recipe!r} in {readme}")
            failures += 1
            continue
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "in.ref"), "w", encoding="utf-8", newline="") as f:
                f.write("\n".join(lines) + "\n")
            done = subprocess.run(["sh", "-c", found[recipe]], cwd=work, capture_output=True, text=True)
            problem = None
            if done.returncode != 0:
                problem = f"the command failed: {done.stderr.strip()}"
            else:
                got = values_read(os.path.join(work, "mf6-valley-hk1.ref"))
                if got != values:
                    problem = f"{len(got)} values read, {len(values)} in the file: {got[:4]} ... for {values[:4]} ..."
                else:
                    check = subprocess.run([tool, "--check", "valley", "1"], cwd=work, capture_output=True, text=True)
                    summary = check.stdout.strip().splitlines()[-1] if check.stdout.strip() else ""
                    counted = re.search(r"check: 1 file, (\d+) values?,", summary)
                    if not counted or int(counted.group(1)) != len(values):
                        problem = f"the check reads otherwise: {summary!r}"
            if problem:
                failures += 1
                print(f"{recipe} on {what}: {problem}")
    print(f"{len(cases) - failures} of {len(cases)} files mended without a value lost")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
