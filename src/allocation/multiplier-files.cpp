#include "allocation/multiplier-files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "allocation/share-key.h"
#include "input/inputs.h"
#include "platform/digits.h"
#include "platform/double-text.h"
#include "platform/error.h"
#include "platform/file-write.h"
#include "platform/memory.h"
#include "platform/parallel.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "platform/word-bytes.h"

namespace {

// The multiplier in hundred-millionths, rounded to a whole number of them:
// pumping times share.
double scaledMultiplier(double pumping, double share) {
  // Adding the product to 0.0 turns a negative zero product into 0.0; a
  // rounded value that is negative zero (from a tiny negative product) stays.
  const double multiplier = 0.0 + pumping * share;
  return std::round(multiplier * 100000000.0);
}

// The multiplier as written: pumping times share, rounded to eight decimals.
double roundedMultiplier(double scaled) { return scaled / 100000000.0; }

// The text of the multiplier n / 10^8, for its whole number n of
// hundred-millionths (scaled), written from n's own digits where
// 100 <= |n| < 2^52: the point eight places from n's end, the fraction's
// trailing zeros dropped but one. That is the text appendDoubleText gives
// the rounded value: it is at least 10^-6 (so written with a point), and its
// spacing of doubles is below 10^-8 (it is under 2^52 / 10^8), so no other
// number of at most eight decimals reads back as it and none of fewer
// digits does either; the shortest digits that do are n's. False for any
// other n, which appendDoubleText then takes; a library's shortest-digits
// search costs several times these divisions by ten.
bool appendScaledText(std::string& out, double scaled) {
  const double magnitude = std::fabs(scaled);
  if (!(magnitude >= 100.0 && magnitude < 4503599627370496.0)) return false;
  auto n = static_cast<std::uint64_t>(magnitude);
  char reversed[20];
  std::size_t length = 0;
  for (; n != 0; n /= 10) reversed[length++] = static_cast<char>('0' + n % 10);
  std::size_t fractionEnd = 0;  // the lowest digit kept, counted from the end
  while (fractionEnd < 7 && reversed[fractionEnd] == '0') ++fractionEnd;
  // Written into a buffer of its own and appended at once: a sign, at most
  // eight whole digits (n < 2^52 < 10^16), a point and eight decimals.
  char text[24];
  std::size_t at = 0;
  if (scaled < 0) text[at++] = '-';
  if (length <= 8) {
    text[at++] = '0';
    text[at++] = '.';
    for (std::size_t i = length; i < 8; ++i) text[at++] = '0';
  } else {
    for (std::size_t i = length; i > 8; --i) text[at++] = reversed[i - 1];
    text[at++] = '.';
  }
  for (std::size_t i = std::min<std::size_t>(length, 8); i > fractionEnd; --i) text[at++] = reversed[i - 1];
  out.append(text, at);
  return true;
}

void appendMultiplierText(std::string& out, double scaled) {
  if (!appendScaledText(out, scaled)) appendDoubleText(out, roundedMultiplier(scaled));
}

}  // namespace

std::string multiplierText(double pumping, double share) {
  std::string text;
  appendMultiplierText(text, scaledMultiplier(pumping, share));
  return text;
}

namespace {

std::string wellWhere(const std::string& wellPath, std::size_t number, std::string_view name) {
  return lineWhere(wellPath, number) + "well " + quoted(name) + ": ";
}

std::string noShareKeyFailure(const std::string& wellPath, std::size_t number, std::string_view name,
                              const WellShareKey& well) {
  return wellWhere(wellPath, number, name) + well.whyNone;
}

// The well's key, which its map lacks; what follows says whether the other
// map's table lists it, and what a use must be to take that map.
std::string missingShareFailure(const std::string& wellPath, std::size_t number, std::string_view name,
                                std::string_view use, const WellShareKey& well, const ShareMapsOfWells& maps) {
  const bool irrigation = well.irrigation;
  std::string message = wellWhere(wellPath, number, name) + "share key " + quoted(well.key) + " is not in the " +
                        (irrigation ? "irrigation" : "domestic") + " share map (" +
                        (irrigation ? maps.irrigationAllocation : maps.domesticAllocation) + ")";
  const std::vector<ShareKey>& elsewhere = maps.listedByTheOther[irrigation ? 0 : 1];
  const bool listed = !elsewhere.empty() && well.parsed &&
                      std::binary_search(elsewhere.begin(), elsewhere.end(), ShareKey{well.cell, well.layer}, keyBefore);
  if (listed) {
    message += ", but the " + std::string(irrigation ? "domestic" : "irrigation") + " allocation table (" +
               (irrigation ? maps.domesticAllocation : maps.irrigationAllocation) + ") lists it";
  }
  if (nearlyIrrigation(use)) {
    message += ": its use " + quoted(use) + " is not exactly \"irrigation\", which alone takes the irrigation map";
  } else if (listed) {
    message += irrigation ? ": every use but \"irrigation\" takes that table's map"
                          : ": only the use \"irrigation\", exactly, takes that table's map";
  }
  return message;
}

// Whether every byte of text is printable ASCII but the space (0x21 to
// 0x7E), eight at a time: whether any byte is outside is all that is asked,
// which the filters tell exactly.
bool printableWithoutSpaces(std::string_view text) {
  const auto outside = [](std::uint64_t x) { return bytesBelowFilter(x, 0x21) | bytesAboveFilter(x, 0x7E); };
  const char* const p = text.data();
  const std::size_t n = text.size();
  if (n < 8) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
  }
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    if (outside(wordAt(p + i)) != 0) return false;
  }
  return outside(wordAt(p + n - 8)) == 0;  // the last bytes, overlapping those before
}

