// The two histograms of the reports as values, binned once for the text
// report and the JSON document alike: the ToA values of the statistics
// scan and the data-chunk sizes of the file check.
#ifndef MORVEN_HISTOGRAM_H
#define MORVEN_HISTOGRAM_H

#include <algorithm>
#include <cstdint>
#include <deque>
#include <numeric>
#include <vector>

#include "format/MorvenFormat.h"

namespace morven {

// Bin i counts the values from i * width up to (i + 1) * width.
struct Histogram {
  uint64_t width = 1;
  std::vector<uint64_t> counts;
};

// The 65536 ToA tallies in bins equal parts of them (at least one bin).
// Each bin sums a run of neighbouring counters, without a division per
// counter: all 65536 are summed for every histogram.
inline Histogram toaHistogramOf(const uint64_t* toas, int bins) {
  Histogram h;
  const uint64_t nbins = uint64_t(std::max(bins, 1));
  h.width = (nbins + 65535) / nbins;
  h.counts.assign(nbins, 0);
  for (uint64_t j = 0, v = 0; v < VX7_TOA_VALUES; ++j, v += h.width) {
    h.counts[j] = std::accumulate(toas + v, toas + std::min<uint64_t>(v + h.width, VX7_TOA_VALUES),
                                  uint64_t(0));
  }
  return h;
}

// The sizes in bins equal parts of the largest. The bins need only the
// largest size, so the list is scanned rather than sorted. Without any size
// the histogram is drawn as if the largest were 0: a width of 1, every bin
// empty.
inline Histogram chunkSizeHistogramOf(const std::deque<uint64_t>& sizes, int bins) {
  Histogram h;
  uint64_t max = 0;
  for (uint64_t s : sizes) max = std::max(max, s);
  const uint64_t nbins = uint64_t(std::max(bins, 1));
  h.width = (max + nbins - 1) / nbins + 1;
  h.counts.assign(nbins, 0);
  for (uint64_t s : sizes) ++h.counts[s / h.width];
  return h;
}

}  // namespace morven

#endif  // MORVEN_HISTOGRAM_H
