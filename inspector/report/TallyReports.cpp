// Reports over the tallies of the statistics scan: the counts per type
// byte and the ToA histogram.
#include "report/TallyReports.h"

#include "format/Packet.h"
#include "report/Histogram.h"
#include "text/Format.h"

namespace morven {

void logEocCounters(const RunTallies& tallies, std::ostream& out, bool all) {
  out << "=> EoC counters:" << std::endl;
  bool any = false;
  for (uint64_t i = 0; i < 256; ++i) {
    const uint64_t count = tallies.types[i];
    if (!all && count == 0) continue;
    any = true;
    out << decString(i, 3) << "  " << decString(count);
    const char* name = i >= VX7_EOC_MAX_COLS ? controlTypeName(i) : nullptr;
    if (name != nullptr) {
      out << "  (" << name << ")";
    } else if (i >= VX7_EOC_MAX_COLS && count != 0) {
      out << "  (?\?\?)";
    }
    out << std::endl;
  }
  if (!any) out << "<none>" << std::endl;
}

void toaHistogram(const RunTallies& tallies, std::ostream& out, int bins) {
  const Histogram h = toaHistogramOf(tallies.toas.get(), bins);
  out << "  ToA     Bin Count" << std::endl;
  out << "-------   ---------" << std::endl;
  for (uint64_t j = 0; j < h.counts.size(); ++j) {
    // Each row gives a bin's lower edge, j times the width, then its count; the line after the
    // loop is the upper edge of the last bin.
    out << decString(j * h.width, 6) << "     " << decString(h.counts[j], 6) << std::endl;
  }
  out << decString(h.counts.size() * h.width, 6) << std::endl;
  out << std::endl;
}

}  // namespace morven
