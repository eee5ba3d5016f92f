/*
 * Prints one identity line per opened file, then the run's time figures from timeFiguresOf: total
 * run time, per half the heartbeats, shutters and hits, the timer wrap, jump and gap counts, and
 * one line per timer fault. Identity parts are joined with commas. When no file has timer packets
 * it prints a single run-time line and stops.
 */
#include "report/RunInfoText.h"

#include <cstdio>
#include <string>

#include "report/TimeFigures.h"

namespace morven {

namespace {

// Four significant digits with %g, so 2.5 stays "2.5" and 123456.0 becomes "1.235e+05".
std::string figure(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

std::string identityText(const RunIdentity& id) {
  std::string text;
  // A ", " goes before every part but the first, so parts the identity lacks leave no stray
  // separators.
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (id.run) add("run " + std::to_string(*id.run));
  if (id.chip) add("chip " + *id.chip);
  if (id.revision) add("revision " + *id.revision);
  if (id.board) add("board " + *id.board);
  if (id.firmware) add("firmware " + *id.firmware);
  if (id.clockMhz) add("clock " + figure(*id.clockMhz) + " MHz");
  if (id.mode) add("mode " + *id.mode);
  if (id.start) add("start " + *id.start);
  return text.empty() ? "no chip, board or run information" : text;
}

}  // namespace

void printRunInfo(const std::vector<FileResult>& files, const std::vector<FileTime>& times,
                  double clockMhz, std::ostream& out) {
  for (const FileResult& f : files) {
    if (f.opened) out << "Run info   : " << f.name << ": " << identityText(f.identity) << '\n';
  }
  // A clockMhz of 0 lets timeFiguresOf take the first positive clock among the files' identities.
  const TimeFigures t = timeFiguresOf(times, files, clockMhz);
  if (!t.timed) {
    out << "Run time   : no timer packets\n";
    return;
  }
  // With a known clock the line reads "X s (N ticks at C MHz)"; without one it gives only the tick
  // count and "no clock known".
  out << "Run time   : " << (t.clockMhz > 0 ? figure(t.seconds(t.ticks)) + " s (" : "") << t.ticks
      << " ticks" << (t.clockMhz > 0 ? " at " + figure(t.clockMhz) + " MHz)" : ", no clock known")
      << '\n';
  const char* names[2] = {"Bottom half: ", "Top half   : "};
  for (int h = 0; h < 2; ++h) {
    const HalfFigures& f = t.halves[h];
    // The open time is in seconds with a clock, else in ticks; unit() names which.
    const double open = t.seconds(f.openTicks);
    out << names[h] << f.heartbeats << " heartbeats, " << f.shutters << " shutters open "
        << figure(open) << ' ' << t.unit() << "; hits " << f.hitsOpen << " in shutters";
    // The parenthesis opens only when there were shutters, so hits per shutter never divides by
    // zero; the rate also needs a nonzero open time, and the closing parenthesis has the same
    // condition.
    if (f.shutters > 0) out << " (" << figure(double(f.hitsOpen) / double(f.shutters)) << " each";
    if (f.shutters > 0 && open > 0)
      out << ", " << figure(double(f.hitsOpen) / open) << (t.clockMhz > 0 ? " Hz" : " per tick")
          << " while open";
    if (f.shutters > 0) out << ')';
    out << ", " << f.hitsClosed << " outside, " << f.hitsUntimed << " without time\n";
  }
  out << "Timer      : " << t.wraps << " wraps, " << t.jumpsBack << " jumps back, " << t.gaps
      << " gaps in the heartbeats\n";
  for (const FileTimeProblem& p : t.problems)
    out << "Timer fault: " << timerProblemText(p, files) << '\n';
}

}  // namespace morven
