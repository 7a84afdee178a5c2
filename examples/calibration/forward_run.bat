@echo off
rem One model run of the basin calibration, as PEST++ starts it on an agent
rem in this directory once it has written the tool's inputs from their
rem templates. Each step must succeed: the first that fails ends the run
rem with a non-zero status, so that PEST++ counts it as failed.
rem
rem PUMPING_MULTIPLIERS and MF6 name the programs when they are not on PATH.
setlocal
cd /d "%~dp0" || exit /b 1
if not defined PUMPING_MULTIPLIERS set PUMPING_MULTIPLIERS=pumping-multipliers.exe
if not defined MF6 set MF6=mf6.exe

rem Heads of an earlier run must never be read as this run's.
if exist basin.head.csv del basin.head.csv
if exist basin.head.csv exit /b 1

rem The tool's report goes to forward_run.err, which PEST++ brings back to
rem the manager's directory when the run fails (basin.pst), and to standard
rem error for the agent's log. The file is emptied first: after a good run it
rem is empty, never an earlier run's report.
type nul > forward_run.err || exit /b 1

rem 1. The multipliers, refusing inputs that are most likely wrong.
"%PUMPING_MULTIPLIERS%" --strict basin 3 2>>forward_run.err || goto tool_failed

rem 2. The WEL files: the multipliers exactly as written, in their rows.
"%PUMPING_MULTIPLIERS%" --fill wel_irr.wel.tpl basin_irr.wel utils-zoreziri-pumping_multipliers-irr.dat 2>>forward_run.err || goto tool_failed
"%PUMPING_MULTIPLIERS%" --fill wel_semi.wel.tpl basin_semi.wel utils-zoreziri-pumping_multipliers-semi.dat 2>>forward_run.err || goto tool_failed

rem 3. MODFLOW 6 reads an array without a heading line: a copy of each
rem    conductivity array without its first line.
for %%L in (1 2 3) do (
  more +1 mf6-basin-hk%%L.ref > basin-k%%L.txt || exit /b 1
)

rem 4. The model.
"%MF6%" || exit /b 1
exit /b 0

rem goto leaves the tool's exit status in errorlevel.
:tool_failed
set status=%errorlevel%
type forward_run.err 1>&2
exit /b %status%
