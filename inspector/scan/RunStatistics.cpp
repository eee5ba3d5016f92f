/*
 * Sums and compares run statistics. add() folds another run's packets, chunk counts, hit tallies
 * and counters into these, and returns whether every 64-bit sum fit. addFits() makes the same
 * checks without writing anything. The equality operators compare figures by content. The helpers
 * below come in pairs: a check (countersFit, fits, hitsFit) and a write (addCounters, addTo,
 * addHits).
 */
#include "scan/RunStatistics.h"

#include <algorithm>
#include <cstring>

namespace morven {

namespace {

// a += b; false when the sum does not fit in 64 bits.
bool addTo(uint64_t& a, uint64_t b) {
  // On overflow the builtin still stores the wrapped sum in a and returns true.
  return !__builtin_add_overflow(a, b, &a);
}

// n counters of more into sums; false when one does not fit. One pass
// without a branch per counter: the sums of a merge run over millions.
bool addCounters(uint64_t* sums, const uint64_t* more, size_t n) {
  bool carried = false;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t s = sums[i] + more[i];
    // Unsigned addition wraps, so a sum smaller than an addend means a carry: 2^64-1 plus 2 gives
    // 1. Every counter is still added after a carry.
    carried |= s < sums[i];
    sums[i] = s;
  }
  return !carried;
}

bool countersFit(const uint64_t* sums, const uint64_t* more, size_t n) {
  bool carried = false;
  for (size_t i = 0; i < n; ++i) carried |= sums[i] + more[i] < sums[i];
  return !carried;
}

bool fits(uint64_t a, uint64_t b) {
  // False exactly when a + b wraps past 2^64.
  return a + b >= a;
}

bool hitsFit(const HitTotals& sums, const HitTotals& more) {
  bool ok = countersFit(sums.tots.data(), more.tots.data(), TOT_COUNTERS) &&
            countersFit(sums.pcs.data(), more.pcs.data(), PC_COUNTERS);
  // Frame pixel counters are checked only when both sides have them.
  if (!more.framePixels.empty() && !sums.framePixels.empty()) {
    ok = ok &&
         countersFit(sums.framePixels.data(), more.framePixels.data(), sums.framePixels.size());
  }
  for (size_t k = 0; k < CHUNK_KINDS; ++k) ok = ok && fits(sums.idle[k], more.idle[k]);
  return ok && fits(sums.empty, more.empty);
}

bool sameCounters(const uint64_t* a, const uint64_t* b, size_t n) {
  // Byte comparison of the counter blocks, so a block of shared zeros equals an owned block that
  // is all zero.
  return std::memcmp(a, b, n * sizeof(uint64_t)) == 0;
}

bool addHits(HitTotals& sums, const HitTotals& more) {
  bool fits = addCounters(sums.tots.data(), more.tots.data(), TOT_COUNTERS) &&
              addCounters(sums.pcs.data(), more.pcs.data(), PC_COUNTERS);
  // Sums gains frame pixel counters first, and the count added is sums' own size.
  if (!more.framePixels.empty()) {
    sums.haveFramePixels();
    fits = fits &&
           addCounters(sums.framePixels.data(), more.framePixels.data(), sums.framePixels.size());
  }
  // The && short-circuits: after the first overflow the remaining idle and empty sums are skipped,
  // leaving the figures partly summed.
  for (size_t k = 0; k < CHUNK_KINDS; ++k) fits = fits && addTo(sums.idle[k], more.idle[k]);
  fits = fits && addTo(sums.empty, more.empty);
  // The per-chunk lists are appended, so more's entries follow these in order.
  sums.chunkHits.insert(sums.chunkHits.end(), more.chunkHits.begin(), more.chunkHits.end());
  sums.fileChunks.insert(sums.fileChunks.end(), more.fileChunks.begin(), more.fileChunks.end());
  sums.times.insert(sums.times.end(), more.times.begin(), more.times.end());
  return fits;
}

bool sameHits(const HitTotals& a, const HitTotals& b) {
  // Frame pixels are compared through framePixel(i) over every pixel index rather than by their
  // vectors.
  for (size_t i = 0; i < PIXEL_COUNTERS; ++i) {
    if (a.framePixel(i) != b.framePixel(i)) return false;
  }
  return a.tots == b.tots && a.pcs == b.pcs && std::equal(a.idle, a.idle + CHUNK_KINDS, b.idle) &&
         a.empty == b.empty && a.chunkHits == b.chunkHits && a.fileChunks == b.fileChunks &&
         a.times == b.times;
}

bool sameProblem(const FileProblem& a, const FileProblem& b) {
  // Two problems are the same when their offsets and message texts match.
  return a.offset == b.offset && problemMessage(a) == problemMessage(b);
}

}  // namespace

