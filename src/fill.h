#pragma once

#include <string>
#include <vector>

inline constexpr const char* kFillUsage = "usage: pumping-multipliers --fill TEMPLATE OUTPUT [PARFILE...]";

// The parameter value files --fill takes when none are named: the two this
// tool writes, in the working directory.
std::vector<std::string> defaultParameterFiles();

// The text of the PEST template file at templatePath filled in with the
// values of the parameter value files: its first line, "ptf C", names the
// marker C (no letter, digit or space); each later line is copied as it is
// (its line end included) but for its fields, each from a marker to the next
// on its line, holding a parameter name padded with spaces. A field is
// replaced by the parameter's value exactly as the parameter value file
// writes it, right-justified in the field's width (markers included), so
// nothing is rounded twice. Names are matched without regard to the case of
// A-Z, as PEST matches them. Fails, naming the file, the line and the text,
// on a template whose first line is no "ptf" line, a field without its
// closing marker or without a name, an unknown name, a value wider than its
// field, and on a field whose name the parameter value files give twice with
// different texts (two wells of one name, or names that differ only in case),
// naming both; a name given twice that no field holds is no failure. A line
// ends at a line feed, a carriage return and a line feed, or a carriage
// return alone.
// The files are read a piece at a time and only the names, the values and
// the filled text are kept: a first line longer than kLongestPestHeading
// (input/parameter-values.h) fails at once, without the file being read on,
// as do a parameter value file's line longer than kLongestParameterLine and
// the first byte that is no UTF-8, so that an input that never ends fails.
std::string filledTemplate(const std::string& templatePath, const std::vector<std::string>& parameterFiles);

// Writes the filled template to output, replacing it as a run replaces its
// outputs: whole, or, on any failure, not at all. An output that is the
// template or a parameter value file (the same file, by any name or link)
// fails before anything is read.
void fillTemplate(const std::string& templatePath, const std::string& output,
                  const std::vector<std::string>& parameterFiles);
