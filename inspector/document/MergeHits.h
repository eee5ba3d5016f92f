// The hit tallies of statistics documents (the quick-look page's), read
// from each document's statistics into the sums of a merge.
#ifndef MORVEN_MERGEHITS_H
#define MORVEN_MERGEHITS_H

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "document/TimeMembers.h"
#include "scan/PacketTally.h"

namespace morven {

// Whether a document's statistics carry the hit tallies (documents of
// earlier versions of the format do not).
bool hasHitMembers(const nlohmann::json& statistics);

// The hits per data chunk of a document (statistics.chunk_hits), as the
// parse takes them out of it: the length of each file's list, the counts
// of all lists one after the other, and why an entry is refused (the
// first one: not a list, or not a count).
struct ChunkHitLists {
  std::vector<uint64_t> sizes;
  std::deque<uint64_t> hits;
  std::string refusal;
};

// Adds the hit tallies of one document's statistics (the hits per data
// chunk and the files' times taken out of it, and moved on) to hits; an empty string, or why they
// are refused. May throw the JSON library's exceptions for members of the wrong type: the caller
// catches them.
std::string addHitMembers(const nlohmann::json& statistics, ChunkHitLists& chunkHits,
                          TimeLists& times, HitTotals& hits);

}  // namespace morven

#endif  // MORVEN_MERGEHITS_H
