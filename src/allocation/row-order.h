#pragma once

#include <vector>

#include "input/layer-props.h"

// Sorts rows by cell, then layer, then position: each cell's rows become one
// run, in which the rows of a layer follow one another in file order.
void sortRowsByCell(std::vector<AllocationRow>& rows);
