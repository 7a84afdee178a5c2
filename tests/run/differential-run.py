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
places with halves away from zero, and the shortest text of a double. Some
seeds put a well with a missing share key into the semi table; then the run
must fail and leave the old output files as they were.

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
    with open(os.path.join(directory, name), "w", encoding="utf-8", newline="") as f:
        f.write(text)


def make_model(rng, directory, model, failing):
    layers = rng.randint(1, 4)
    cells = rng.randint(1, 60)
    hk = []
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
        write(directory, f"mf6-{model}-hk{layer}.ref", line_ends(rng, lines))

    maps = {}
    for set_name in ("rep_well_irr", "rep_well_dom"):
        rows, lines = [], [rng.choice(["cell,factor,layer", "", "anything; at all"])]
        for _ in range(rng.randint(0, 40)):
            cell, layer = rng.randint(1, cells), rng.randint(1, layers)
            factor_text, factor = number_text(rng, rng.choice([1.0, 0.5, rng.uniform(0, 2), rng.uniform(0, 2), 0.0 if rng.random() < 0.3 else 1.0]))
            cell_text = rng.choice([str(cell), "0" + str(cell), f" {cell} ", f"+{cell}"])
            layer_text = rng.choice([str(layer), f"{layer}\u00a0"])
            rows.append((cell, factor, layer))
            lines.append(f"{cell_text},{factor_text},{layer_text}")
        write(directory, f"input-quenrith-{set_name}-{model}.csv", line_ends(rng, lines))
        maps[set_name] = share_map(rows, hk)

    expected = {}
    for set_name, output in zip(("irr", "semi"), OUTPUTS):
        out, lines = ["single point\n"], ["name,a,b,c,use,pumping"]
        for _ in range(rng.randint(0, 25)):
            use = rng.choice(["irrigation", "irrigation", "domestic", "Irrigation", "irrigation ", " stock"])
            shares = maps["rep_well_irr" if use == "irrigation" else "rep_well_dom"]
            if not shares:
                continue
            key = rng.choice(sorted(shares))
            name = rng.choice(["w_", "wé_", "", "Well-"]) + key + rng.choice(["_", "x", "é", "\u4e95"])
            pumping_text, pumping = number_text(rng, rng.choice([
                -rng.uniform(0, 5000), rng.uniform(0, 5000), 0.0, -1.0, 10 ** rng.uniform(-14, 24)]))
            if rng.random() < 0.05:
                pumping_text, pumping = "-0.0", -0.0
            lines.append(f"{name},{rng.randint(-5, 5)},{rng.randint(0, 9)},007,{use},{pumping_text}")
            out.append(f"{name} {multiplier_text(pumping, shares[key])} 1.0 0.0\n")
        if failing and set_name == "semi":
            lines.append("w_c999999l1_,1,1,1,domestic,1.0")
        write(directory, f"input-quenrith-{set_name}-{model}.csv", line_ends(rng, lines))
        expected[output] = "".join(out).encode()
    return layers, expected


def main():
    tool = os.path.abspath(sys.argv[1])
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    problems = 0
    for seed in range(seeds):
        rng = random.Random(seed)
        failing = rng.random() < 0.1
        with tempfile.TemporaryDirectory() as directory:
            model = rng.choice(["valley", "Régional model", "m"])
            layers, expected = make_model(rng, directory, model, failing)
            old = {name: f"old {name}\n".encode() for name in OUTPUTS}
            for name, content in old.items():
                with open(os.path.join(directory, name), "wb") as f:
                    f.write(content)
            run = subprocess.run([tool, model, str(layers)], cwd=directory, capture_output=True)
            written = {}
            for name in OUTPUTS:
                with open(os.path.join(directory, name), "rb") as f:
                    written[name] = f.read()
            want = old if failing else expected
            status = 1 if failing else 0
            wrong = [n for n in OUTPUTS if written[n] != want[n]]
            if run.returncode != status or wrong or (not failing and (run.stdout or run.stderr)):
                problems += 1
                print(f"seed {seed}: status {run.returncode} (want {status}), stderr {run.stderr.decode(errors='replace')!r}")
                for name in wrong:
                    got, exp = written[name].decode(errors="replace").splitlines(), want[name].decode().splitlines()
                    diff = next((i for i, (a, b) in enumerate(zip(got, exp)) if a != b), min(len(got), len(exp)))
                    print(f"  {name}: line {diff + 1}: got {got[diff:diff + 1]}, want {exp[diff:diff + 1]}")
    print(f"{seeds} random models, {problems} differ")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
