#!/usr/bin/env python3
"""Random models through the built tool, checked against a slow model of the job.

Each seed writes a small model directory with the features that modellers'
files have (right-aligned arrays in exponent form, gaps of two and three
spaces, indentation, CR LF and lone CR line ends, a byte-order mark, numbers
written with leading zeros or spaces, repeated and spread allocation rows,
zero factors, non-ASCII well names, use texts that differ in case or space,
tiny, huge, negative and zero pumping values), runs the tool on it and
compares both output files byte for byte with what this script works out on
its own: shares from running cell totals, the multiplier rounded to eight
places with halves away from zero, and the shortest text of a double. Half
of the seeds put faults into the files (a missing file, a byte that is no
UTF-8, a bad number, a cell beyond its array, a well without its share key);
then the run must fail with the report of the fault that a run one step at a
time meets first, and leave the old output files as they were.

usage: differential-run.py TOOL [SEEDS]
"""

import decimal
import math
import os
import random
import subprocess
import sys
import tempfile

OUTPUTS = ("utils-zoreziri-pumping_multipliers-irr.dat", "utils-zoreziri-pumping_multipliers-semi.dat")


def double_text(x):
    """Shortest text that reads back as x: plain for 1e-6 <= |x| < 1e21, else exponent form."""
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "Infinity" if x > 0 else "-Infinity"
    if x == 0:
        return "-0.0" if math.copysign(1.0, x) < 0 else "0.0"
    sign = "-" if x < 0 else ""
    # repr gives the shortest digits that read back; only their layout differs.
    d = decimal.Decimal(repr(abs(x))).normalize()
    _, digits, exponent = d.as_tuple()
    digits = "".join(map(str, digits))
    point = len(digits) + exponent  # digits[:point] is the whole part
    if 1e-6 <= abs(x) < 1e21:
        if point <= 0:
            return sign + "0." + "0" * -point + digits
        if point >= len(digits):
            return sign + digits + "0" * (point - len(digits)) + ".0"
        return sign + digits[:point] + "." + digits[point:]
    mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    power = point - 1
    return f"{sign}{mantissa}e{'+' if power >= 0 else '-'}{abs(power)}"


def multiplier_text(pumping, share):
    m = 0.0 + pumping * share
    scaled = m * 100000000.0
    if math.isfinite(scaled) and scaled != math.trunc(scaled):
        whole = float(math.trunc(scaled))
        if abs(scaled - whole) >= 0.5:
            whole += math.copysign(1.0, scaled)
        rounded = math.copysign(whole, scaled) if whole == 0 else whole
    else:
        rounded = scaled
    return double_text(rounded / 100000000.0)


def share_map(rows, hk):
    """rows: (cell, factor, layer) in file order; the map from key to share."""
    weighted = [hk[layer - 1][cell - 1] * factor for cell, factor, layer in rows]
    totals = {}
    for (cell, _, _), w in zip(rows, weighted):
        totals[cell] = totals.get(cell, 0.0) + w
    shares = {}
    for (cell, _, layer), w in zip(rows, weighted):
        total = totals[cell]
        if total == 0:
            shares[f"c{cell}l{layer}"] = math.nan if w == 0 or math.isnan(w) else math.copysign(math.inf, w) * math.copysign(1.0, total)
        else:
            shares[f"c{cell}l{layer}"] = w / total
    return shares


def number_text(rng, x):
    """A text of x as it may stand in a modeller's file, and the double it reads as."""
    form = rng.randrange(6)
    if form == 0:
        text = f"{x:.6E}"
    elif form == 1:
        text = repr(x)
    elif form == 2:
        text = f"{x:g}"
    elif form == 3:
        text = f"{x:.3f}"
    elif form == 4:
        text = f"{x:.12e}".replace("e", "E")
    else:
        text = f"{x:.17g}"
    if "e" not in text and "E" not in text and "." not in text and rng.random() < 0.5:
        text = "00" + text if not text.startswith("-") else text
    return text, float(text)


def line_ends(rng, lines):
    end = rng.choice(["\n", "\r\n", "\r"])
    text = end.join(lines)
    if rng.random() < 0.7:
        text += end
    if rng.random() < 0.2:
        text = "\ufeff" + text
    return text


def write(directory, name, text):
    with open(os.path.join(directory, name), "w", encoding="utf-8", errors="surrogateescape", newline="") as f:
        f.write(text)


