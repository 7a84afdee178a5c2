#include "input/cell-props.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "input/csv-table.h"
#include "platform/digits.h"
#include "platform/double.h"
#include "platform/file-read.h"
#include "platform/input-file.h"
#include "platform/memory.h"

namespace {

// Every column of the table given entries up to rows: empty texts and zeros
// for a row whose line was passed over, and for the fields after the one
// that failed in a check.
void padColumns(CellProps& table, std::size_t rows, IntegerColumns integers) {
  if (table.names.size() < rows) table.names.ends.resize(rows, table.names.bytes.size());
  for (std::vector<std::int64_t>* column : {&table.first, &table.second, &table.third}) {
    if (integers == IntegerColumns::kept && column->size() < rows) column->resize(rows, 0);
  }
  if (table.uses.size() < rows) table.uses.ends.resize(rows, table.uses.bytes.size());
  if (table.pumping.size() < rows) table.pumping.resize(rows, 0.0);
}

// The common shape of a well row, read in one pass: "name,int,int,int,use,
// pumping" with plain digits for the three integers and a pumping value of
// an optional sign and a number that starts with a digit or a point, ended
// by the line's end or a comma (later fields are ignored). Each value is the
// one the field readers give: the texts are the fields as they stand, and no
// number of this shape holds white space or anything else those readers
// take otherwise. False on anything else (a space, a sign before an integer,
// "0x", "Infinity", a 19th digit, a missing field): the field readers then
// take the row and fail or not as they always do.
struct PlainWell {
  std::string_view name, use;
  std::int64_t first, second, third;
  double pumping;
};

bool readPlainWell(std::string_view line, PlainWell& well) {
  const char* p = line.data();
  const char* const end = p + line.size();
  const auto text = [&](std::string_view& field) {
    const void* comma = std::memchr(p, ',', static_cast<std::size_t>(end - p));
    if (comma == nullptr) return false;
    field = std::string_view(p, static_cast<std::size_t>(static_cast<const char*>(comma) - p));
    p = static_cast<const char*>(comma) + 1;
    return true;
  };
  if (!text(well.name)) return false;
  for (std::int64_t* value : {&well.first, &well.second, &well.third}) {
    p = takePlainInteger(p, end, *value);
    if (p == nullptr || p == end || *p != ',') return false;
    ++p;
  }
  if (!text(well.use)) return false;
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  if (p == end || !((*p >= '0' && *p <= '9') || *p == '.')) return false;
  double magnitude;
  p = convertDecimalPrefix(p, end, magnitude);
  if (p == nullptr || (p != end && *p != ',')) return false;
  well.pumping = negative ? -magnitude : magnitude;
  return true;
}

// Whether the bytes are all ASCII and hold no CR and no NUL, eight at a
// time: the lines of the common shape that a line stream's onLines may take
// (a CR would end a line there, and a NUL is never text: the stream fails
// on it).
bool plainAsciiLine(std::string_view line) {
  std::size_t i = 0;
  for (; i + 8 <= line.size(); i += 8) {
    // Whether any byte is one of them is all that is asked: the filters tell it.
    const std::uint64_t word = wordAt(line.data() + i);
    if (highBytes(word) != 0 || bytesEqualToFilter(word, '\r') != 0 || zeroBytesFilter(word) != 0) return false;
  }
  for (; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0x80) != 0 || line[i] == '\r' || line[i] == '\0') return false;
  }
  return true;
}

// The wells of the common shape at the front of bytes, one a line, each
// ended by LF or CR LF, up to mostLines: put(firstRow + k, well) for the
// k-th taken.
template <class Put>
LinesTaken readPlainWells(std::string_view bytes, std::size_t mostLines, std::size_t firstRow, Put put) {
  LinesTaken taken;
  const char* const end = bytes.data() + bytes.size();
  for (const char* p = bytes.data(); taken.lines < mostLines;) {
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (lf == nullptr) break;
    const char* next = static_cast<const char*>(lf) + 1;
    std::string_view line(p, static_cast<std::size_t>(next - 1 - p));
    if (line.ends_with('\r')) line.remove_suffix(1);
    PlainWell well;
    if (line.size() > kLongestTableLine || !plainAsciiLine(line) || !readPlainWell(line, well)) break;
    put(firstRow + taken.lines, well);
    p = next;
    taken.bytes = static_cast<std::size_t>(p - bytes.data());
    ++taken.lines;
  }
  return taken;
}

