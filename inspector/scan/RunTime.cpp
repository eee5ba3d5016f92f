/*
 * Turns each chip half's timer packets into a running time and bins hits by that time. TimeBins
 * keep counts on a power-of-two grid and widen by summing pairs, so merged tallies stay exact.
 * seeTimer is called on each timer packet in stream order. It updates the half's offset, latest
 * time, heartbeat and shutter state, and records figures and problems in facts when given.
 */
#include "scan/RunTime.h"

#include <algorithm>

namespace morven {

void TimeBins::widen() {
  ++shift;
  // Empty bins only raise the shift.
  if (counts.empty()) return;
  const uint64_t newFirst = first >> 1;
  // For example, first=5 with four bins (5..8) gives new first 2 and last bin 8>>1=4, so three
  // bins: 5 goes to 2, 6 and 7 go to 3, and 8 goes to 4.
  std::vector<uint64_t> wide(((first + counts.size() - 1) >> 1) - newFirst + 1, 0);
  for (size_t i = 0; i < counts.size(); ++i) wide[((first + i) >> 1) - newFirst] += counts[i];
  counts.swap(wide);
  first = newFirst;
}

void TimeBins::add(uint64_t t, uint64_t n, size_t most) {
  if (n == 0) return;
  for (;;) {
    const uint64_t i = t >> shift;
    if (counts.empty()) {
      first = i;
      counts.assign(1, n);
      return;
    }
    const uint64_t low = std::min(first, i);
    const uint64_t high = std::max(first + counts.size() - 1, i);
    // The bins needed number high-low+1, so high-low < most keeps at most `most` bins.
    if (high - low < most) {
      if (i < first) {
        counts.insert(counts.begin(), first - i, 0);
        first = i;
      } else if (i >= first + counts.size()) {
        counts.resize(i - first + 1, 0);
      }
      counts[i - first] += n;
      return;
    }
    // After widening, the loop recomputes the hit's bin with the larger shift.
    widen();
  }
}

void TimeBins::add(const TimeBins& other, size_t most) {
  if (other.counts.empty()) return;
  while (shift < other.shift) widen();
  // Each count lands in the bin of its bin's start: these bins are as wide
  // or wider, on the same grid.
  for (size_t i = 0; i < other.counts.size(); ++i)
    add((other.first + i) << other.shift, other.counts[i], most);
}

void FileTime::addHits(const FileTime& other) {
  for (int h = 0; h < 2; ++h) {
    HalfTime& t = halves[h];
    const HalfTime& o = other.halves[h];
    t.hitsOpen += o.hitsOpen;
    t.hitsClosed += o.hitsClosed;
    t.hitsUntimed += o.hitsUntimed;
    t.rate.add(o.rate, RATE_BINS);
  }
  shutterHits.add(other.shutterHits, SHUTTER_BINS);
}

namespace {

// Timer values are 55 bits wide.
constexpr uint64_t TIMER_RANGE = uint64_t(1) << 55;

void tell(FileTime* facts, TimerProblem::Kind kind, bool top, uint64_t packet, uint64_t ticks) {
  // Only the first MAX_TIMER_PROBLEMS are kept; callers count every problem.
  if (facts->problems.size() < MAX_TIMER_PROBLEMS)
    facts->problems.push_back(TimerProblem{kind, top, packet, ticks});
}

}  // namespace

void seeTimer(RunClock& clock, uint64_t w, uint64_t packet, FileTime* facts) {
  const bool top = packetIsTop(w);
  const uint64_t type = packetType(w);
  const uint64_t raw = packetTimer(w);
  HalfClock& c = clock.halves[top];
  HalfTime* f = facts ? &facts->halves[top] : nullptr;
  uint64_t t = raw;
  // The first packet sets the time to its raw value with zero offset.
  if (!c.known) {
    c.known = true;
    if (f) f->first = raw;
  } else if (raw >= c.raw) {
    t = raw + c.offset;
  } else if (c.raw - raw > TIMER_RANGE / 2) {
    c.offset += TIMER_RANGE;
    t = raw + c.offset;
    if (f) {
      ++f->wraps;
      tell(facts, TimerProblem::Kind::Wrap, top, packet - clock.packetBase, 0);
    }
  } else {
    if (f) {
      ++f->jumpsBack;
      tell(facts, TimerProblem::Kind::JumpBack, top, packet - clock.packetBase, c.raw - raw);
    }
    // The offset is chosen so this packet's time equals the last time, and later values continue
    // from there.
    c.offset = c.last - raw;
    t = c.last;
  }
  c.raw = raw;
  c.last = t;
  if (f) {
    ++f->timers;
    f->last = t;
  }
  if (type == VX7_EOC_HEARTBEAT) {
    if (c.beat) {
      const uint64_t interval = t - c.lastBeat;
      if (c.interval == 0) {
        c.interval = interval;
      } else if (interval / 2 > c.interval && f) {
        ++f->gaps;
        tell(facts, TimerProblem::Kind::Gap, top, packet - clock.packetBase, interval);
      }
    }
    c.beat = true;
    c.lastBeat = t;
    if (f) ++f->heartbeats;
  } else if (type == VX7_EOC_SHUTTER_RISE) {
    // A rise while open (its fall lost) starts a new shutter.
    c.open = true;
    c.rise = t;
    if (f) ++f->shutters;
  } else if (c.open) {
    c.open = false;
    if (f) f->openTicks += t - c.rise;
  }
}

}  // namespace morven