class Table:
    """One input file as lines, and its place in the run: files of a lower stage are read first."""

    def __init__(self, name, kind, stage, lines):
        self.name, self.kind, self.stage, self.lines = name, kind, stage, lines


def make_model(rng, model, big):
    """The model's files as line lists, and the two output files the run must
    write. A big model has files of several hundred kilobytes and thousands of
    wells, more than the tool takes in one piece or one run of work."""
    layers = rng.randint(1, 4)
    cells = rng.randint(30000, 40000) if big else rng.randint(1, 60)
    hk, files = [], []
    for layer in range(1, layers + 1):
        values, lines = [], [rng.choice(["INTERNAL  1.0  (10E15.6)  -1", "", "heading, with é and  gaps"])]
        while len(values) < cells:
            count = min(rng.randint(1, 10), cells - len(values))
            pieces = []
            for _ in range(count):
                x = rng.choice([rng.uniform(0.0, 50.0), 10 ** rng.uniform(-9, 4), -rng.uniform(0, 3), 1.0])
                if rng.random() < 0.03:
                    x = 0.0
                text, value = number_text(rng, x)
                values.append(value)
                pieces.append(text)
            gaps = [rng.choice(["  ", "   "]) for _ in pieces[1:]]
            line = pieces[0] + "".join(g + p for g, p in zip(gaps, pieces[1:]))
            lines.append(rng.choice(["", "  ", "\t", " \u3000"]) + line + rng.choice(["", " ", "\t"]))
        hk.append(values)
        files.append(Table(f"mf6-{model}-hk{layer}.ref", "hk", layer, lines))

    maps = {}
    for set_name in ("rep_well_irr", "rep_well_dom"):
        rows, lines = [], [rng.choice(["cell,factor,layer", "", "anything; at all"])]
        for _ in range(rng.randint(20000, 30000) if big else rng.randint(0, 40)):
            cell, layer = rng.randint(1, cells), rng.randint(1, layers)
            factor_text, factor = number_text(rng, rng.choice([1.0, 0.5, rng.uniform(0, 2), rng.uniform(0, 2), 0.0 if rng.random() < 0.3 else 1.0]))
            cell_text = rng.choice([str(cell), "0" + str(cell), f" {cell} ", f"+{cell}"])
            layer_text = rng.choice([str(layer), f"{layer}\u00a0"])
            rows.append((cell, factor, layer))
            lines.append(f"{cell_text},{factor_text},{layer_text}")
        files.append(Table(f"input-quenrith-{set_name}-{model}.csv", "allocation", layers + len(maps) + 1, lines))
        maps[set_name] = share_map(rows, hk)

    keys = {name: sorted(shares) for name, shares in maps.items()}
    expected = {}
    for set_name, output in zip(("irr", "semi"), OUTPUTS):
        out, lines = ["single point\n"], ["name,a,b,c,use,pumping"]
        for _ in range(rng.randint(9000, 17000) if big else rng.randint(0, 25)):
            use = rng.choice(["irrigation", "irrigation", "domestic", "Irrigation", "irrigation ", " stock"])
            shares = maps["rep_well_irr" if use == "irrigation" else "rep_well_dom"]
            if not shares:
                continue
            key = rng.choice(keys["rep_well_irr" if use == "irrigation" else "rep_well_dom"])
            name = rng.choice(["w_", "wé_", "", "Well-"]) + key + rng.choice(["_", "x", "é", "\u4e95"])
            pumping_text, pumping = number_text(rng, rng.choice([
                -rng.uniform(0, 5000), rng.uniform(0, 5000), 0.0, -1.0, 10 ** rng.uniform(-14, 24)]))
            if rng.random() < 0.05:
                pumping_text, pumping = "-0.0", -0.0
            lines.append(f"{name},{rng.randint(-5, 5)},{rng.randint(0, 9)},007,{use},{pumping_text}")
            out.append(f"{name} {multiplier_text(pumping, shares[key])} 1.0 0.0\n")
        # The well tables are read one after the other, then the lines of
        # both are built: a missing share key comes two stages later.
        files.append(Table(f"input-quenrith-{set_name}-{model}.csv", "wells", layers + 3 + len(expected), lines))
        expected[output] = "".join(out).encode()
    return layers, cells, files, expected