// A well of the common shape as row `row` of the table, whose columns
// already hold it: the numbers at the row's place, the texts onto the end
// of names and uses (the table's own buffers, or those of the row's piece),
// each ending at the row's place.
void setWell(CellProps& table, std::size_t row, const PlainWell& well, std::string& names, std::string& uses,
             IntegerColumns integers) {
  names.append(well.name);
  table.names.ends[row] = names.size();
  if (integers == IntegerColumns::kept) {
    table.first[row] = well.first;
    table.second[row] = well.second;
    table.third[row] = well.third;
  }
  uses.append(well.use);
  table.uses.ends[row] = uses.size();
  table.pumping[row] = well.pumping;
}

// A well of the common shape as row `row` of a table read whole, after its
// last row: the rows before it padded first (a check passes over failing
// lines), all columns being padded together.
void appendWell(CellProps& table, std::size_t row, const PlainWell& well, IntegerColumns integers) {
  if (table.pumping.size() < row) padColumns(table, row, integers);
  growForOneMore(table.names.ends);
  table.names.push_back(well.name);
  if (integers == IntegerColumns::kept) {
    growForOneMore(table.first);
    table.first.push_back(well.first);
    growForOneMore(table.second);
    table.second.push_back(well.second);
    growForOneMore(table.third);
    table.third.push_back(well.third);
  }
  growForOneMore(table.uses.ends);
  table.uses.push_back(well.use);
  growForOneMore(table.pumping);
  table.pumping.push_back(well.pumping);
}

// The conversions of one data line, in field order, into row of the table,
// as setWell puts them. A field not converted keeps what the row held: zero,
// or the end of the text before it.
void convertRow(CsvLine& line, CellProps& table, std::size_t row, std::string& names, std::string& uses,
                IntegerColumns integers) {
  if (PlainWell well; readPlainWell(line.text, well)) return setWell(table, row, well, names, uses, integers);
  names.append(takeField(line, "well name"));
  table.names.ends[row] = names.size();
  const char* const roles[] = {"first integer", "second integer", "third integer"};
  std::vector<std::int64_t>* const columns[] = {&table.first, &table.second, &table.third};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::int64_t value = takeInteger(line, roles[i]);
    if (integers == IntegerColumns::kept) (*columns[i])[row] = value;
  }
  uses.append(takeField(line, "well use"));
  table.uses.ends[row] = uses.size();
  table.pumping[row] = takeDouble(line, "pumping value");
}

// The texts of one piece of a table read in pieces: their ends, from the
// piece's start, are in the table's columns (0 where a text was never
// taken), until the pieces are joined. Each piece's texts lie on cache lines
// of their own: the pieces are read side by side, and texts that grow next
// to each other would pass their shared line from core to core with every
// name.
struct alignas(64) PieceTexts {
  std::string names, uses;
};

// The pieces' texts joined in file order, each end moved along by the
// texts before its piece; an entry whose text was never taken (0, or less
// than the one before it) is empty.
void joinPieceTexts(TextColumn& column, std::vector<PieceTexts>& pieces, std::string PieceTexts::*texts,
                    const std::vector<std::size_t>& firstRows) {
  std::size_t bytes = 0;
  for (const PieceTexts& piece : pieces) bytes += (piece.*texts).size();
  column.bytes.reserve(bytes);
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    const std::size_t base = column.bytes.size();
    const std::size_t end = p + 1 < pieces.size() ? firstRows[p + 1] : column.ends.size();
    std::size_t last = 0;
    for (std::size_t row = firstRows[p]; row < end; ++row) {
      last = std::max(last, column.ends[row]);
      column.ends[row] = base + last;
    }
    column.bytes.append(pieces[p].*texts);
    std::string().swap(pieces[p].*texts);
  }
}

