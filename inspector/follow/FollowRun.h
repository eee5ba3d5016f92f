// What a run does while it follows its last file: at every tick the
// statistics picture and the quick-look page are written anew (each
// replacing its file in one step) and the status line is told the packets
// and problems so far.
#ifndef MORVEN_FOLLOWRUN_H
#define MORVEN_FOLLOWRUN_H

#include <cstdint>
#include <functional>

#include "io/FollowSource.h"
#include "report/RunSettings.h"
#include "scan/DataInspector.h"

namespace morven {

// page(refreshSeconds): writes the quick-look page and list of the run so
// far (none: the run writes neither); problems: the run's count of
// problems so far; snapshot: writes the JSON document so far (none:
// empty). Every referenced object must outlive the run.
FollowSettings followSettings(const RunSettings& s, DataInspector& inspector,
                              std::function<void(int)> page, const uint64_t& problems,
                              std::function<void()> snapshot);

}  // namespace morven

#endif  // MORVEN_FOLLOWRUN_H
