/*
 * Joins the per-file times onto one axis. It sums the per-half counters and timer faults over all
 * files and gives each timed file a span from its earliest to its latest timer value across both
 * halves. The spans are laid end to end in file order. It then picks a power-of-two bin width for
 * the rate chart and moves each file's rate counts onto the joined axis. timerProblemText turns
 * one fault into a sentence naming the half, the packet and the file.
 */
#include "report/TimeFigures.h"

#include <algorithm>

namespace morven {

TimeFigures timeFiguresOf(const std::vector<FileTime>& times, const std::vector<FileResult>& files,
                          double clockMhz) {
  TimeFigures f;
  f.clockMhz = clockMhz;
  // The loop stops at the first positive clock, so a given clock wins; otherwise the first file
  // that has one does.
  for (size_t i = 0; i < files.size() && f.clockMhz <= 0; ++i) {
    const std::optional<double>& c = files[i].identity.clockMhz;
    if (c && *c > 0) f.clockMhz = *c;
  }
  // Each file's span, from the first timer packet of either half to the
  // last, and where it starts on the joined axis.
  struct Span {
    size_t file;
    uint64_t from, to, start;
  };
  std::vector<Span> spans;
  for (size_t i = 0; i < times.size(); ++i) {
    const FileTime& t = times[i];
    for (int h = 0; h < 2; ++h) {
      const HalfTime& ht = t.halves[h];
      HalfFigures& hf = f.halves[h];
      hf.timers += ht.timers, hf.heartbeats += ht.heartbeats, hf.shutters += ht.shutters;
      hf.openTicks += ht.openTicks;
      hf.hitsOpen += ht.hitsOpen, hf.hitsClosed += ht.hitsClosed, hf.hitsUntimed += ht.hitsUntimed;
      f.wraps += ht.wraps, f.jumpsBack += ht.jumpsBack, f.gaps += ht.gaps;
    }
    for (const TimerProblem& p : t.problems) f.problems.push_back({i, p});
    f.shutterHits.add(t.shutterHits, SHUTTER_BINS);
    if (!t.timed()) continue;
    f.timed = true;
    // start is the axis length so far, so each file begins where the one before ended; from starts
    // at the maximum so that any timer value lowers it.
    Span s{i, UINT64_MAX, 0, f.ticks};
    for (const HalfTime& ht : t.halves) {
      if (ht.timers == 0) continue;
      s.from = std::min(s.from, ht.first);
      s.to = std::max(s.to, ht.last);
    }
    spans.push_back(s);
    f.fileStarts.emplace_back(i, f.ticks);
    // A file adds to minus from; e.g. timers from 1000 to 5000 add 4000 ticks, and the next file
    // starts 4000 later.
    f.ticks += s.to - s.from;
  }
  // Bins of a power of two ticks, as few as fit the run in the chart's bins.
  f.binTicks = uint64_t(1) << RATE_SHIFT;
  while (f.ticks / f.binTicks >= RATE_CHART_BINS) f.binTicks <<= 1;
  // The width doubled until ticks / binTicks is below RATE_CHART_BINS, so the added 1 keeps a bin
  // for the last tick and the count stays at most RATE_CHART_BINS; no time gives no bins.
  const uint64_t bins = f.timed ? f.ticks / f.binTicks + 1 : 0;
  for (HalfFigures& hf : f.halves) hf.rate.assign(bins, 0);
  for (const Span& s : spans) {
    for (int h = 0; h < 2; ++h) {
      const TimeBins& r = times[s.file].halves[h].rate;
      for (size_t j = 0; j < r.counts.size(); ++j) {
        // A bin of the file counts where it starts (its first hit may be
        // later, within its width).
        const uint64_t t = (r.first + j) << r.shift;
        // A bin's start is clamped into the file's span and shifted to where the file starts on
        // the axis; a bin starting before the first timer lands at the file's start.
        const uint64_t at = s.start + (t > s.from ? std::min(t, s.to) - s.from : 0);
        f.halves[h].rate[std::min<uint64_t>(at / f.binTicks, bins - 1)] += r.counts[j];
      }
    }
  }
  return f;
}

std::string timerProblemText(const FileTimeProblem& p, const std::vector<FileResult>& files) {
  const TimerProblem& t = p.problem;
  const std::string half = t.top ? "the top half's " : "the bottom half's ";
  const std::string where =
      " at packet " + std::to_string(t.packet) + " of " +
      (p.file < files.size() ? files[p.file].name : "file " + std::to_string(p.file + 1));
  switch (t.kind) {
    case TimerProblem::Kind::JumpBack:
      return half + "timer jumped back by " + std::to_string(t.ticks) + " ticks" + where +
             "; its time went on from the value before";
    case TimerProblem::Kind::Gap:
      // substr(3) drops the leading " at" of where, leaving " packet N of name" after "up to".
      return half + "heartbeats stopped for " + std::to_string(t.ticks) + " ticks, up to" +
             where.substr(3) + " (more than twice the first interval)";
    case TimerProblem::Kind::Wrap:
      return half + "timer wrapped past 2^55" + where + "; its time counted on";
  }
  // Reached only for a kind outside the switch's cases, which gives an empty string.
  return {};
}

}  // namespace morven
