// The run in time, as the reports show it: the files' times (scan/RunTime.h)
// joined in file order on one axis, in seconds of the readout clock, the
// rate per half in bins that fit the run, the shutters and the hits in
// them, and where a timer was at fault.
//
// Each file's time runs from its first timer packet to its last; the files
// follow one another on the axis in file order, each starting where the one
// before ended (a run cut into several files is joined again, within a
// heartbeat interval; runs of their own follow one another). The clock is
// the one given (--clock-mhz), else the first that a file's board
// information gives (clock_mhz); without one the axis is in clock ticks.
#ifndef MORVEN_TIMEFIGURES_H
#define MORVEN_TIMEFIGURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "scan/RunStatistics.h"
#include "scan/RunTime.h"

namespace morven {

// The rate is drawn in about this many bins at most.
constexpr size_t RATE_CHART_BINS = 400;

struct HalfFigures {
  uint64_t timers = 0, heartbeats = 0, shutters = 0;
  uint64_t openTicks = 0;
  uint64_t hitsOpen = 0, hitsClosed = 0, hitsUntimed = 0;
  // Hits per bin of binTicks ticks from the start of the joined axis.
  std::vector<uint64_t> rate;
};

struct FileTimeProblem {
  size_t file;  // index in the run's files
  TimerProblem problem;
};

struct TimeFigures {
  bool timed = false;   // some file has timer packets
  double clockMhz = 0;  // 0: none known, the axis in ticks
  uint64_t ticks = 0;   // the joined axis: the files' times one after another
  uint64_t binTicks = 0;
  HalfFigures halves[2];  // [0] bottom, [1] top
  // Where each file starts on the axis (ticks), for files with time.
  std::vector<std::pair<size_t, uint64_t>> fileStarts;
  // Hits by ticks since their shutter opened (ToA/ToT runs), all files.
  TimeBins shutterHits{SHUTTER_SHIFT, 0, {}};
  std::vector<FileTimeProblem> problems;
  uint64_t wraps = 0, jumpsBack = 0, gaps = 0;

  // Seconds of n ticks (or ticks when no clock is known).
  double seconds(uint64_t n) const { return clockMhz > 0 ? double(n) / (clockMhz * 1e6) : n; }
  const char* unit() const { return clockMhz > 0 ? "s" : "ticks"; }
};

// The figures of a run's files: times[i] of files[i]; clockMhz the clock
// given (0: from the files).
TimeFigures timeFiguresOf(const std::vector<FileTime>& times, const std::vector<FileResult>& files,
                          double clockMhz);

// A timer problem as a sentence: "the top half's timer jumped back by 5000
// ticks at packet 17 of run.mv".
std::string timerProblemText(const FileTimeProblem& p, const std::vector<FileResult>& files);

}  // namespace morven

#endif  // MORVEN_TIMEFIGURES_H
