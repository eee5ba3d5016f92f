// Reading the statistics documents that runs with --json wrote, for the
// merge: every member the merge uses is checked for its type and range,
// the figures are checked against each other where the format fixes how
// they relate (one run could not have written them otherwise), and their
// sums are checked for room in 64 bits. A document from elsewhere, edited
// or damaged, is refused with what is wrong and where; it never reaches
// the report.
#ifndef MORVEN_STATISTICSDOCUMENT_H
#define MORVEN_STATISTICSDOCUMENT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan/RunStatistics.h"

namespace morven {

// A document is read whole into memory, and its parsed form takes several
// times its size: a larger one is refused before it is parsed. The largest
// statistics a run writes (every pixel hit, every ToA value) take about
// 12 MiB; the rest is the file list.
constexpr uint64_t MAX_MERGE_DOCUMENT_BYTES = 64 << 20;
// A statistics document nests 5 levels deep; a deeper one is refused
// before it is parsed.
constexpr int MAX_MERGE_DOCUMENT_DEPTH = 32;

// The sums of the documents read so far: the statistics of one run over
// all their files. The counters come from calloc (RunTallies): a merge
// pays only for the pages its documents write.
struct MergeSums {
  MergeSums() { clear(); }
  // Back to no document read; the counters kept, cleared where written.
  void clear() {
    statistics.tallies.clear();
    statistics.tallies.keepHits(true);
    statistics.packets = 0;
    statistics.chunkCounts.clear();
    files.clear();
    counting.reset();
  }
  // The hit tallies of the quick-look page are kept while every document
  // so far had them.
  RunStatistics statistics;
  std::vector<FileResult> files;
  // The counting settings of the first document.
  std::optional<CountingSettings> counting;
};

// Checks the text of one statistics document and adds its figures and
// files to the sums: an empty string, or why the document is refused (then
// the sums are no longer to be used). Throws nothing.
std::string addStatisticsDocument(const std::string& text, MergeSums& sums);

// Why a run of the counting settings c does not add up with runs of
// first's; empty when they agree.
std::string countingRefusal(const CountingSettings& c, const CountingSettings& first);

}  // namespace morven

#endif  // MORVEN_STATISTICSDOCUMENT_H
