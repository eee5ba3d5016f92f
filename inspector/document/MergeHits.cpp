/*
 * Adds the hit tallies of one statistics document to a merge's HitTotals: the ToT and count-bin
 * tallies, the idle and empty counts, the frame pixel hits, and each file's chunk-hit list with
 * its time. The helpers in the anonymous namespace throw standard exceptions for a non-count, an
 * index past its tally or a sum past 2^64 - 1, and the caller turns these into refusals.
 * addHitMembers expects chunkHits and times already filled by the document's parse, and moves
 * their entries into the totals.
 */
#include "document/MergeHits.h"

#include <stdexcept>

namespace morven {

namespace {

using nlohmann::json;

constexpr const char* HIT_MEMBERS[] = {"tot", "pc", "idle", "empty", "frame_hits", "chunk_hits"};

// A count: a non-negative integer.
uint64_t count(const json& value) {
  if (!value.is_number_unsigned()) throw std::invalid_argument("a count is " + value.dump());
  return value.get<uint64_t>();
}

// An index into a tally of limit counters.
uint64_t below(const json& value, uint64_t limit) {
  const uint64_t v = count(value);
  if (v >= limit) throw std::out_of_range("index " + std::to_string(v) + " out of range");
  return v;
}

// a + b, refused past 2^64 - 1.
uint64_t sum(uint64_t a, uint64_t b) {
  // Tested before adding so the sum cannot wrap: for example, a = 2^64 - 1 and b = 1 throws.
  if (a > UINT64_MAX - b) throw std::overflow_error("a count passes 2^64 - 1");
  return a + b;
}

void addTo(uint64_t& total, const json& value) {
  total = sum(total, count(value));
}

}  // namespace

bool hasHitMembers(const json& statistics) {
  for (const char* key : HIT_MEMBERS) {
    if (!statistics.contains(key)) return false;
  }
  return true;
}

std::string addHitMembers(const json& st, ChunkHitLists& chunkHits, TimeLists& times,
                          HitTotals& hits) {
  for (const json& e : st.at("tot").at("counts"))
    addTo(hits.tots[below(e.at(0), TOT_COUNTERS)], e.at(1));
  for (const json& e : st.at("pc").at("counts")) {
    const uint64_t low = count(e.at(0));
    // A start of 2^24 or more is given the bin PC_COUNTERS, which the next test refuses; a start
    // inside a bin but not at its low edge is refused by pcBinLow.
    const uint64_t bin = low < (uint64_t(1) << 24) ? pcBin(low) : PC_COUNTERS;
    if (bin >= PC_COUNTERS || pcBinLow(bin) != low)
      return "a count bin starts at " + e.at(0).dump();
    addTo(hits.pcs[bin], e.at(1));
  }
  const json& idle = st.at("idle");
  addTo(hits.idle[size_t(ChunkKind::ToaTot)], idle.at("toatot"));
  addTo(hits.idle[size_t(ChunkKind::Pc24)], idle.at("pc24"));
  addTo(hits.idle[size_t(ChunkKind::Other)], idle.at("other"));
  addTo(hits.empty, st.at("empty"));
  for (const json& e : st.at("frame_hits")) {
    // Called before the index is checked against framePixels.size().
    hits.haveFramePixels();
    addTo(hits.framePixels[below(e.at(0), hits.framePixels.size())], e.at(1));
  }
  const json& lists = st.at("chunk_hits");
  if (!lists.is_array()) return "chunk_hits holds " + lists.dump();
  if (!chunkHits.refusal.empty()) return chunkHits.refusal;
  // The files' times: one entry per list of chunk hits, counting the same
  // hits. A document of a version without them: no time known.
  const size_t files = chunkHits.sizes.size();
  if (times.present) {
    if (!times.refusal.empty()) return times.refusal;
    if (times.times.size() != files)
      return "time holds " + std::to_string(times.times.size()) + " files, chunk_hits " +
             std::to_string(files);
    size_t next = 0;
    for (size_t f = 0; f < files; ++f) {
      uint64_t fileHits = 0;
      // next runs through the flat hits list across files: with sizes {2, 3}, file 0 sums
      // hits[0..1] and file 1 sums hits[2..4].
      for (uint64_t c = 0; c < chunkHits.sizes[f]; ++c)
        fileHits = sum(fileHits, chunkHits.hits[next++]);
      if (std::string why = timeRefusal(times.times[f], fileHits, f); !why.empty()) return why;
    }
    for (FileTime& t : times.times) hits.times.push_back(std::move(t));
  } else {
    // One default time per file keeps hits.times aligned with fileChunks.
    hits.times.resize(hits.times.size() + files);
  }
  hits.fileChunks.insert(hits.fileChunks.end(), chunkHits.sizes.begin(), chunkHits.sizes.end());
  // A first document's list is moved in whole, not copied.
  if (hits.chunkHits.empty()) {
    hits.chunkHits = std::move(chunkHits.hits);
  } else {
    hits.chunkHits.insert(hits.chunkHits.end(), chunkHits.hits.begin(), chunkHits.hits.end());
  }
  return {};
}

}  // namespace morven
