// The tallies of a run as one value: one counter per type byte, per pixel
// index (18 bits: half, EoC block, pixel number) and per ToA value, and,
// while the quick-look report wants them, the hit tallies. The statistics
// scan fills them, merging adds those of other runs, and the picture and
// every report read them.
//
// The counters take 2.5 MiB: a run that never tallies (the file check, a
// run over many small files whose every file starts from a reset) must not
// clear them for every file. So they are written only through counters()
// and add(), which mark them, and clear() clears only marked counters.
// Nor are they made before they are first written: until then the pixel
// and ToA counters are one block of zeros that all tallies share for
// reading, so that an inspector that never tallies costs nothing for them.
#ifndef MORVEN_RUNTALLIES_H
#define MORVEN_RUNTALLIES_H

#include <cstdint>
#include <memory>
#include <vector>

#include "scan/PacketTally.h"

namespace morven {

struct RunTallies {
  // The counters, all zero; no hit tallies.
  RunTallies();
  // A copy of every counter and of the hit tallies.
  RunTallies(const RunTallies& other);
  RunTallies(RunTallies&&) = default;
  RunTallies& operator=(RunTallies&&) = default;

  // Counters from calloc, or the shared zeros, which are not freed.
  struct Free {
    void operator()(uint64_t* p) const;
  };
  std::vector<uint64_t> types;               // TYPE_COUNTERS
  std::unique_ptr<uint64_t[], Free> pixels;  // PIXEL_COUNTERS
  std::unique_ptr<uint64_t[], Free> toas;    // TOA_COUNTERS
  std::unique_ptr<HitTotals> hits;           // null while not kept

  // The counters to write to (the statistics scan's).
  TallyCounters counters() {
    if (pixels.get() == sharedZeros()) own();
    _zero = false;
    return {types.data(), pixels.get(), toas.get()};
  }
  // Every counter back to zero; the hit tallies, if kept, too.
  void clear();
  // Keeps the hit tallies (cleared) or drops them.
  void keepHits(bool on);
  // Adds the counters of more (not its hit tallies). While these counters
  // are all zero, the two swap their counters instead: the sum is more's,
  // and no page of it is copied or touched.
  void add(RunTallies& more);
  // No counter has been written since the last clear: all are zero.
  bool zero() const { return _zero; }

 private:
  // The block of zeros read in place of counters not yet made.
  static uint64_t* sharedZeros();
  // Counters of its own in place of the shared zeros.
  void own();

  // No counter has been handed out for writing since the last clear.
  bool _zero = false;
};

}  // namespace morven

#endif  // MORVEN_RUNTALLIES_H
