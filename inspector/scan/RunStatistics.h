// The results of a statistics run as values: plain figures with no file,
// stream or scanner behind them.
//
//   FileResult     one file of the run: its name, header, size, packets and
//                  problems
//   RunStatistics  the run's tallies and totals, and the hit tallies of the
//                  quick-look report when they were kept
//
// The statistics scan fills them (DataInspector keeps the run's), a
// statistics document read back is one of each (the merge), and add() sums
// two runs: the statistics of one run over the files of both. Every report
// of the statistics reads these values: the text block, the JSON document,
// the quick-look page and list, the picture and the Python figures.
#ifndef MORVEN_RUNSTATISTICS_H
#define MORVEN_RUNSTATISTICS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "scan/FileProblem.h"
#include "scan/RunIdentity.h"
#include "scan/RunTallies.h"

namespace morven {

// The settings that change what a statistics run counts: runs merge only
// when they agree. The others (histogram bins, the EoC list, the picture)
// change only what is reported.
struct CountingSettings {
  uint64_t skip = 0;
  bool reverseWords = false;
  bool reverseBytes = false;
  bool pelvan = false;
  bool operator==(const CountingSettings&) const = default;
};

struct FileResult {
  std::string name;
  std::string header;  // the first 8 bytes as text: "MORVEN" for a data file
  uint64_t size = 0;   // 0 for a pipe or a device
  // A compressed file: its compressed bytes; 0 otherwise.
  uint64_t compressedSize = 0;
  // The size was known only once the file had been read (a stream): a
  // report gives it among the file's last figures.
  bool sizeAtEnd = false;
  bool opened = true;
  uint64_t skipped = 0;  // packets passed over at its start
  uint64_t packets = 0;  // packets read, skipped ones included
  std::vector<FileProblem> problems;
  // Which run it is of, as its JSON chunks say.
  RunIdentity identity;
  bool operator==(const FileResult&) const;
};

struct RunStatistics {
  RunTallies tallies;    // types, pixels and ToA values; the hit tallies if kept
  uint64_t packets = 0;  // packets counted
  std::map<uint64_t, uint64_t> chunkCounts;  // chunk counter key -> chunks

  bool hasHits() const { return bool(tallies.hits); }
  // Adds the figures of more, a run over other files, to these: the hits
  // per data chunk of more's files after these. False, with these figures
  // no longer to be used, when a sum does not fit in 64 bits. Hit tallies
  // are kept only if both have them.
  bool add(const RunStatistics& more);
  // Whether add(more) would fit, every figure left as it is.
  bool addFits(const RunStatistics& more) const;
  // Every figure equal (the counters compared, not their storage).
  bool operator==(const RunStatistics& other) const;
};

}  // namespace morven

#endif  // MORVEN_RUNSTATISTICS_H
