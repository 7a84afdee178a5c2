#include "fill.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "allocation/multiplier-files.h"
#include "input/parameter-values.h"
#include "platform/caseless-names.h"
#include "platform/error.h"
#include "platform/file-read.h"
#include "platform/file-write.h"
#include "platform/input-file.h"
#include "platform/line-stream.h"
#include "platform/memory.h"
#include "platform/text.h"

// A template is filled as PEST and PEST++ fill one, with two differences that
// keep the values exact: a value is copied as text, never formatted again to
// the field's width (PEST++ writes as many digits as fit, pyemu three or six
// significant digits), so a field too narrow for it fails; and every byte
// outside the fields, line ends included, is kept as it is (PEST++ writes
// every line with a line feed alone). Only "ptf" templates are filled.

namespace {

struct Given {
  std::string_view name;
  std::string_view text;
  std::size_t file = 0;  // of the parameter value files
  std::size_t line = 0;
  std::uint64_t hash = 0;
  std::size_t other = SIZE_MAX;  // in ValuesByName::others: the first other text given of the name
};

// The first value given of each name, in an open table of them: a
// parameter value file of this tool's holds a name for every well, and most
// are never looked up. A name given another text as well fails only where a
// field holds it: a well table may name two wells alike that no template
// fills.
struct ValuesByName {
  std::vector<Given> given;
  std::vector<Given> others;
  CaselessNames names;  // indices into given

  // Whether given is the value of name, whatever the case of its letters.
  static bool named(const Given& given, std::string_view name, std::uint64_t hash) {
    return given.hash == hash && equalIgnoringAsciiCase(given.name, name);
  }
  const Given* find(std::string_view name) {
    const std::uint64_t hash = asciiCaselessHash(name);
    const std::size_t index = findName(names, hash, [&](std::size_t i) { return named(given[i], name, hash); });
    return index == SIZE_MAX ? nullptr : &given[index];
  }
};

ValuesByName valuesByName(const std::vector<ParameterValues>& files) {
  ValuesByName byName;
  std::size_t count = 0;
  for (const ParameterValues& file : files) count += file.values.size();
  byName.names = caselessNames(count);
  byName.given.reserve(count);
  for (std::size_t f = 0; f < files.size(); ++f) {
    for (const ParameterValue& v : files[f].values) {
      const std::string_view name = nameOf(files[f], v);
      const std::string_view text = textOf(files[f], v);
      const std::uint64_t hash = asciiCaselessHash(name);
      const std::size_t index = enterName(byName.names, hash, byName.given.size(), [&](std::size_t i) {
        return ValuesByName::named(byName.given[i], name, hash);
      });
      if (index == byName.given.size()) {
        byName.given.push_back({name, text, f, v.line, hash});
        continue;
      }
      Given& first = byName.given[index];
      if (first.text == text || first.other != SIZE_MAX) continue;
      first.other = byName.others.size();
      byName.others.push_back({name, text, f, v.line, hash});
    }
  }
  return byName;
}

// The marker of the template's first line, "ptf C".
char markerOf(std::string_view line, const std::string& path) {
  std::string_view rest = trim(line);
  const std::string where = lineWhere(path, 1);
  if (rest.size() < 3 || asciiLower(rest.substr(0, 3)) != "ptf" || (rest.size() > 3 && !isAsciiSpace(rest[3]))) {
    throw Error(where + "no PEST template: its first line is " + quoted(line) +
                ", not \"ptf\" and the marker character");
  }
  rest = trim(rest.substr(3));
  if (rest.size() != 1) {
    throw Error(where + "the first line is " + quoted(line) + ": \"ptf\" is followed by the marker, one character, "
                "and nothing else");
  }
  const char marker = rest[0];
  if ((marker >= 'a' && marker <= 'z') || (marker >= 'A' && marker <= 'Z') || (marker >= '0' && marker <= '9')) {
    throw Error(where + "the marker " + quoted(rest) + " is a letter or a digit, which a template's own text may "
                "hold: choose another character, such as \"$\" or \"~\"");
  }
  return marker;
}

// The failure of a field whose name the parameter value files give two
// texts: both places, and how to choose between them.
Error twoValuesFailure(const std::string& where, std::string_view name, std::string_view field,
                       const ValuesByName& values, const Given& first, const std::vector<ParameterValues>& files) {
  const Given& other = values.others[first.other];
  const bool sameName = first.name == other.name;
  const auto place = [&](const Given& g) {
    return quoted(g.text) + " at " + files[g.file].path + ":" + std::to_string(g.line) +
           (sameName ? "" : " as " + quoted(g.name));
  };
  const std::string choice =
      first.file == other.file
          ? "keep one of the two lines in " + files[first.file].path + ", or give each its own name"
          : "pass only the parameter value file meant, as PARFILE";
  return Error(where + "parameter " + quoted(name) + " of the field " + quoted(field) + " is given two values, " +
               place(first) + " and " + place(other) +
               (sameName ? " (two wells of one name)" : " (PEST takes names that differ only in case for one)") +
               ": a template field holds one value: " + choice);
}

// One line of the template, without its line end, with its fields filled
// in, appended to out.
void fillLine(std::string_view line, char marker, std::size_t number, const std::string& path,
              ValuesByName& values, const std::vector<ParameterValues>& files, std::string& out) {
  for (std::size_t at = 0;;) {
    const std::size_t open = line.find(marker, at);
    if (open == std::string_view::npos) {
      out += line.substr(at);
      return;
    }
    out += line.substr(at, open - at);
    const std::size_t close = line.find(marker, open + 1);
    const auto where = [&] { return lineWhere(path, number); };
    if (close == std::string_view::npos) {
      throw Error(where() + "the field " + quoted(line.substr(open)) + " has no closing marker " +
                  quoted(std::string_view(&marker, 1)) + " on its line");
    }
    const std::string_view field = line.substr(open, close - open + 1);
    const std::string_view name = trim(field.substr(1, field.size() - 2));
    if (name.empty()) throw Error(where() + "the field " + quoted(field) + " holds no parameter name");
    const Given* found = values.find(name);
    if (found == nullptr) {
      throw Error(where() + "parameter " + quoted(name) + " of the field " + quoted(field) +
                  " is in no parameter value file read");
    }
    if (found->other != SIZE_MAX) throw twoValuesFailure(where(), name, field, values, *found, files);
    const std::string_view text = found->text;
    if (text.size() > field.size()) {
      throw Error(where() + "parameter " + quoted(name) + ": its value " + quoted(text) + " needs " +
                  std::to_string(text.size()) + " characters, but the field " + quoted(field) + " has " +
                  std::to_string(field.size()) + " from marker to marker");
    }
    out.append(field.size() - text.size(), ' ');
    out += text;
    at = close + 1;
  }
}

}  // namespace

