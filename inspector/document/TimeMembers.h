// The time of each file in a statistics document (statistics.time): one
// entry per file, in the order of the file list, written from the values
// of scan/RunTime.h and read back into them with every check: types,
// ranges, and the relations between a file's figures.
#ifndef MORVEN_TIMEMEMBERS_H
#define MORVEN_TIMEMEMBERS_H

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan/RunTime.h"

namespace morven {

// A file's entry: null for a file without timer packets or hits.
nlohmann::json fileTimeJson(const FileTime& t);

// The entries of statistics.time as the parse hands them over: the files'
// times, and why the first refused entry is refused.
struct TimeLists {
  bool present = false;
  std::vector<FileTime> times;
  std::string refusal;
};
// Reads one entry into lists (at index i of the list).
void takeFileTime(const nlohmann::json& entry, size_t i, TimeLists& lists);

// Why a file's time and its hits per data chunk disagree; empty if they
// agree. hits: the file's hits outside frame chunks.
std::string timeRefusal(const FileTime& t, uint64_t hits, size_t file);

}  // namespace morven

#endif  // MORVEN_TIMEMEMBERS_H