bool FileResult::operator==(const FileResult& o) const {
  return name == o.name && header == o.header && size == o.size &&
         compressedSize == o.compressedSize && sizeAtEnd == o.sizeAtEnd && opened == o.opened &&
         skipped == o.skipped && packets == o.packets && identity == o.identity &&
         std::equal(problems.begin(), problems.end(), o.problems.begin(), o.problems.end(),
                    sameProblem);
}

bool RunStatistics::add(const RunStatistics& more) {
  bool fits = addTo(packets, more.packets);
  // A key missing here gets a zero entry by operator[] before the add.
  for (const auto& [key, count] : more.chunkCounts) fits = fits && addTo(chunkCounts[key], count);
  if (hasHits() && more.hasHits()) {
    fits = fits && addHits(*tallies.hits, *more.tallies.hits);
  } else {
    // Hit tallies are dropped unless both runs kept them.
    tallies.hits.reset();
  }
  // Zero counters in more add nothing, and these counters are not made or marked.
  if (more.tallies.zero()) return fits;
  // counters() makes own storage in place of the shared zeros and marks these as written before
  // any add.
  const TallyCounters c = tallies.counters();
  return addCounters(c.types, more.tallies.types.data(), TYPE_COUNTERS) &&
         addCounters(c.pixels, more.tallies.pixels.get(), PIXEL_COUNTERS) &&
         addCounters(c.toas, more.tallies.toas.get(), TOA_COUNTERS) && fits;
}

bool RunStatistics::addFits(const RunStatistics& more) const {
  bool ok = fits(packets, more.packets);
  for (const auto& [key, count] : more.chunkCounts) {
    const auto it = chunkCounts.find(key);
    // A key absent here takes more's count as is, which always fits.
    ok = ok && (it == chunkCounts.end() || fits(it->second, count));
  }
  if (hasHits() && more.hasHits()) ok = ok && hitsFit(*tallies.hits, *more.tallies.hits);
  // When either side is all zero, the sum is the other's counters and cannot overflow.
  if (more.tallies.zero() || tallies.zero()) return ok;
  return ok && countersFit(tallies.types.data(), more.tallies.types.data(), TYPE_COUNTERS) &&
         countersFit(tallies.pixels.get(), more.tallies.pixels.get(), PIXEL_COUNTERS) &&
         countersFit(tallies.toas.get(), more.tallies.toas.get(), TOA_COUNTERS);
}

bool RunStatistics::operator==(const RunStatistics& o) const {
  // A run with hit tallies never equals one without.
  if (packets != o.packets || chunkCounts != o.chunkCounts || hasHits() != o.hasHits())
    return false;
  if (hasHits() && !sameHits(*tallies.hits, *o.tallies.hits)) return false;
  return tallies.types == o.tallies.types &&
         sameCounters(tallies.pixels.get(), o.tallies.pixels.get(), PIXEL_COUNTERS) &&
         sameCounters(tallies.toas.get(), o.tallies.toas.get(), TOA_COUNTERS);
}

}  // namespace morven
