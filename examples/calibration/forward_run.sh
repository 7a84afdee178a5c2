#!/bin/sh
# One model run of the basin calibration, as PEST++ starts it on an agent in
# this directory once it has written the tool's inputs from their templates
# (mf6-basin-hk*.ref, input-quenrith-irr-basin.csv). Each step must succeed:
# the first that fails ends the run with a non-zero status, so that PEST++
# counts it as failed instead of reading the heads of a model that ran on
# what an earlier run left behind.
#
# PUMPING_MULTIPLIERS and MF6 name the programs when they are not on PATH.
cd "$(dirname "$0")" || exit 1
pm=${PUMPING_MULTIPLIERS:-pumping-multipliers}
mf6=${MF6:-mf6}

# Heads of an earlier run must never be read as this run's.
rm -f basin.head.csv || exit 1

# 1. The multipliers, refusing inputs that are most likely wrong.
"$pm" --strict basin 3 || exit 1

# 2. The WEL files: the multipliers exactly as written, in their rows.
"$pm" --fill wel_irr.wel.tpl basin_irr.wel utils-zoreziri-pumping_multipliers-irr.dat || exit 1
"$pm" --fill wel_semi.wel.tpl basin_semi.wel utils-zoreziri-pumping_multipliers-semi.dat || exit 1

# 3. MODFLOW 6 reads an array without a heading line: a copy of each
#    conductivity array without its first line.
for layer in 1 2 3; do
  sed 1d "mf6-basin-hk$layer.ref" > "basin-k$layer.txt" || exit 1
done

# 4. The model.
"$mf6" || exit 1