def inject_faults(rng, files, cells):
    """Puts one to four faults into the files; gives the text the run's report
    must hold, that of the fault a run one step at a time meets first."""
    faults, bad_bytes = [], []  # faults: (rank, report, table)
    for _ in range(rng.randint(1, 4)):
        table = rng.choice(files)
        kind = rng.choice(["missing", "utf-8", "number", "number", "position", "key"])
        if kind == "missing":
            table.lines = None
            faults.append(((table.stage, -1, 0), f"Cannot open file: {table.name}", None))
            continue
        if table.lines is None:
            continue
        if kind == "utf-8":
            line = rng.randint(1, len(table.lines))
            bad_bytes.append((table, line))
            faults.append(((table.stage, 0, line), f"{table.name}:{line}: Failed to decode data using encoding 'utf-8'", table))
            continue
        if len(table.lines) < 2:
            continue
        line = rng.randint(2, len(table.lines))
        fields = table.lines[line - 1].split(",")
        if table.kind == "hk":
            table.lines[line - 1] += "  1.0 2.0"
            # The last piece, which keeps the space of a three-space gap.
            pieces = table.lines[line - 1].strip().split("  ")
            hint = "numbers separated by one space; values are separated by two or three spaces"
            faults.append(((table.stage, 1, line),
                           f'{table.name}:{line}: value {len(pieces)}: Invalid double: "{pieces[-1]}": {hint}\n', table))
        elif table.kind == "allocation" and kind == "position":
            fields[0] = str(cells + 7)
            faults.append(((table.stage, 2, line), f"{table.name}:{line}: cell number {cells + 7}: Index out of range", table))
        elif table.kind == "allocation":
            fields[1] = "1.5.2"
            faults.append(((table.stage, 1, line), f'{table.name}:{line}: field 2 (allocation factor): Invalid double: "1.5.2"', table))
        elif kind == "key":
            fields[0] = "w_c999999l1_"
            faults.append(((table.stage + 2, 0, line), f'{table.name}:{line}: well "w_c999999l1_": share key "c999999l1" is not in the', table))
        else:
            fields[5] = "12.5x"
            faults.append(((table.stage, 1, line), f'{table.name}:{line}: field 6 (pumping value): Invalid double: "12.5x"', table))
        if table.kind != "hk":
            table.lines[line - 1] = ",".join(fields)
    for table, line in bad_bytes:
        if table.lines is not None:
            table.lines[line - 1] += "\udcff"  # written as the byte 0xFF
    # A file that was left out afterwards holds none of the faults put into it.
    faults = [f for f in faults if f[2] is None or f[2].lines is not None]
    return min(faults, key=lambda f: f[0])[1] if faults else None


def main():
    tool = os.path.abspath(sys.argv[1])
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    problems = faulty = 0
    for seed in range(seeds):
        rng = random.Random(seed)
        model = rng.choice(["valley", "Régional model", "m"])
        layers, cells, files, expected = make_model(rng, model, big=seed % 50 == 49)
        report = inject_faults(rng, files, cells) if rng.random() < 0.5 else None
        faulty += report is not None
        with tempfile.TemporaryDirectory() as directory:
            for table in files:
                if table.lines is not None:
                    write(directory, table.name, line_ends(rng, table.lines))
            old = {name: f"old {name}\n".encode() for name in OUTPUTS}
            for name, content in old.items():
                with open(os.path.join(directory, name), "wb") as f:
                    f.write(content)
            run = subprocess.run([tool, model, str(layers)], cwd=directory, capture_output=True)
            written = {}
            for name in OUTPUTS:
                with open(os.path.join(directory, name), "rb") as f:
                    written[name] = f.read()
        stderr = run.stderr.decode(errors="replace")
        want = old if report else expected
        wrong = [n for n in OUTPUTS if written[n] != want[n]]
        if report:
            right = run.returncode == 1 and stderr.startswith("pumping-multipliers: error: " + report) and not run.stdout
        else:
            right = run.returncode == 0 and not run.stdout and not run.stderr
        if not right or wrong:
            problems += 1
            print(f"seed {seed}: status {run.returncode}, stderr {stderr!r}" + (f", want {report!r}" if report else ""))
            for name in wrong:
                got, exp = written[name].decode(errors="replace").splitlines(), want[name].decode().splitlines()
                diff = next((i for i, (a, b) in enumerate(zip(got, exp)) if a != b), min(len(got), len(exp)))
                print(f"  {name}: line {diff + 1}: got {got[diff:diff + 1]}, want {exp[diff:diff + 1]}")
    print(f"{seeds} random models ({faulty} with faults), {problems} wrong")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
