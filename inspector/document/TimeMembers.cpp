/*
 * Turns the time figures of one file into a statistics.time entry and reads such an entry back
 * with checks of types, ranges and the relations between its figures. fileTimeJson and readHalf
 * both go through the one HALF_MEMBERS table, so the names written and the names read agree. While
 * reading, the helpers throw Bad at the first thing wrong, and takeFileTime catches it and stores
 * the reason in TimeLists. After that, every later entry is ignored. timeRefusal then checks an
 * entry that was read against the file's hits per data chunk.
 */
#include "document/TimeMembers.h"

#include <stdexcept>

namespace morven {

namespace {

using nlohmann::json;

// Index 0 is the bottom half and index 1 the top, matching FileTime::halves and the bool
// TimerProblem::top.
const char* const HALF_NAMES[2] = {"bottom", "top"};

// Gives "" for a value outside the enum.
const char* kindName(TimerProblem::Kind k) {
  switch (k) {
    case TimerProblem::Kind::JumpBack:
      return "jump_back";
    case TimerProblem::Kind::Gap:
      return "gap";
    case TimerProblem::Kind::Wrap:
      return "wrap";
  }
  return "";
}

json binsJson(const TimeBins& b) {
  return {{"shift", b.shift}, {"first", b.first}, {"counts", b.counts}};
}

// The counts of a half, in the order of the document.
struct HalfMember {
  const char* key;
  uint64_t HalfTime::*member;
};
// The members of a half in document order, used both for writing (halfJson) and for reading
// (readHalf).
constexpr HalfMember HALF_MEMBERS[] = {
    {"timers", &HalfTime::timers},
    {"heartbeats", &HalfTime::heartbeats},
    {"first", &HalfTime::first},
    {"last", &HalfTime::last},
    {"shutters", &HalfTime::shutters},
    {"open_ticks", &HalfTime::openTicks},
    {"wraps", &HalfTime::wraps},
    {"jumps_back", &HalfTime::jumpsBack},
    {"gaps", &HalfTime::gaps},
    {"hits_open", &HalfTime::hitsOpen},
    {"hits_closed", &HalfTime::hitsClosed},
    {"hits_untimed", &HalfTime::hitsUntimed},
};

json halfJson(const HalfTime& h) {
  json half = json::object();
  for (const HalfMember& m : HALF_MEMBERS) half[m.key] = h.*m.member;
  half["rate"] = binsJson(h.rate);
  return half;
}

// A refused entry: what is wrong, where.
struct Bad {
  std::string why;
};
// The message is the path and then what is wrong, e.g. "time[0].bottom has no member rate".
[[noreturn]] void bad(const std::string& where, const std::string& what) {
  throw Bad{where + " " + what};
}

// Refuses a value that is not an object and a missing key; the returned reference points into
// object.
const json& member(const json& object, const std::string& where, const char* key) {
  if (!object.is_object()) bad(where, "is " + object.dump() + ", not an object");
  const auto it = object.find(key);
  if (it == object.end()) bad(where, std::string("has no member ") + key);
  return *it;
}

// Only a non-negative integer counts: negative numbers, fractions, strings and null are refused.
uint64_t countAt(const json& object, const std::string& where, const char* key) {
  const json& v = member(object, where, key);
  if (!v.is_number_unsigned()) bad(where + "." + key, "is " + v.dump() + ", not a count");
  return v.get<uint64_t>();
}

// shift must be from leastShift to 63, and there may be at most most bins, every one a count.
TimeBins readBins(const json& object, const std::string& where, unsigned leastShift, size_t most) {
  TimeBins b;
  const uint64_t shift = countAt(object, where, "shift");
  if (shift < leastShift || shift > 63)
    bad(where + ".shift",
        "is " + std::to_string(shift) + ", not " + std::to_string(leastShift) + " to 63");
  b.shift = unsigned(shift);
  b.first = countAt(object, where, "first");
  const json& counts = member(object, where, "counts");
  if (!counts.is_array()) bad(where + ".counts", "is not a list");
  if (counts.size() > most)
    bad(where + ".counts", "holds more than " + std::to_string(most) + " bins");
  for (const json& c : counts) {
    if (!c.is_number_unsigned()) bad(where + ".counts", "holds " + c.dump() + ", not a count");
    b.counts.push_back(c.get<uint64_t>());
  }
  // The last bin must start at a time of 64 bits.
  if (!b.counts.empty() && (b.first > (UINT64_MAX >> b.shift) - (b.counts.size() - 1)))
    bad(where, "has bins past the last time of 64 bits");
  return b;
}

// Saturates at UINT64_MAX instead of wrapping around on overflow.
uint64_t sumOf(const TimeBins& b) {
  uint64_t s = 0;
  for (uint64_t c : b.counts) {
    if (__builtin_add_overflow(s, c, &s)) return UINT64_MAX;
  }
  return s;
}

HalfTime readHalf(const json& object, const std::string& where) {
  HalfTime h;
  for (const HalfMember& m : HALF_MEMBERS) h.*m.member = countAt(object, where, m.key);
  h.rate = readBins(member(object, where, "rate"), where + ".rate", RATE_SHIFT, RATE_BINS);
  // Heartbeats and shutters are kinds of timer packet, so neither can exceed timers.
  if (h.heartbeats > h.timers || h.shutters > h.timers)
    bad(where, "counts more heartbeats or shutters than timer packets");
  if (h.first > h.last) bad(where, "ends before it starts");
  // last - first cannot wrap here, because first > last was refused just above.
  if (h.openTicks > h.last - h.first) bad(where, "has shutters open longer than it ran");
  // A half with no timer packet has no times, wraps, jumps, gaps or timed hits; untimed hits are
  // still allowed.
  if (h.timers == 0 &&
      (h.first | h.last | h.wraps | h.jumpsBack | h.gaps | h.hitsOpen | h.hitsClosed) != 0)
    bad(where, "has figures of time without a timer packet");
  // The rate bins hold every hit in and out of shutters. The second test catches hitsOpen +
  // hitsClosed wrapping past 64 bits.
  if (sumOf(h.rate) != h.hitsOpen + h.hitsClosed || h.hitsOpen + h.hitsClosed < h.hitsOpen)
    bad(where + ".rate", "does not hold the hits in and out of shutters");
  return h;
}

}  // namespace

// A default FileTime, with no timer packets or hits, is written as null.
json fileTimeJson(const FileTime& t) {
  if (t == FileTime()) return nullptr;
  json problems = json::array();
  for (const TimerProblem& p : t.problems) {
    problems.push_back({{"kind", kindName(p.kind)},
                        {"half", HALF_NAMES[p.top]},
                        {"packet", p.packet},
                        {"ticks", p.ticks}});
  }
  return {{"bottom", halfJson(t.halves[0])},
          {"top", halfJson(t.halves[1])},
          {"shutter_hits", binsJson(t.shutterHits)},
          {"problems", problems}};
}

void takeFileTime(const json& entry, size_t i, TimeLists& lists) {
  // Once an entry has been refused, later entries are not read, so the refusal kept is that of the
  // first bad entry.
  if (!lists.refusal.empty()) return;
  const std::string where = "time[" + std::to_string(i) + "]";
  try {
    FileTime t;
    // A null entry adds a default FileTime, which keeps times in step with the file list.
    if (!entry.is_null()) {
      for (int h = 0; h < 2; ++h) {
        t.halves[h] = readHalf(member(entry, where, HALF_NAMES[h]), where + "." + HALF_NAMES[h]);
      }
      t.shutterHits = readBins(member(entry, where, "shutter_hits"), where + ".shutter_hits",
                               SHUTTER_SHIFT, SHUTTER_BINS);
      const uint64_t open = t.halves[0].hitsOpen + t.halves[1].hitsOpen;
      // Shutter hits are hits in open shutters, so they cannot exceed the open hits of both halves
      // together.
      if (sumOf(t.shutterHits) > open)
        bad(where + ".shutter_hits", "holds more hits than the open shutters had");
      const json& problems = member(entry, where, "problems");
      if (!problems.is_array() || problems.size() > MAX_TIMER_PROBLEMS)
        bad(where + ".problems",
            "is not a list of at most " + std::to_string(MAX_TIMER_PROBLEMS) + " problems");
      // Problems listed, by kind index and half. The check below pairs 0 with jumps back, 1 with
      // gaps and 2 with wraps. The list may hold fewer than the counts say, but never more.
      uint64_t told[3][2] = {};
      for (size_t k = 0; k < problems.size(); ++k) {
        const std::string at = where + ".problems[" + std::to_string(k) + "]";
        const json& p = problems[k];
        TimerProblem problem;
        const json& kind = member(p, at, "kind");
        const json& half = member(p, at, "half");
        // Comparing the JSON value with a string never matches a value that is not a string, so
        // such a kind reaches the refusal.
        if (kind == "jump_back") {
          problem.kind = TimerProblem::Kind::JumpBack;
        } else if (kind == "gap") {
          problem.kind = TimerProblem::Kind::Gap;
        } else if (kind == "wrap") {
          problem.kind = TimerProblem::Kind::Wrap;
        } else {
          bad(at + ".kind", "is " + kind.dump() + ", not \"jump_back\", \"gap\" or \"wrap\"");
        }
        if (half != "bottom" && half != "top")
          bad(at + ".half", "is " + half.dump() + ", not \"bottom\" or \"top\"");
        problem.top = half == "top";
        problem.packet = countAt(p, at, "packet");
        problem.ticks = countAt(p, at, "ticks");
        ++told[int(problem.kind)][problem.top];
        t.problems.push_back(problem);
      }
      for (int h = 0; h < 2; ++h) {
        const HalfTime& ht = t.halves[h];
        if (told[0][h] > ht.jumpsBack || told[1][h] > ht.gaps || told[2][h] > ht.wraps)
          bad(where + ".problems",
              "lists more problems than the counts of " + std::string(HALF_NAMES[h]) + " say");
      }
    }
    // Only a fully checked entry is added; on a refusal the partly read one is dropped.
    lists.times.push_back(std::move(t));
  } catch (const Bad& b) {
    lists.refusal = b.why;
  }
}

// The hits in open shutters, in closed ones and untimed, over both halves, must equal the file's
// hits. Example: bottom 3+1+0 and top 2+0+1 make 7, which agrees with hits 7.
std::string timeRefusal(const FileTime& t, uint64_t hits, size_t file) {
  // No time known (a file of a document without it, merged before).
  if (t == FileTime()) return {};
  uint64_t timed = 0;
  for (const HalfTime& h : t.halves) timed += h.hitsOpen + h.hitsClosed + h.hitsUntimed;
  if (timed == hits) return {};
  return "time[" + std::to_string(file) + "] counts " + std::to_string(timed) +
         " hits, its file's data chunks " + std::to_string(hits);
}

}  // namespace morven
