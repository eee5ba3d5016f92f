// The time of a file from its timer packets, per chip half: how long it
// ran, its hits over that time, its shutters and the hits in them.
//
// Each chip half sends timer packets of its own, each with a 55-bit value
// of the readout clock: heartbeats at regular intervals, and the shutter's
// rise and fall, which carry the same clock (T0 sync and control data are
// not read as time). Times are ticks of that clock:
//
// - The value wraps to 0 after 2^55 ticks: a value more than 2^54 below the
//   last one is a wrap, and the time counts on past 2^55.
// - A smaller step back is a timer that jumped back: it is reported, and
//   the time goes on from the last one (the gap is taken as none), so that
//   no hit after it is put before the hits that came first.
// - A heartbeat interval more than twice the file's first one is a gap
//   (heartbeats missing): reported, and the time follows the values.
//
// A hit counts at the time of the latest timer packet of its half before
// it, to within the heartbeat interval. In a ToA/ToT chunk its 16-bit ToA
// gives the tick: the latest time with its low 16 bits replaced by the ToA,
// 0x10000 later when that would be before the latest time; the rate counts
// such a hit at that time. That is exact while the heartbeats come at least every 0x10000
// ticks; a hit later than that after the latest timer packet of its half
// gets a time a multiple of 0x10000 too early. The hits of an open shutter
// are tallied by that time since the shutter's rise. Hits before the first
// timer packet of their half have no time and are counted apart.
//
// Hits per time are kept in bins of a power of two ticks on one grid of
// all times, so that two tallies of the same file add exactly: the bins
// double in width (pairs summed) whenever the hits span more than the
// largest number of bins. The result depends only on the hits, not on the
// order in which they were tallied.
#ifndef MORVEN_RUNTIME_H
#define MORVEN_RUNTIME_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/MorvenFormat.h"
#include "format/Packet.h"

namespace morven {

// Hits per time: bin i counts the hits with (time >> shift) == first + i.
struct TimeBins {
  unsigned shift = 0;
  uint64_t first = 0;
  std::vector<uint64_t> counts;

  // n hits at time t; the bins widen while the hits span more than most.
  void add(uint64_t t, uint64_t n, size_t most);
  // The hits of other (bins of any width) into these.
  void add(const TimeBins& other, size_t most);
  // Twice as wide bins.
  void widen();
  bool operator==(const TimeBins&) const = default;
};

// The rate: bins of at least 0x10000 ticks (the ToA's range, the interval
// of heartbeats that keep the ToA exact), at most RATE_BINS of them.
constexpr unsigned RATE_SHIFT = 16;
constexpr size_t RATE_BINS = 1024;
// Hits by time since their shutter's rise: at least 256 ticks wide, at
// most SHUTTER_BINS from the rise on.
constexpr unsigned SHUTTER_SHIFT = 8;
constexpr size_t SHUTTER_BINS = 512;

// A place where a half's timer is at fault.
struct TimerProblem {
  enum class Kind { JumpBack, Gap, Wrap };
  Kind kind = Kind::JumpBack;
  bool top = false;
  uint64_t packet = 0;  // the timer packet's number in the file's stream, from 1
  uint64_t ticks = 0;   // how far back it jumped; the gap's length; 0 for a wrap
  bool operator==(const TimerProblem&) const = default;
};
// The first few problems of a file are kept; the counts count them all.
constexpr size_t MAX_TIMER_PROBLEMS = 8;

struct HalfTime {
  uint64_t timers = 0;      // timer packets read as time
  uint64_t heartbeats = 0;  // of those, heartbeats
  uint64_t first = 0;       // time of the first timer packet (its value)
  uint64_t last = 0;        // time of the last one
  uint64_t shutters = 0;    // shutter rises
  uint64_t openTicks = 0;   // ticks from each rise to the fall that closed it
  uint64_t wraps = 0, jumpsBack = 0, gaps = 0;
  // Hits while its shutter was open, closed (or not seen yet), and before
  // its first timer packet.
  uint64_t hitsOpen = 0, hitsClosed = 0, hitsUntimed = 0;
  TimeBins rate{RATE_SHIFT, 0, {}};  // timed hits at their times
  bool operator==(const HalfTime&) const = default;
};

// One file: [0] the bottom half, [1] the top half.
struct FileTime {
  HalfTime halves[2];
  // Hits of ToA/ToT chunks in open shutters, by ticks since the rise.
  TimeBins shutterHits{SHUTTER_SHIFT, 0, {}};
  std::vector<TimerProblem> problems;

  // Whether any timer packet was read.
  bool timed() const { return halves[0].timers + halves[1].timers > 0; }
  // The hits that a tally of part of the file's words found (not its timer
  // figures, which the reader of the stream keeps).
  void addHits(const FileTime& other);
  bool operator==(const FileTime&) const = default;
};

// The timer state of one half while its stream is read.
struct HalfClock {
  uint64_t raw = 0;       // the last value as read
  uint64_t offset = 0;    // time = raw + offset
  uint64_t last = 0;      // the latest time
  uint64_t rise = 0;      // the open shutter's rise
  uint64_t lastBeat = 0;  // the last heartbeat's time
  uint64_t interval = 0;  // the first heartbeat interval (0: none yet)
  bool known = false;     // a timer packet was read
  bool open = false;
  bool beat = false;  // a heartbeat was read
};
struct RunClock {
  HalfClock halves[2];
  uint64_t packetBase = 0;  // packets of the stream before the file's first
};

// The packet types read as time.
constexpr bool isTimerType(uint64_t type) {
  return type - VX7_EOC_HEARTBEAT <= VX7_EOC_SHUTTER_FALL - VX7_EOC_HEARTBEAT;
}

// A timer packet w (number `packet` of the run's stream) moves the clock on; with
// facts, its figures and problems go there.
void seeTimer(RunClock& clock, uint64_t w, uint64_t packet, FileTime* facts);

// The hits of one stretch of words between timer packets go to their
// half's time: counted in or out of the shutter, and into the rate at the
// time of the latest timer packet, those carried 0x10000 ticks later (their
// ToA wrapped after it).
inline void addStretch(const RunClock& clock, FileTime& sums, const uint64_t hits[2],
                       const uint64_t carried[2]) {
  for (int h = 0; h < 2; ++h) {
    if (hits[h] == 0) continue;
    const HalfClock& c = clock.halves[h];
    HalfTime& t = sums.halves[h];
    if (!c.known) {
      t.hitsUntimed += hits[h];
      continue;
    }
    (c.open ? t.hitsOpen : t.hitsClosed) += hits[h];
    t.rate.add(c.last, hits[h] - carried[h], RATE_BINS);
    t.rate.add(c.last + 0x10000, carried[h], RATE_BINS);
  }
}

// The time of a hit with this ToA after the latest time `last`.
constexpr uint64_t hitTime(uint64_t last, uint64_t toa) {
  const uint64_t t = (last & ~uint64_t(0xFFFF)) | toa;
  return t < last ? t + 0x10000 : t;
}

}  // namespace morven

#endif  // MORVEN_RUNTIME_H
