// generate-model: writes a synthetic model directory for benchmarking.
//
//   generate-model [--layers L] [--cells N] [--well-cells W] [--wells K]
//                  [--seed S] [--model NAME] [--out DIR]
//
// Writes, in DIR (created if missing):
//   mf6-NAME-hk1.ref .. mf6-NAME-hkL.ref   a heading line, then N values,
//       ten per line in "%.6E" form, each after a two-space gap
//   input-quenrith-rep_well_irr-NAME.csv, input-quenrith-rep_well_dom-NAME.csv
//       a heading line, then one row "cell,factor,layer" per layer for each of
//       W distinct well cells
//   input-quenrith-irr-NAME.csv, input-quenrith-semi-NAME.csv
//       a heading line, then K wells "name,row,column,layer,use,pumping"; a
//       well with the use "irrigation" lies in a cell of the irrigation
//       allocation table, any other in one of the domestic table, so every
//       well finds its share.
//
// The same options and seed give the same bytes on every machine: the
// generator uses its own random number generator and formats numbers itself.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Options {
  std::uint64_t layers = 10;
  std::uint64_t cells = 1000000;
  std::uint64_t wellCells = 50000;
  std::uint64_t wells = 50000;
  std::uint64_t seed = 1;
  std::string model = "regional";
  std::string out = ".";
};

// splitmix64: small, fast and fully specified, so the output is the same everywhere.
struct Random {
  std::uint64_t state;
};