void reserveRows(CellProps& table, std::size_t rows, const std::string& path, IntegerColumns integers) {
  reserveForReading(table.names.ends, rows, path);
  if (integers == IntegerColumns::kept) {
    reserveForReading(table.first, rows, path);
    reserveForReading(table.second, rows, path);
    reserveForReading(table.third, rows, path);
  }
  reserveForReading(table.uses.ends, rows, path);
  reserveForReading(table.pumping, rows, path);
}

}  // namespace

CellProps readCellProps(const std::string& path, LineReport* report, IntegerColumns integers) {
  const InputFile file = openInput(path);
  CellProps table;
  const auto heading = [](CsvLine& line) {
    CellProps scratch;
    padColumns(scratch, 1, IntegerColumns::kept);
    convertRow(line, scratch, 0, scratch.names.bytes, scratch.uses.bytes, IntegerColumns::kept);
  };
  // A row is converted at the end of the table, the rows before it and the
  // row itself padded first (a check passes over a long line, and keeps the
  // fields before a failing one).
  const auto convertOnto = [&path, integers](CellProps& rows, CsvLine& line, std::size_t row) {
    try {
      padColumns(rows, row + 1, integers);
      convertRow(line, rows, row, rows.names.bytes, rows.uses.bytes, integers);
    } catch (const std::bad_alloc&) {
      throw outOfMemoryWhileReading(path);
    }
  };
  std::vector<std::size_t> firstRows;  // of each piece, read in pieces
  std::vector<PieceTexts> texts;       // each piece's own
  std::size_t rows = 0;                // read as a stream: the rows so far
  const auto layOut = [&](const auto& layout) {
    if constexpr (kStreamedRows<std::decay_t<decltype(layout)>>) {
      // Reserved for rows of 24 bytes or more, as nearly every well line is
      // ("w_c1l1_,1,1,1,irrigation,-1" and a line end is 29): pages of the
      // reserve never written cost no memory, and the copies of growing are
      // spared; a table of shorter lines grows beyond it. Under a limit on
      // address space or data no more than a large table needs is reserved
      // (mostToReserve).
      constexpr std::uint64_t kMostReservedUnderLimits = std::uint64_t{1} << 20;
      static_assert(sizeof(table.pumping[0]) == sizeof(table.names.ends[0]) &&
                    sizeof(table.first[0]) == sizeof(table.names.ends[0]));
      reserveForFile(file.size, 24, sizeof(table.pumping[0]), kMostReservedUnderLimits,
                     [&](std::size_t rows) { reserveRows(table, rows, path, integers); });
    } else {
      firstRows = layout.firstRows;
      texts.resize(layout.firstRows.size());
      padColumns(table, layout.rows, integers);
    }
  };
  const TableReading reading = readTableLines(
      file, report, heading, layOut,
      [&](CsvLine& line, std::size_t row, auto place) {
        if constexpr (kStreamedRows<decltype(place)>) {
          rows = row + 1;
          convertOnto(table, line, row);
        } else {
          convertRow(line, table, row, texts[place.piece].names, texts[place.piece].uses, integers);
        }
      },
      [&](std::string_view bytes, std::size_t mostLines, std::size_t row, auto place) {
        if constexpr (kStreamedRows<decltype(place)>) {
          const LinesTaken taken = readPlainWells(
              bytes, mostLines, row, [&](std::size_t at, const PlainWell& well) { appendWell(table, at, well, integers); });
          rows = std::max(rows, row + taken.lines);
          return taken;
        } else {
          return readPlainWells(bytes, mostLines, row, [&](std::size_t at, const PlainWell& well) {
            setWell(table, at, well, texts[place.piece].names, texts[place.piece].uses, integers);
          });
        }
      });
  if (reading == TableReading::streamed) {
    padColumns(table, rows, integers);
    return table;
  }
  try {
    joinPieceTexts(table.names, texts, &PieceTexts::names, firstRows);
    joinPieceTexts(table.uses, texts, &PieceTexts::uses, firstRows);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryWhileReading(path);
  }
  return table;
}
