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

# The tool's report goes to forward_run.err, which PEST++ brings back to the
# manager's directory when the run fails (basin.pst), and to standard error
# for the agent's log. The file is emptied first: after a good run it is
# empty, never an earlier run's report.
: > forward_run.err || exit 1
tool() {
  "$pm" "$@" 2>>forward_run.err && return
  status=$?
  cat forward_run.err >&2
  exit "$status"
}

# 1. The multipliers, refusing inputs that are most likely wrong.
tool --strict basin 3

# 2. The WEL files: the multipliers exactly as written, in their rows.
tool --fill wel_irr.wel.tpl basin_irr.wel utils-zoreziri-pumping_multipliers-irr.dat
tool --fill wel_semi.wel.tpl basin_semi.wel utils-zoreziri-pumping_multipliers-semi.dat

# 3. MODFLOW 6 reads an array without a heading line: a copy of each
#    conductivity array without its first line.
for layer in 1 2 3; do
  sed 1d "mf6-basin-hk$layer.ref" > "basin-k$layer.txt" || exit 1
done

# 4. The model.
"$mf6" || exit 1
