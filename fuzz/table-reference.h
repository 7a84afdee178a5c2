#pragma once

// What a typed table reader must give for a file, worked out the slow way:
// the rows of readCsvToLists (which splits every line at every comma), each
// field converted in reading order. Either the columns or the failure message.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "fuzz-support.h"
#include "input/csv-table.h"
#include "platform/double.h"
#include "platform/error.h"
#include "platform/integer.h"
#include "platform/text.h"

namespace reference {

enum class FieldKind { text, integer, real };

struct FieldSpec {
  FieldKind kind;
  const char* role;
};

// One column per described field: texts, integers or doubles, as variants per cell.
using Cell = std::variant<std::string, std::int64_t, double>;
using Columns = std::vector<std::vector<Cell>>;

inline std::variant<Columns, std::string> readTable(const std::string& path, const std::vector<FieldSpec>& specs) {
  CsvRows rows;
  try {
    rows = readCsvToLists(path);
  } catch (const Error& failure) {
    return std::string(failure.what());
  }
  Columns columns(specs.size());
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const std::vector<std::string>& row = rows[r];
    const std::string where = path + ":" + std::to_string(r + 1) + ": ";
    // The hints: a blank line, and semicolons in the line (a missing field)
    // or in the field that fails.
    std::string line;
    for (std::size_t f = 0; f < row.size(); ++f) line += (f > 0 ? "," : "") + row[f];
    const auto hint = [&](const std::string& failing) {
      if (::trim(line).empty()) return std::string(": the line is blank; a table has no blank lines");
      if (failing.find(';') != std::string::npos) return std::string(": the line holds ';': fields are separated by commas");
      return std::string();
    };
    for (std::size_t f = 0; f < specs.size(); ++f) {
      const std::string fieldWhere = where + "field " + std::to_string(f + 1) + " (" + specs[f].role + "): ";
      if (f >= row.size()) {
        return where + "line has " + std::to_string(row.size()) + " fields; field " + std::to_string(f + 1) + " (" +
               specs[f].role + ") is missing" + hint(line);
      }
      const std::string& field = row[f];
      switch (specs[f].kind) {
        case FieldKind::text:
          columns[f].emplace_back(field);
          break;
        case FieldKind::integer: {
          const IntegerResult result = toInteger(field);
          if (result.status != IntegerStatus::ok) {
            return fieldWhere + integerMessage(result.status) + ": " + ::quoted(std::string_view(field)) + hint(field);
          }
          columns[f].emplace_back(result.value);
          break;
        }
        case FieldKind::real: {
          double value;
          if (!toDouble(field, value)) return fieldWhere + kInvalidDouble + ": " + ::quoted(std::string_view(field)) + hint(field);
          columns[f].emplace_back(value);
          break;
        }
      }
    }
  }
  return columns;
}

}  // namespace reference

// A reader that failed must fail as the reference does, with the same message.
inline void checkSameFailure(const std::variant<reference::Columns, std::string>& expected, const Error& failure) {
  check(std::holds_alternative<std::string>(expected), std::string("failed, the reference reads it: ") + failure.what());
  check(std::get<std::string>(expected) == failure.what(),
        std::string("failure \"") + failure.what() + "\", reference \"" + std::get<std::string>(expected) + "\"");
}

// A reader that succeeded: the reference must have read the file too.
inline const reference::Columns& readColumns(const std::variant<reference::Columns, std::string>& expected) {
  if (!std::holds_alternative<reference::Columns>(expected)) finding("read, the reference fails: " + std::get<std::string>(expected));
  return std::get<reference::Columns>(expected);
}
