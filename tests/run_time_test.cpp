// The run in time, from the timer packets of each chip half: the statistics
// document's statistics.time, the page's rate charts and the text report
// of --run-info. Small files built here give each timer case its figures,
// worked out by hand; mvgen's runs with the beam switched off give the
// rate, whole and cut into several files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FileBuilder.h"
#include "RunTool.h"
#include "format/MorvenFormat.h"
#include "mvgen_files.h"

namespace {

using namespace testing_files;
using namespace morven;
using namespace mvgen_files;
using nlohmann::json;

constexpr uint64_t TOP = uint64_t(1) << 63;

uint64_t timer(uint64_t type, uint64_t value, bool top = false) {
  return (top ? TOP : 0) | type << 55 | value;
}
uint64_t beat(uint64_t value, bool top = false) {
  return timer(VX7_EOC_HEARTBEAT, value, top);
}
uint64_t rise(uint64_t value, bool top = false) {
  return timer(VX7_EOC_SHUTTER_RISE, value, top);
}
uint64_t fall(uint64_t value, bool top = false) {
  return timer(VX7_EOC_SHUTTER_FALL, value, top);
}
uint64_t hit(uint64_t toa, bool top = false) {
  return (top ? TOP : 0) | uint64_t(5) << 55 | uint64_t(9) << 46 | toa << 30;
}

json documentOf(TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-p", "--json", "--no-image"};
  all.insert(all.end(), args.begin(), args.end());
  const RunResult r = runMvscan(all, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return json::parse(r.out);
}

FileBuilder fileOf(const std::vector<uint64_t>& packets, uint64_t type = MVHDR_VX7TOATOT) {
  FileBuilder f;
  f.header().chunk(type, packets);
  return f;
}

const std::string NO_TIME =
    R"({"first":0,"gaps":0,"heartbeats":0,"hits_closed":0,"hits_open":0,"hits_untimed":0,)"
    R"("jumps_back":0,"last":0,"open_ticks":0,"rate":{"counts":[],"first":0,"shift":16},)"
    R"("shutters":0,"timers":0,"wraps":0})";

// Each case: the packets of one ToA/ToT chunk and the file's time, worked
// out by hand.
TEST(RunTime, TimerCases) {
  struct Case {
    const char* name;
    std::vector<uint64_t> packets;
    std::string bottom, top, problems;
  };
  const std::vector<Case> cases = {
      // Two closed hits at 1000 (ToA 1000), one open at 1200 (after the
      // rise at 1100), one at 69632 (ToA 0x1000 after the heartbeat at
      // 66536: 0x10000 | 0x1000), one at 71000 after the fall.
      {"HeartbeatsAndAShutter",
       {beat(1000), hit(1000), hit(1000), rise(1100), hit(1200), beat(66536), hit(0x1000),
        fall(71000), hit(71000 & 0xFFFF)},
       R"({"first":1000,"gaps":0,"heartbeats":2,"hits_closed":3,"hits_open":2,"hits_untimed":0,)"
       R"("jumps_back":0,"last":71000,"open_ticks":69900,"rate":{"counts":[3,2],"first":0,)"
       R"("shift":16},"shutters":1,"timers":4,"wraps":0})",
       NO_TIME,
       "[]"},
      // Hits before the half's first timer packet have no time; the other
      // half's timer is not theirs.
      {"HitsBeforeTheFirstTimer",
       {hit(7), beat(500, true), hit(9), beat(600), hit(650), hit(510, true)},
       R"({"first":600,"gaps":0,"heartbeats":1,"hits_closed":1,"hits_open":0,"hits_untimed":2,)"
       R"("jumps_back":0,"last":600,"open_ticks":0,"rate":{"counts":[1],"first":0,"shift":16},)"
       R"("shutters":0,"timers":1,"wraps":0})",
       R"({"first":500,"gaps":0,"heartbeats":1,"hits_closed":1,"hits_open":0,"hits_untimed":0,)"
       R"("jumps_back":0,"last":500,"open_ticks":0,"rate":{"counts":[1],"first":0,"shift":16},)"
       R"("shutters":0,"timers":1,"wraps":0})",
       "[]"},
      // 2^55 - 100, then 50: a wrap, the time counts on to 2^55 + 50; the
      // hit after it at 2^55 + 50 (ToA 50) lands in bin 2^39.
      {"Wrap",
       {beat((uint64_t(1) << 55) - 100), beat(50), hit(50)},
       R"({"first":36028797018963868,"gaps":0,"heartbeats":2,"hits_closed":1,"hits_open":0,)"
       R"("hits_untimed":0,"jumps_back":0,"last":36028797018964018,"open_ticks":0,)"
       R"("rate":{"counts":[1],"first":549755813888,"shift":16},"shutters":0,"timers":2,)"
       R"("wraps":1})",
       NO_TIME,
       R"([{"half":"bottom","kind":"wrap","packet":2,"ticks":0}])"},
      // 10000, 20000, then 15000: back by 5000, the time stays at 20000
      // and goes on from there (16000 is 21000).
      {"JumpBack",
       {beat(10000), beat(20000), beat(15000), beat(16000)},
       R"({"first":10000,"gaps":0,"heartbeats":4,"hits_closed":0,"hits_open":0,"hits_untimed":0,)"
       R"("jumps_back":1,"last":21000,"open_ticks":0,"rate":{"counts":[],"first":0,"shift":16},)"
       R"("shutters":0,"timers":4,"wraps":0})",
       NO_TIME,
       R"([{"half":"bottom","kind":"jump_back","packet":3,"ticks":5000}])"},
      // Heartbeats every 1000 ticks, then none for 6000: a gap.
      {"MissingHeartbeats",
       {beat(1000, true), beat(2000, true), beat(3000, true), beat(9000, true), beat(10000, true)},
       NO_TIME,
       R"({"first":1000,"gaps":1,"heartbeats":5,"hits_closed":0,"hits_open":0,"hits_untimed":0,)"
       R"("jumps_back":0,"last":10000,"open_ticks":0,"rate":{"counts":[],"first":0,"shift":16},)"
       R"("shutters":0,"timers":5,"wraps":0})",
       R"([{"half":"top","kind":"gap","packet":4,"ticks":6000}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("t.mv", fileOf(c.packets));
    for (const char* threads : {"--threads=1", "--threads=2"}) {
      const json time = documentOf(dir, {threads, "t.mv"})["statistics"]["time"][0];
      EXPECT_EQ(time["bottom"].dump(), c.bottom);
      EXPECT_EQ(time["top"].dump(), c.top);
      EXPECT_EQ(time["problems"].dump(), c.problems);
    }
  }
}

// Hits of open shutters by ticks since the rise, from their ToA: the hit at
// 1200 is 100 ticks after the rise at 1100 (bin 0 of 256 ticks); the one at
// 69632, 68532 ticks after it (bin 267).
TEST(RunTime, HitsByTimeSinceTheShutterOpened) {
  TempDir dir;
  dir.write("t.mv", fileOf({beat(1000), rise(1100), hit(1200), beat(66536), hit(0x1000),
                            fall(71000), hit(5)}));
  const json bins = documentOf(dir, {"t.mv"})["statistics"]["time"][0]["shutter_hits"];
  std::vector<uint64_t> expected(268, 0);
  expected[0] = expected[267] = 1;
  EXPECT_EQ(bins["shift"], 8);
  EXPECT_EQ(bins["first"], 0);
  EXPECT_EQ(bins["counts"].get<std::vector<uint64_t>>(), expected);
  // A hit in a bin below the first one made (300 ticks after the rise,
  // then 100): the bins grow downwards.
  dir.write("down.mv", fileOf({rise(1000), hit(1300), hit(1100), hit(1300)}));
  const json down = documentOf(dir, {"down.mv"})["statistics"]["time"][0]["shutter_hits"];
  EXPECT_EQ(down.dump(), R"({"counts":[1,2],"first":0,"shift":8})");
}

// A hit 2^59 ticks after its shutter opened (the timer wrapped 16 times
// while the shutter stayed open) lies in one narrow bin far from 0: the
// page is written, its chart drawn (the ticks of its axis once went on
// for ever, the doubles there too coarse to step through the bin).
TEST(RunTime, HitFarFromTheRiseOnThePage) {
  std::vector<uint64_t> packets = {rise(10)};
  for (int i = 0; i < 16; ++i) {
    packets.push_back(beat((uint64_t(1) << 55) - 100));
    packets.push_back(beat(50));
  }
  packets.push_back(hit(60));
  TempDir dir;
  dir.write("far.mv", fileOf(packets));
  const RunResult r = runMvscan({"-p", "--no-image", "--html", "far.html", "far.mv"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string page = readWholeFile(dir.file("far.html"));
  EXPECT_NE(page.find("data-bin-width=\"256\" data-values=\"1\""), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

// A file without timer packets has no time (its hits none), and a counting
// run's hits count at the latest timer packet.
TEST(RunTime, WhatHasNoTime) {
  TempDir dir;
  dir.write("none.mv", fileOf({hit(1), hit(2)}));
  dir.write("pc.mv",
            fileOf({beat(70000), hit(1), rise(80000), fall(90000), hit(3)}, MVHDR_VX7PC24));
  const json none = documentOf(dir, {"none.mv"})["statistics"]["time"][0];
  EXPECT_EQ(none["bottom"]["hits_untimed"], 2);
  EXPECT_EQ(none["bottom"]["timers"], 0);
  const json pc = documentOf(dir, {"pc.mv"})["statistics"]["time"][0]["bottom"];
  EXPECT_EQ(pc["rate"].dump(), R"({"counts":[2],"first":1,"shift":16})");
  EXPECT_EQ(pc["hits_closed"], 2);
  EXPECT_EQ(pc["open_ticks"], 10000);
}

// What --run-info prints after the report: the clock from the board
// information, from --clock-mhz (which wins), or none (ticks); a timer
// fault on a line of its own.
TEST(RunTime, RunInfoLinesAndTheClock) {
  const std::vector<uint64_t> packets = {beat(10000), hit(10000 & 0xFFFF), rise(20000),
                                         hit(21000),  beat(15000),         fall(41000)};
  struct Case {
    const char* name;
    const char* board;  // payload of a board information chunk; "": none
    std::vector<std::string> options;
    const char* timeLines;
  };
  const std::string faults =
      "Timer      : 0 wraps, 1 jumps back, 0 gaps in the heartbeats\n"
      "Timer fault: the bottom half's timer jumped back by 5000 ticks at packet 5 of t.mv; its "
      "time went on from the value before\n";
  const std::vector<Case> cases = {
      // The fall at 41000 is 46000 after the jump back of 5000: the shutter
      // was open 26000 ticks, the run 36000.
      {"NoClock",
       "",
       {},
       "Run time   : 36000 ticks, no clock known\n"
       "Bottom half: 2 heartbeats, 1 shutters open 2.6e+04 ticks; hits 1 in "
       "shutters (1 each, 3.846e-05 per tick while open), 1 outside, 0 without "
       "time\n"},
      {"BoardClock",
       R"({"clock_mhz":2})",
       {},
       "Run time   : 0.018 s (36000 ticks at 2 MHz)\n"
       "Bottom half: 2 heartbeats, 1 shutters open "
       "0.013 s; hits 1 in shutters (1 each, 76.92 Hz "
       "while open), 1 outside, 0 without time\n"},
      {"OptionWins",
       R"({"clock_mhz":2})",
       {"--clock-mhz", "1"},
       "Run time   : 0.036 s (36000 ticks at 1 MHz)\n"
       "Bottom half: 2 heartbeats, 1 shutters open 0.026 s; hits 1 in shutters (1 each, 38.46 Hz "
       "while open), 1 outside, 0 without time\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FileBuilder f;
    f.header();
    if (*c.board != '\0') f.jsonChunk(MVHDR_BOARDINFO, c.board);
    f.chunk(MVHDR_VX7TOATOT, packets);
    dir.write("t.mv", f);
    std::vector<std::string> args = {"-p", "--no-image", "--run-info"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("t.mv");
    const RunResult r = runMvscan(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string identity =
        *c.board == '\0' ? "no chip, board or run information" : "clock 2 MHz";
    const std::string expected = "Run info   : t.mv: " + identity + "\n" + c.timeLines +
                                 "Top half   : 0 heartbeats, 0 shutters open 0 " +
                                 (*c.board != '\0' || !c.options.empty() ? "s" : "ticks") +
                                 "; hits 0 in shutters, 0 outside, 0 without time\n" + faults;
    const size_t at = r.out.find("Run info   :");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at), expected);
    // Before it, the report of the short options as ever.
    std::vector<std::string> plain = {"-p", "--no-image", "t.mv"};
    EXPECT_EQ(runMvscan(plain, dir.path()).out, r.out.substr(0, at));
  }
}

TEST(RunTime, OptionsRefusedWhereTheyDoNothing) {
  TempDir dir;
  dir.write("t.mv", fileOf({beat(1)}));
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"--run-info", "t.mv"}, "### --run-info goes with the text report of -p or --merge\n"},
      {{"-p", "--json", "--run-info", "t.mv"},
       "### --run-info goes with the text report of -p or --merge\n"},
      {{"-f", "--clock-mhz", "640", "t.mv"}, "### --clock-mhz goes with -p or --merge\n"},
      {{"-p", "--clock-mhz", "0", "t.mv"},
       "### --clock-mhz: argument not in range (above 0, at most 1e6 MHz)\n"},
      {{"-p", "--clock-mhz", "fast", "t.mv"}, "### --clock-mhz: error in argument\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = runMvscan(c.args, dir.path());
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.out + r.err, c.line);
  }
}

// A run of mvgen with the beam off from 0.01 s to 0.02 s of its 640 MHz
// clock: the rate of each half is zero there and at the generated rate
// around it; the run time is that of the file's timer packets; the same
// from the documents of the run cut into three files, merged.
class BeamOff : public ::testing::Test {
 protected:
  static constexpr double CLOCK = 640e6;
  void SetUp() override {
    const RunResult g = runMvgen({"-n", "2000000", "-B", "0.01:0.02", "-o", dir.file("run.mv")});
    ASSERT_EQ(g.status, 0) << g.err;
    // The first and last timer packet, read from the file here.
    for (uint64_t w : packets(dir.file("run.mv"))) {
      const uint64_t type = (w >> 55) & 0xFF;
      if (type < VX7_EOC_HEARTBEAT || type > VX7_EOC_SHUTTER_FALL) continue;
      const uint64_t t = w & 0x7FFFFFFFFFFFFFULL;
      if (firstTimer == 0) firstTimer = t;
      lastTimer = t;
    }
  }
  // The run cut into three files at data chunks: the first with the JSON
  // chunks.
  std::vector<std::string> cutIntoThree() {
    const std::vector<RawChunk> chunks = rawChunks(dir.file("run.mv"));
    FileBuilder parts[3];
    for (FileBuilder& p : parts) p.header();
    size_t data = 0;
    for (const RawChunk& c : chunks) {
      const bool isData = (c.type & MVHDR_GROUPID_MASK) == MVHDR_GROUPID_DATA;
      parts[isData ? std::min<size_t>(data++ / 41, 2) : 0].bytesChunk(c.type, c.payload);
    }
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
      names.push_back("part" + std::to_string(i) + ".mv");
      dir.write(names.back(), parts[i]);
    }
    return names;
  }
  // Checks the rate of a page's chart of one half: zero in every bin wholly
  // inside the beam's off time, and above half the mean in every whole
  // bin outside it, but the first and last.
  void checkRate(const std::string& page, const char* half) {
    const std::string id = std::string("id=\"rate-") + half + "\"";
    const size_t at = page.find(id);
    ASSERT_NE(at, std::string::npos);
    auto attribute = [&](const char* name) {
      const size_t from = page.find(std::string(name) + "=\"", at) + std::strlen(name) + 2;
      return page.substr(from, page.find('"', from) - from);
    };
    const double width = std::stod(attribute("data-bin-width"));
    std::istringstream values(attribute("data-values"));
    std::vector<double> rate;
    for (double v; values >> v;) rate.push_back(v);
    ASSERT_GT(rate.size(), 100u);
    double sum = 0;
    for (double v : rate) sum += v;
    const double mean = sum / double(rate.size());
    size_t off = 0, on = 0;
    for (size_t i = 1; i + 1 < rate.size(); ++i) {
      const double from = double(i) * width, to = from + width;
      if (from >= 0.01 + width && to <= 0.02 - width) {
        EXPECT_EQ(rate[i], 0) << half << " bin " << i;
        ++off;
      } else if (to <= 0.01 - width || from >= 0.02 + width) {
        EXPECT_GT(rate[i], mean / 2) << half << " bin " << i;
        ++on;
      }
    }
    EXPECT_GT(off, 50u);
    EXPECT_GT(on, 100u);
  }
  TempDir dir;
  uint64_t firstTimer = 0, lastTimer = 0;
};

TEST_F(BeamOff, RateIsZeroWhileTheBeamIsOff) {
  ASSERT_EQ(runMvscan({"-p", "--no-image", "--html", "run.html", "run.mv"}, dir.path()).status, 0);
  const std::string page = readWholeFile(dir.file("run.html"));
  checkRate(page, "bottom");
  checkRate(page, "top");
  const size_t at = page.find("<span id=\"run-time\">") + 20;
  EXPECT_NEAR(std::stod(page.substr(at)), double(lastTimer - firstTimer) / CLOCK, 1e-6);
}

TEST_F(BeamOff, MergedDocumentsOfTheCutRunEqualOneRun) {
  const std::vector<std::string> parts = cutIntoThree();
  std::vector<std::string> merge = {"--merge", "--no-image", "--html", "merged.html"};
  for (const std::string& p : parts) {
    const RunResult r = runMvscan({"-p", "--json", "--no-image", p}, dir.path());
    ASSERT_EQ(r.status, 0);
    dir.write(p + ".json", FileBuilder().raw(r.out));
    merge.push_back(p + ".json");
  }
  std::vector<std::string> run = {"-p", "--json", "--no-image"};
  run.insert(run.end(), parts.begin(), parts.end());
  const json one = json::parse(runMvscan(run, dir.path()).out);
  merge.push_back("--json");
  const json merged = json::parse(runMvscan(merge, dir.path()).out);
  EXPECT_EQ(merged["statistics"]["time"], one["statistics"]["time"]);
  ASSERT_EQ(one["statistics"]["time"].size(), 3u);
  const std::string page = readWholeFile(dir.file("merged.html"));
  checkRate(page, "bottom");
  checkRate(page, "top");
  // The files joined: the run time short of the whole by about a heartbeat
  // interval (0x10000 ticks, and the step of a hit) at each of the two cuts.
  const size_t at = page.find("<span id=\"run-time\">") + 20;
  const double whole = double(lastTimer - firstTimer) / CLOCK;
  EXPECT_LE(std::stod(page.substr(at)), whole + 1e-9);
  EXPECT_GE(std::stod(page.substr(at)), whole - 2 * 70000 / CLOCK);
  EXPECT_NE(page.find(">file 3</text>"), std::string::npos);
}

}  // namespace

namespace {

// A document's time members damaged: each refused by --merge with its
// line, the document left out of nothing (no report is made).
TEST(RunTime, DamagedTimeMembersRefused) {
  TempDir dir;
  dir.write("t.mv", fileOf({beat(1000), rise(1100), hit(1200), fall(2000), hit(1500),
                            beat(1000, true), hit(1100, true)}));
  const json good = documentOf(dir, {"t.mv"});
  struct Case {
    const char* name;
    std::function<void(json&)> damage;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"NotACount", [](json& t) { t["top"]["hits_open"] = -1; },
       "time[0].top.hits_open is -1, not a count"},
      {"MemberMissing", [](json& t) { t["bottom"].erase("gaps"); },
       "time[0].bottom has no member gaps"},
      {"HalfNotAnObject", [](json& t) { t["bottom"] = 3; }, "time[0].bottom is 3, not an object"},
      {"NarrowBins", [](json& t) { t["bottom"]["rate"]["shift"] = 15; },
       "time[0].bottom.rate.shift is 15, not 16 to 63"},
      {"RateAgainstHits", [](json& t) { t["bottom"]["rate"]["counts"][0] = 7; },
       "time[0].bottom.rate does not hold the hits in and out of shutters"},
      {"HitsAgainstChunks", [](json& t) { t["top"]["hits_untimed"] = 5; },
       "time[0] counts 8 hits, its file's data chunks 3"},
      {"EndsBeforeItStarts", [](json& t) { t["bottom"]["first"] = 5000; },
       "time[0].bottom ends before it starts"},
      {"OpenTooLong", [](json& t) { t["bottom"]["open_ticks"] = 99999; },
       "time[0].bottom has shutters open longer than it ran"},
      {"ShutterHitsTooMany", [](json& t) { t["shutter_hits"]["counts"][0] = 9; },
       "time[0].shutter_hits holds more hits than the open shutters had"},
      {"UnknownProblem",
       [](json& t) {
         t["problems"] =
             json::array({{{"kind", "late"}, {"half", "top"}, {"packet", 1}, {"ticks", 0}}});
       },
       "time[0].problems[0].kind is \"late\", not \"jump_back\", \"gap\" or \"wrap\""},
      {"ProblemsPastCounts",
       [](json& t) {
         t["problems"] =
             json::array({{{"kind", "gap"}, {"half", "top"}, {"packet", 1}, {"ticks", 0}}});
       },
       "time[0].problems lists more problems than the counts of top say"},
      {"BinsPastTheTime", [](json& t) { t["bottom"]["rate"]["first"] = UINT64_MAX; },
       "time[0].bottom.rate has bins past the last time of 64 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json doc = good;
    c.damage(doc["statistics"]["time"][0]);
    dir.write("d.json", FileBuilder().raw(doc.dump()));
    const RunResult r = runMvscan({"--merge", "d.json"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out,
              std::string("### Cannot merge d.json: malformed statistics (") + c.why + ")\n");
  }
  // The list of another length than the files': refused; null: no time.
  json fewer = good;
  fewer["statistics"]["time"] = json::array();
  dir.write("d.json", FileBuilder().raw(fewer.dump()));
  EXPECT_EQ(runMvscan({"--merge", "d.json"}, dir.path()).out,
            "### Cannot merge d.json: malformed statistics (time holds 0 files, chunk_hits 1)\n");
  json none = good;
  none["statistics"]["time"][0] = nullptr;
  dir.write("d.json", FileBuilder().raw(none.dump()));
  EXPECT_EQ(runMvscan({"--merge", "d.json"}, dir.path()).status, 0);
}

}  // namespace

namespace {

// The page leaves out the spectra a run has no data for: no ToA or ToT
// charts for a counting run, no count spectrum for a ToA/ToT run; a run of
// both kinds has all three.
TEST(QuickLookPage, ChartsWithoutDataLeftOut) {
  TempDir dir;
  dir.write("toa.mv", fileOf({beat(1), hit(5), hit(9)}));
  dir.write("pc.mv", fileOf({beat(1), hit(5) | 40, hit(9) | 7}, MVHDR_VX7PC24));
  const struct {
    std::vector<std::string> files;
    bool toa, count;
  } cases[] = {
      {{"toa.mv"}, true, false}, {{"pc.mv"}, false, true}, {{"toa.mv", "pc.mv"}, true, true}};
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-p", "--no-image", "--html", "page.html"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    ASSERT_EQ(runMvscan(args, dir.path()).status, 0);
    const std::string page = readWholeFile(dir.file("page.html"));
    SCOPED_TRACE(c.files.size() == 2 ? "both" : c.files[0]);
    EXPECT_EQ(page.find("id=\"toa-spectrum\"") != std::string::npos, c.toa);
    EXPECT_EQ(page.find("id=\"tot-spectrum\"") != std::string::npos, c.toa);
    EXPECT_EQ(page.find("id=\"count-spectrum\"") != std::string::npos, c.count);
  }
}

}  // namespace
