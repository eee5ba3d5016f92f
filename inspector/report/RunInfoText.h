// The text report's lines on which run each file is of and on the run in
// time (mvscan --run-info), after the statistics block: what the files'
// JSON chunks say, the run time from the timer packets, the shutters and
// the hits in them per half, and the timers' faults.
#ifndef MORVEN_RUNINFOTEXT_H
#define MORVEN_RUNINFOTEXT_H

#include <ostream>
#include <vector>

#include "scan/RunStatistics.h"
#include "scan/RunTime.h"

namespace morven {

// times[i] is the time of files[i]; clockMhz the clock given (0: the
// files').
void printRunInfo(const std::vector<FileResult>& files, const std::vector<FileTime>& times,
                  double clockMhz, std::ostream& out);

}  // namespace morven

#endif  // MORVEN_RUNINFOTEXT_H
