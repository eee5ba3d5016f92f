// The quick-look page's section on the run in time: the rate per half in
// hits per second over the run, the shutters and the hits in them, and the
// timers' faults (report/TimeFigures.h).
#include <cstdio>
#include <string>

#include "report/HtmlParts.h"
#include "report/QuickLook.h"
#include "report/TimeFigures.h"

namespace morven::html {

namespace {

// Fixed digits after the point, e.g. decimal(1.5, 6) gives "1.500000".
std::string decimal(double v, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

// A figure with about four significant digits.
std::string figure(double v) {
  // For example, 12345.6 gives "1.235e+04" and 0.000123456 gives "0.0001235".
  char text[64];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

// Writes one row per half. The open time and the rate both come from openTicks through t.seconds.
// The rate header says Hz only when a clock is known.
void shutterTable(std::ostream& out, const TimeFigures& t) {
  const std::string unit = t.unit();
  out << "<table id=\"shutters\"><tr><th>Half</th><th class=\"n\">Shutters</th>"
         "<th class=\"n\">Open ["
      << unit << "]</th><th class=\"n\">Hits in shutters</th><th class=\"n\">Hits per shutter</th>"
      << "<th class=\"n\">Rate while open [" << (t.clockMhz > 0 ? "Hz" : "hits per tick")
      << "]</th><th class=\"n\">Hits outside</th><th class=\"n\">Hits without time</th></tr>\n";
  const char* names[2] = {"bottom", "top"};
  for (int h = 0; h < 2; ++h) {
    const HalfFigures& f = t.halves[h];
    const double open = t.seconds(f.openTicks);
    // A dash stands in for a ratio whose divisor is zero. For example, 200 hits in 4 shutters give
    // 50 per shutter, and over 0.5 open seconds give 400 Hz.
    out << "<tr><td>" << names[h] << "</td><td class=\"n\">" << f.shutters
        << "</td><td class=\"n\">" << figure(open) << "</td><td class=\"n\">" << f.hitsOpen
        << "</td><td class=\"n\">"
        << (f.shutters > 0 ? figure(double(f.hitsOpen) / double(f.shutters)) : "-")
        << "</td><td class=\"n\">" << (open > 0 ? figure(double(f.hitsOpen) / open) : "-")
        << "</td><td class=\"n\">" << f.hitsClosed << "</td><td class=\"n\">" << f.hitsUntimed
        << "</td></tr>\n";
  }
  out << "</table>\n";
}

}  // namespace

void timeSection(std::ostream& out, const QuickLook& q) {
  const TimeFigures t = timeFiguresOf(q.times, q.files, q.clockMhz);
  out << "<h2>The run in time</h2>\n";
  // Without timer packets the section is only this note: no charts, shutter table or timer faults.
  if (!t.timed) {
    out << "<p class=\"note\" id=\"time-note\">No timer packets (heartbeats, shutter edges): "
           "the run has no time axis. The hits per data chunk are below.</p>\n";
    return;
  }
  const bool clock = t.clockMhz > 0;
  // With a clock the run time is shown in seconds to six decimals; without one it is the raw tick
  // count.
  out << "<p class=\"note\" id=\"time-note\">Run time <span id=\"run-time\">"
      << (clock ? decimal(t.seconds(t.ticks), 6) : std::to_string(t.ticks)) << "</span> "
      << t.unit() << " (" << t.ticks << " clock ticks"
      << (clock ? " at " + figure(t.clockMhz) + " MHz" : "")
      << "), from the timer packets of each file, the files one after the other. "
      << (clock ? ""
                : "No clock is known (no clock_mhz in the board information, no --clock-mhz): "
                  "the axis is in clock ticks. ")
      << "A hit counts at the latest timer packet of its half; bins of " << t.binTicks
      << " ticks.</p>\n<div class=\"row\">";
  Chart c;
  c.width = 900, c.height = 220, c.mean = false, c.withData = true;
  c.binWidth = t.seconds(t.binTicks);
  // This turns hits per bin into a rate. With a clock, a 0.5 s bin holding 40 hits gives 40 / 0.5
  // = 80 hits per second. Without a clock, 40 hits in a 250000-tick bin give 40 × 1e6 / 250000 =
  // 160 per 10^6 ticks.
  c.yScale = clock ? 1.0 / c.binWidth : 1e6 / double(t.binTicks);
  c.xLabel = clock ? "run time [s]" : "run time [clock ticks]";
  c.yLabel = clock ? "hits per second" : "hits per 10^6 ticks";
  // File marks appear only when there is more than one file, numbered from 1.
  if (t.fileStarts.size() > 1) {
    for (const auto& [file, start] : t.fileStarts)
      c.marks.emplace_back(t.seconds(start), "file " + std::to_string(file + 1));
  }
  const char* names[2] = {"bottom", "top"};
  for (int h = 0; h < 2; ++h) {
    c.id = std::string("rate-") + names[h];
    c.title = std::string("Hit rate, ") + names[h] + " half";
    chartSvg(out, c, t.halves[h].rate);
  }
  out << "</div>\n<div class=\"row\">";
  shutterTable(out, t);
  out << "</div>\n";
  uint64_t inShutters = 0;
  for (uint64_t n : t.shutterHits.counts) inShutters += n;
  // The ToA chart is drawn only when some hit fell inside a shutter.
  if (inShutters > 0) {
    Chart s;
    s.id = "shutter-time", s.title = "Hits by time since their shutter opened (ToA)";
    s.width = 900, s.height = 220, s.withData = true;
    const double tick = clock ? 1.0 / t.clockMhz : 1.0;  // microseconds per tick
    // Bins are 2^shift ticks wide. With first 3 and shift 4 the axis starts at 48 ticks, which is
    // 1.2 µs at 40 MHz, and each bin spans 16 ticks, or 0.4 µs.
    s.x0 = double(t.shutterHits.first << t.shutterHits.shift) * tick;
    s.binWidth = double(uint64_t(1) << t.shutterHits.shift) * tick;
    s.xLabel = clock ? "time since the shutter opened [\u00b5s]" : "ticks since the shutter opened";
    s.yLabel = "hits";
    chartSvg(out, s, t.shutterHits.counts);
    out << "<p class=\"note\">A hit's time is the latest timer packet of its half with its low "
           "16 bits replaced by the hit's ToA (0x10000 later when that is before the timer "
           "packet): exact while heartbeats come at least every 0x10000 ticks.</p>\n";
  }
  // The fault counts are printed for every timed run, even when all are zero.
  out << "<p class=\"note\" id=\"timer-faults\">Timer faults: " << t.wraps << " wraps, "
      << t.jumpsBack << " jumps back, " << t.gaps << " gaps in the heartbeats.</p>\n";
  // Each file's problems are listed as HTML-escaped text.
  if (!t.problems.empty()) {
    out << "<ul id=\"timer-problems\">";
    for (const FileTimeProblem& p : t.problems)
      out << "<li>" << escape(timerProblemText(p, q.files)) << "</li>";
    out << "</ul>\n";
  }
}

}  // namespace morven::html
