#include "input/layer-props.h"

#include "input/csv-table.h"
#include "platform/file-read.h"

LayerProps readLayerProps(const std::string& set, const std::string& model) {
  const std::string path = tableFileName(set, model);
  const std::string text = readTextFile(path);
  LayerProps table;
  forEachDataLine(path, text, [&](CsvLine& line) {
    table.cells.push_back(takeInteger(line, "cell number"));
    table.factors.push_back(takeDouble(line, "allocation factor"));
    table.layers.push_back(takeInteger(line, "layer number"));
  });
  return table;
}
