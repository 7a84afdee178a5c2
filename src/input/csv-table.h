#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file-read.h"

// Every line of a table file as its comma-separated fields, row 0 being the
// heading line.
using CsvRows = std::vector<std::vector<std::string>>;

// "input-quenrith-<set>-<model>.csv"; the model name goes in unchanged.
std::string tableFileName(std::string_view set, std::string_view model);

// Fields are split at every comma: no quoting, no trimming, empty fields kept.
CsvRows readCsvToLists(const std::string& path);

// One data line being converted field by field, left to right. The typed
// readers take fields from it in order; each take either yields the field or
// throws a failure naming the file, the line, the field and its role.
struct CsvLine {
  const std::string* path;
  std::size_t number;     // line number as an editor shows it
  std::string_view text;  // the whole line, for counting its fields
  std::string_view rest;  // what follows the last field taken
  std::size_t taken;      // fields taken so far
  bool exhausted;         // the last field of the line has been taken
};

inline CsvLine csvLine(const std::string& path, std::size_t number, std::string_view text) {
  return {&path, number, text, text, 0, false};
}

std::string_view takeField(CsvLine& line, const char* role);
std::int64_t takeInteger(CsvLine& line, const char* role);
double takeDouble(CsvLine& line, const char* role);

// The frame shared by the typed readers: skips the heading line, which is
// never interpreted, and hands every later line to convertRow in file order.
template <class ConvertRow>
void forEachDataLine(const std::string& path, std::string_view text, ConvertRow convertRow) {
  LineCursor cursor = lineCursor(text);
  std::string_view line;
  if (!nextLine(cursor, line)) return;
  std::size_t number = 1;
  while (nextLine(cursor, line)) {
    CsvLine fields = csvLine(path, ++number, line);
    convertRow(fields);
  }
}

// The same frame over a file read a piece at a time (streamTextLines): the
// whole text is never held, and the failures are those of readTextFile
// followed by forEachDataLine.
template <class ConvertRow>
void forEachFileDataLine(const std::string& path, ConvertRow convertRow) {
  std::size_t number = 0;
  streamTextLines(path, [&](std::string_view line) {
    if (++number == 1) return;
    CsvLine fields = csvLine(path, number, line);
    convertRow(fields);
  });
}