std::vector<std::string> defaultParameterFiles() { return {kIrrigationFile, kSemiFile}; }

std::string filledTemplate(const std::string& templatePath, const std::vector<std::string>& parameterFiles) {
  // The parameter value files are read first, so that only one file is open
  // at a time, as in a run (with a low "ulimit -n", a second open would wait
  // for the first file to close); their failure is told as if the template
  // had been read first: after a failure to open or decode it, before any
  // of its lines' own.
  // A template that cannot be opened fails first, as it did when it was
  // read first: a parameter value file that is a pipe no one writes to
  // never keeps that failure waiting. (A template that is a pipe or a device
  // is opened once only.)
  if (!isPipeOrDevice(templatePath)) (void)openInput(templatePath);
  std::vector<ParameterValues> files;
  ValuesByName values;
  std::optional<Error> valuesFailure;
  try {
    files.reserve(parameterFiles.size());
    for (const std::string& path : parameterFiles) files.push_back(readParameterValues(path));
    values = valuesByName(files);
  } catch (const Error& failure) {
    valuesFailure = failure;
  }

  const InputFile input = openInput(templatePath);
  std::string out;
  // Room for the filled text from the template's size, but no more than a
  // large template needs: the size of a sparse file of zeros is no guide.
  constexpr std::uint64_t kMostReserved = std::uint64_t{1} << 26;
  if (input.regular) {
    reserveForReading(out, static_cast<std::size_t>(std::min(input.size + input.size / 8, kMostReserved)),
                      templatePath);
  }
  char marker = 0;
  std::size_t number = 0;
  const auto onLine = [&](std::string_view line) {
    // A line ends at a line feed, a carriage return and a line feed, or a
    // carriage return alone, as every input's lines do; the line end is
    // copied as it is.
    const std::size_t end =
        line.size() - (line.ends_with("\r\n") ? 2 : line.ends_with('\n') || line.ends_with('\r') ? 1 : 0);
    if (++number == 1) {
      if (valuesFailure) throw *valuesFailure;
      marker = markerOf(line.substr(0, end), templatePath);
    } else {
      fillLine(line.substr(0, end), marker, number, templatePath, values, files, out);
      out += line.substr(end);
    }
  };
  LineLimits limits;
  limits.longestHeading = kLongestPestHeading;
  limits.onLong = [&](std::size_t, std::string_view start) {
    // Only the first line has a limit: every later one is copied into the
    // output, which is held whole however long its lines are.
    if (valuesFailure) throw StopReading{*valuesFailure};
    throw StopReading{Error(lineWhere(templatePath, 1) + "no PEST template: its first line is " +
                            quotedStart(start, 40) + "... (more than " + std::to_string(kLongestPestHeading) +
                            " bytes), not \"ptf\" and the marker character")};
  };
  try {
    streamLineFeedLines(input, onLine, limits);
  } catch (const StopReading& stop) {
    throw stop.error;
  }
  if (number == 0) throw valuesFailure ? *valuesFailure : Error(templatePath + ": no PEST template: it is empty");
  return out;
}

namespace {

// Whether output is a regular file that path also names, through a link or
// by another name: filling it would replace a file the filling reads.
bool isSameFile(const std::string& output, const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(output, error)) return false;
  return std::filesystem::equivalent(output, path, error) && !error;
}

}  // namespace

void fillTemplate(const std::string& templatePath, const std::string& output,
                  const std::vector<std::string>& parameterFiles) {
  if (isSameFile(output, templatePath)) {
    throw Error(output + ": the output is the template " + templatePath +
                " (one file), which filling would replace: name another file as OUTPUT");
  }
  for (const std::string& path : parameterFiles) {
    if (isSameFile(output, path)) {
      throw Error(output + ": the output is the parameter value file " + path +
                  " (one file), which filling would replace: name another file as OUTPUT");
    }
  }
  const std::string text = filledTemplate(templatePath, parameterFiles);
  writeTextFiles({{output, text}});
}
