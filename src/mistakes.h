#pragma once

#include "input/cell-props.h"
#include "input/inputs.h"
#include "inputs-read.h"
#include "platform/findings.h"

// What a run takes but is most likely a modeller's mistake, judged alike for
// a check, which warns of it, and for a strict run, which refuses it: of
// what the passes read (the wells, those of the tables that were read), each
// case told to mistakes (a check's warnings, a strict run's refusals) at the
// input, pass and line where it belongs in the run's order; the rows of lines
// that failed are passed over.
//
// The judgments, in the order they are made:
// - an array's heading line that reads entirely as numbers (line 1 of data,
//   most likely, that is dropped);
// - a table's first line that reads as a data row;
// - arrays whose number of values differs from layer 1's;
// - rows of an allocation table that repeat a cell and layer;
// - cells whose conductivities times factors add up to zero;
// - a use nearly "irrigation", a name with white space at its start or end,
//   names that differ from an earlier one only in upper and lower case, and
//   a name on two lines of one well table.
void judgeLikelyMistakes(const LikelyMistakes& mistakes, const Inputs& inputs, const InputsRead& read,
                         const WellTables& wells);