// Why no reader of a parameter value file could take name for one name, or
// null: its fields are separated by white space, and it is read line by line.
// White space at the start or the end is dropped by every reader (the name
// then differs from the tables' one, which the check warns of).
const char* whyNoReaderTakes(std::string_view name) {
  // Most names hold nothing but printable ASCII: none of the reasons below.
  if (printableWithoutSpaces(name)) return nullptr;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return "a control character";
  }
  const std::string_view inner = trim(name);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == ' ' || (static_cast<unsigned char>(inner[i]) >= 0x80 && leadingSpaceLength(inner.substr(i)) > 0)) {
      return "white space between its characters";
    }
  }
  return nullptr;
}

std::string unreadableNameFailure(const std::string& wellPath, std::size_t number, std::string_view name,
                                  const char* why) {
  return wellWhere(wellPath, number, name) + "the name holds " + why +
         ", and a parameter value file separates its fields by white space, one line each: no reader could take it "
         "for one name";
}

std::string numberText(double value) {
  std::string text;
  appendDoubleText(text, value);
  return text;
}

// A multiplier that is not finite, which PEST++ does not read: told to
// mistakes at the well's line.
void judgeMultiplier(const LikelyMistakes& mistakes, const std::string& wellPath, std::size_t table, std::size_t row,
                     std::string_view name, double pumping, double share, double multiplier) {
  const Table tables[2] = {Table::irrigationWells, Table::semiWells};
  recordLikelyMistake(mistakes, {tableOrder(tables[table]), Pass::lookups, lineOfRow(row)}, lineWhere(wellPath, lineOfRow(row)),
              "well " + quoted(name) + ": its multiplier comes out " + numberText(multiplier) + " (pumping " +
                  numberText(pumping) + " times share " + numberText(share) +
                  "), which is no number PEST++ reads");
}

// The lines of wells [begin, end); shares[i - begin] is the share of well i.
// A well that fails ends a run's building, or is told to a check, which
// builds on; with mistakes (where likely mistakes are told), a multiplier that is not finite is told there.
void appendWellLines(std::string& text, const CellProps& wells, std::size_t begin, std::size_t end,
                     const std::optional<double>* shares, const std::string& wellPath, const ShareMapsOfWells& maps,
                     BuildCheck* check, const LikelyMistakes* mistakes, std::size_t table) {
  const std::size_t input = check != nullptr ? check->wellInputs[table] : 0;
  const auto fail = [&](std::size_t i, std::string message) {
    if (check == nullptr) throw Error(message);
    recordFinding(*check->findings, {input, Pass::lookups, lineOfRow(i)}, std::move(message));
  };
  const std::vector<std::size_t>* failedRows = check != nullptr ? &check->failedRows[table] : nullptr;
  for (std::size_t i = begin; i < end; ++i) {
    if (failedRows != nullptr && std::binary_search(failedRows->begin(), failedRows->end(), i)) continue;
    const std::string_view name = wells.names[i];
    if (const char* why = whyNoReaderTakes(name)) {
      fail(i, unreadableNameFailure(wellPath, lineOfRow(i), name, why));
      continue;
    }
    const std::optional<double>& share = shares[i - begin];
    if (!share) {
      // No share: the name has no key, or the map its use chooses lacks it.
      const WellShareKey well = wellShareKey(name, wells.uses[i]);
      if (well.whyNone != nullptr) {
        fail(i, noShareKeyFailure(wellPath, lineOfRow(i), name, well));
      } else if ((well.irrigation ? maps.irrigation : maps.domestic) != nullptr) {
        fail(i, missingShareFailure(wellPath, lineOfRow(i), name, wells.uses[i], well, maps));
      }
      continue;
    }
    // A share was found by the well's key, in the map its use chooses
    // (wellShareKey, as the wells' keys were found): nothing of it is asked
    // again but where the multiplier is told of.
    const double scaled = scaledMultiplier(wells.pumping[i], *share);
    const double multiplier = roundedMultiplier(scaled);
    if (mistakes != nullptr && !std::isfinite(multiplier) &&
        (check == nullptr || check->sharesKnown[wellShareKey(name, wells.uses[i]).irrigation ? 0 : 1])) {
      judgeMultiplier(*mistakes, wellPath, table, i, name, wells.pumping[i], *share, multiplier);
    }
    if (check != nullptr) continue;  // a check judges the wells, it writes no line
    text += name;
    text += ' ';
    appendMultiplierText(text, scaled);
    text += " 1.0 0.0\n";
  }
}

}  // namespace

