// morven.Statistics: the figures of a statistics run, from the result
// values of the run (its statistics, files and counting settings). Sums
// add the values as mvscan --merge adds documents, with its refusals; the
// statistics document (to_json, save, pickles), the text report and the
// picture are rendered from the values by the command line's own writers.
//
//   RunResults.cpp     morven.statistics and the figures of a run
//   StatisticsSum.cpp  sums, documents, pickling, report and picture
#ifndef MORVEN_PYTHON_STATISTICS_H
#define MORVEN_PYTHON_STATISTICS_H

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Module.h"
#include "document/StatisticsDocument.h"

namespace morven::python {

// A statistics run as values: its sums (statistics, files, counting
// settings) and the settings its document records.
struct RunValues {
  MergeSums sums;
  nlohmann::json settings;
};

struct Statistics {
  uint64_t packets = 0;
  py::array_t<uint64_t> typeCounts;
  py::array_t<uint64_t> hits;
  py::array_t<uint64_t> toa;
  py::dict chunkCounts;
  py::list structureErrors;
  // The quick-look figures: hits only (IDLE words, empty packets and frame
  // data left out).
  py::array_t<uint64_t> hitMap;
  py::array_t<uint64_t> toaHits;
  py::array_t<uint64_t> tot;
  py::array_t<uint64_t> pcBins;
  py::array_t<uint64_t> pcCounts;
  uint64_t hitTotal = 0, idle = 0, empty = 0, frameWords = 0, median = 0;
  py::list chunkHits;
  py::array_t<uint64_t> hotPixels;
  py::list deadBlocks;
  // Which run each file is of, a dict each, in file order; and each
  // file's time from its timer packets (the document's statistics.time).
  py::list runs;
  py::list times;
  // The values the figures came from, shared by the copies Python makes;
  // and the hot-pixel factor the quick-look figures were found with.
  std::shared_ptr<const RunValues> values;
  double hotFactor = 10.0;
  // What the figures came from, for the messages of a refused sum: a
  // document's file name, or a description.
  std::string source;
};

// The figures of an inspector's tallies (a run's, or the sums of
// documents), the hit tallies included; structureErrors as (offset,
// message) pairs.
Statistics figuresOf(const RunStatistics& statistics, py::list structureErrors, double hotFactor);
// The figures of run values; errors: their files' problems.
Statistics fromValues(std::shared_ptr<const RunValues> values, double hotFactor,
                      std::string source);

// Sums, documents, pickling, report and picture on the class.
void defineStatisticsSums(py::class_<Statistics>& c);

}  // namespace morven::python

#endif  // MORVEN_PYTHON_STATISTICS_H