std::uint64_t next(Random& r) {
  std::uint64_t z = (r.state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Uniform in [0, bound); the slight bias of a plain modulo is irrelevant here.
std::uint64_t below(Random& r, std::uint64_t bound) { return next(r) % bound; }

Random stream(std::uint64_t seed, std::uint64_t id) {
  Random r{seed * 0x100000001B3ULL + id};
  next(r);
  return r;
}

void appendUnsigned(std::string& out, std::uint64_t value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out += digits[--n];
}

// "d.ddddddE±ee" from seven significant digits and a decimal exponent.
void appendScientific(std::string& out, std::uint64_t digits7, int exponent) {
  char text[13];
  for (int i = 7; i >= 2; --i) {
    text[i] = static_cast<char>('0' + digits7 % 10);
    digits7 /= 10;
  }
  text[0] = static_cast<char>('0' + digits7);
  text[1] = '.';
  text[8] = 'E';
  text[9] = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  text[10] = static_cast<char>('0' + magnitude / 10);
  text[11] = static_cast<char>('0' + magnitude % 10);
  out.append(text, 12);
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path.string());
}

void writeHkLayer(const Options& o, std::uint64_t layer) {
  Random r = stream(o.seed, 100 + layer);
  std::string text = "INTERNAL FACTOR 1.0 (10E14.6) hk of layer ";
  appendUnsigned(text, layer);
  text += '\n';
  text.reserve(text.size() + o.cells * 14 + o.cells / 10 + 16);
  for (std::uint64_t cell = 1; cell <= o.cells; ++cell) {
    // Conductivities from 1.0E-04 to 9.999999E+02 m/d, as sand to clay spans.
    text += "  ";
    appendScientific(text, 1000000 + below(r, 9000000), static_cast<int>(below(r, 7)) - 4);
    if (cell % 10 == 0 || cell == o.cells) text += '\n';
  }
  writeFile(std::filesystem::path(o.out) / ("mf6-" + o.model + "-hk" + std::to_string(layer) + ".ref"), text);
}

// W distinct cells from 1 .. N, in random order (a partial Fisher-Yates shuffle).
std::vector<std::uint32_t> pickCells(const Options& o, std::uint64_t id) {
  Random r = stream(o.seed, id);
  std::vector<std::uint32_t> all(o.cells);
  for (std::uint64_t i = 0; i < o.cells; ++i) all[i] = static_cast<std::uint32_t>(i + 1);
  for (std::uint64_t i = 0; i < o.wellCells; ++i) {
    const std::uint64_t j = i + below(r, o.cells - i);
    std::swap(all[i], all[j]);
  }
  all.resize(o.wellCells);
  return all;
}

void writeAllocation(const Options& o, const std::string& set, const std::vector<std::uint32_t>& cells,
                     std::uint64_t id) {
  Random r = stream(o.seed, id);
  std::string text = "cell,factor,layer\n";
  text.reserve(cells.size() * o.layers * 16 + 64);
  for (std::uint32_t cell : cells) {
    for (std::uint64_t layer = 1; layer <= o.layers; ++layer) {
      appendUnsigned(text, cell);
      // Factors 0.000 .. 1.000 in steps of 0.005, most of them short.
      const std::uint64_t permille = below(r, 201) * 5;
      text += permille == 1000 ? ",1.0" : ",0.";
      if (permille != 1000) {
        text += static_cast<char>('0' + permille / 100);
        if (permille % 100 != 0) text += static_cast<char>('0' + permille / 10 % 10);
        if (permille % 10 != 0) text += static_cast<char>('0' + permille % 10);
      }
      text += ',';
      appendUnsigned(text, layer);
      text += '\n';
    }
  }
  writeFile(std::filesystem::path(o.out) / ("input-quenrith-" + set + "-" + o.model + ".csv"), text);
}

void writeWells(const Options& o, const std::string& set, const std::vector<std::uint32_t>& irrigationCells,
                const std::vector<std::uint32_t>& domesticCells, std::uint64_t id) {
  static constexpr std::string_view kOtherUses[] = {"domestic", "stock", "industrial"};
  Random r = stream(o.seed, id);
  const bool irrigationTable = set == "irr";
  // A grid of rows and columns about as wide as it is long, for the row and column fields.
  std::uint64_t columns = 1;
  while (columns * columns < o.cells) ++columns;
  std::string text = "name,row,column,layer,use,pumping\n";
  text.reserve(o.wells * 48 + 64);
  for (std::uint64_t k = 1; k <= o.wells; ++k) {
    // Nine in ten wells of the irrigation table irrigate, one in five of the semi table.
    const bool irrigation = irrigationTable ? below(r, 10) != 0 : below(r, 5) == 0;
    const std::vector<std::uint32_t>& cells = irrigation ? irrigationCells : domesticCells;
    const std::uint32_t cell = cells[below(r, cells.size())];
    const std::uint64_t layer = 1 + below(r, o.layers);
    text += irrigationTable ? "w" : "s";
    appendUnsigned(text, k);
    text += "_c";
    appendUnsigned(text, cell);
    text += 'l';
    appendUnsigned(text, layer);
    text += "_,";
    appendUnsigned(text, (cell - 1) / columns + 1);
    text += ',';
    appendUnsigned(text, (cell - 1) % columns + 1);
    text += ',';
    appendUnsigned(text, layer);
    text += ',';
    text += irrigation ? std::string_view("irrigation") : kOtherUses[below(r, 3)];
    // Pumping in m3/d, negative for extraction, with two decimals.
    text += ",-";
    const std::uint64_t cents = 1 + below(r, 500000);
    appendUnsigned(text, cents / 100);
    text += '.';
    text += static_cast<char>('0' + cents / 10 % 10);
    text += static_cast<char>('0' + cents % 10);
    text += '\n';
  }
  writeFile(std::filesystem::path(o.out) / ("input-quenrith-" + set + "-" + o.model + ".csv"), text);
}

std::uint64_t number(const char* option, const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-') {
    throw std::runtime_error(std::string(option) + ": not a number: " + text);
  }
  return value;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) throw std::runtime_error(std::string(arg) + ": missing value");
    const char* value = argv[++i];
    if (arg == "--layers") o.layers = number(argv[i - 1], value);
    else if (arg == "--cells") o.cells = number(argv[i - 1], value);
    else if (arg == "--well-cells") o.wellCells = number(argv[i - 1], value);
    else if (arg == "--wells") o.wells = number(argv[i - 1], value);
    else if (arg == "--seed") o.seed = number(argv[i - 1], value);
    else if (arg == "--model") o.model = value;
    else if (arg == "--out") o.out = value;
    else throw std::runtime_error(std::string("unknown option ") + std::string(arg));
  }
  if (o.layers == 0 || o.cells == 0 || o.wellCells == 0) {
    throw std::runtime_error("--layers, --cells and --well-cells must be at least 1");
  }
  if (o.wellCells > o.cells) throw std::runtime_error("--well-cells must not exceed --cells");
  if (o.cells > 0xFFFFFFFFULL) throw std::runtime_error("--cells must be below 2^32");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options o = parse(argc, argv);
    std::filesystem::create_directories(o.out);
    for (std::uint64_t layer = 1; layer <= o.layers; ++layer) writeHkLayer(o, layer);
    const std::vector<std::uint32_t> irrigationCells = pickCells(o, 1);
    const std::vector<std::uint32_t> domesticCells = pickCells(o, 2);
    writeAllocation(o, "rep_well_irr", irrigationCells, 3);
    writeAllocation(o, "rep_well_dom", domesticCells, 4);
    writeWells(o, "irr", irrigationCells, domesticCells, 5);
    writeWells(o, "semi", irrigationCells, domesticCells, 6);
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "generate-model: %s\n", failure.what());
    return 1;
  }
}