MultiplierFiles buildMultiplierFiles(const WellTables& wells, const WellKeys& keys, const ShareMapsOfWells& maps,
                                     BuildCheck* check, const LikelyMistakes* mistakes) {
  const CellProps* tables[] = {&wells.irrigation, &wells.semi};
  const std::string* paths[] = {&maps.irrigationWells, &maps.semiWells};
  constexpr std::size_t kRun = 8192;
  struct Run {
    std::size_t table, begin, end;
  };
  std::vector<Run> runs;
  for (std::size_t t = 0; t < 2; ++t) {
    const std::size_t count = tables[t]->uses.size();
    for (std::size_t begin = 0; begin < count; begin += kRun) runs.push_back({t, begin, std::min(count, begin + kRun)});
  }
  // The share of every well, slot by slot: one walk through each map.
  std::vector<std::optional<double>> shares(tables[0]->uses.size() + tables[1]->uses.size());
  if (maps.irrigation != nullptr) findShares(*maps.irrigation, keys.irrigation, shares);
  if (maps.domestic != nullptr) findShares(*maps.domestic, keys.domestic, shares);
  // Each line is the name and at most 35 bytes more (a multiplier of at most
  // 25 characters): reserved for that, a text never grows by copying, and
  // the pages of the reserve it leaves unwritten cost nothing.
  const auto reserveLines = [&](std::string& text, std::size_t table, std::size_t begin, std::size_t end) {
    if (check != nullptr || begin == end) return;  // a check writes no line
    const std::vector<std::size_t>& ends = tables[table]->names.ends;
    const std::size_t nameBytes = ends[end - 1] - (begin == 0 ? 0 : ends[begin - 1]);
    text.reserve(text.size() + nameBytes + (end - begin) * 35);
    adviseHugePagesFor(text);
  };
  const auto appendRun = [&](std::string& text, const Run& run) {
    const std::size_t first = (run.table == 0 ? 0 : tables[0]->uses.size()) + run.begin;
    appendWellLines(text, *tables[run.table], run.begin, run.end, shares.data() + first, *paths[run.table], maps,
                    check, mistakes, run.table);
  };
  MultiplierFiles files{"single point\n", "single point\n"};
  std::string* texts[] = {&files.irrigation, &files.semi};
  if (coreCount() == 1) {
    // One thread makes the runs in their order anyway: each goes straight
    // onto its file's text, and no part is made to be copied.
    for (std::size_t t = 0; t < 2; ++t) reserveLines(*texts[t], t, 0, tables[t]->uses.size());
    for (const Run& run : runs) appendRun(*texts[run.table], run);
    return files;
  }
  std::vector<std::string> parts(runs.size());
  runConcurrently(runs.size(), [&](std::size_t r) {
    // Made in a text of the job's own, and moved into place once made: the
    // parts lie side by side, and a text that grows there would pass its
    // neighbours' cache line from core to core with every line.
    std::string part;
    reserveLines(part, runs[r].table, runs[r].begin, runs[r].end);
    appendRun(part, runs[r]);
    parts[r] = std::move(part);
  });
  std::size_t sizes[2] = {0, 0};
  for (std::size_t r = 0; r < runs.size(); ++r) sizes[runs[r].table] += parts[r].size();
  for (std::size_t t = 0; t < 2; ++t) {
    texts[t]->reserve(texts[t]->size() + sizes[t]);
    adviseHugePagesFor(*texts[t]);
  }
  for (std::size_t r = 0; r < runs.size(); ++r) *texts[runs[r].table] += parts[r];
  return files;
}

void writeMultiplierFiles(const MultiplierFiles& files) {
  writeTextFiles({{kIrrigationFile, files.irrigation}, {kSemiFile, files.semi}});
}
