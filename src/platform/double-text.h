#pragma once

#include <string>

// The shortest text that reads back as the same double. Magnitudes from
// 0.000001 up to below 1e21 are plain decimal with at least one digit after
// the point ("250.0", "0.3", "-0.000001"); others use an exponent ("1e-8",
// "1.5e-7", "1e+21"). Zeros are "0.0" and "-0.0"; the other values "NaN",
// "Infinity" and "-Infinity".
std::string doubleText(double value);

// Appends the same text to out, for building output lines without a copy.
void appendDoubleText(std::string& out, double value);
