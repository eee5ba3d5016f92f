// The statistics document's writer and reader as a pair: random result
// values of every kind (hit tallies or none, Pelvan framing, skips, streams
// and compressed files, problems whose messages need escaping, counts and
// lists at their limits) are written and read back equal, member for
// member; two documents read into one sum equal the sum of their values;
// and sums past 64 bits are refused.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "document/StatisticsDocument.h"
#include "document/StatisticsWriter.h"
#include "format/ChunkTypes.h"
#include "format/MorvenFormat.h"
#include "format/Packet.h"

namespace {

using namespace morven;

constexpr uint64_t MAX_U64 = ~uint64_t(0);

struct Shape {
  const char* name;
  bool hits;      // the quick-look tallies
  bool pelvan;    // Pelvan framing: words that count in the total only
  uint64_t skip;  // packets each file may skip
  bool streams;   // sizes of 0 (pipes) and compressed sizes
  bool frames;    // frame-data pixel tallies
  bool limits;    // counts near 2^64, every ToA value, many pixels
  size_t files;
};

// A run's values that one run could have made: every relation the reader
// checks holds (type counts from the pixel counts, packets from the files,
// skips within the setting).
struct Values {
  CountingSettings counting;
  std::vector<FileResult> files;
  RunStatistics statistics;
};

class RandomValues {
 public:
  explicit RandomValues(uint64_t seed) : _rng(seed) {}

  Values make(const Shape& shape, const std::string& prefix) {
    Values v;
    v.counting = {shape.skip, below(2) == 1, below(2) == 1, shape.pelvan};
    RunStatistics& st = v.statistics;
    if (shape.hits) st.tallies.keepHits(true);
    const TallyCounters c = st.tallies.counters();
    const uint64_t big = uint64_t(1) << 61;
    // Pixels of data type bytes (below 224), both halves.
    const size_t pixels = shape.limits ? 30000 : 1 + below(200);
    uint64_t pixelTotal = 0;
    for (size_t i = 0; i < pixels; ++i) {
      const uint64_t index = (below(2) << 17) | (below(VX7_EOC_MAX_COLNR + 1) << 9) | below(512);
      const uint64_t n = shape.limits && i == 0 ? big : 1 + below(1000);
      c.pixels[index] += n;
      c.types[bitField(index, 16, 9)] += n;
      pixelTotal += n;
    }
    for (uint64_t t = VX7_EOC_MAX_COLNR + 1; t < TYPE_COUNTERS; ++t) {
      if (below(4) == 0) c.types[t] = below(5000);
    }
    if (shape.limits) c.types[TYPE_COUNTERS - 1] = big;
    // ToA counts: at most one per pixel word.
    uint64_t toaLeft = pixelTotal;
    const size_t toas = shape.limits ? VX7_TOA_VALUES : below(300);
    for (size_t i = 0; i < toas && toaLeft > 0; ++i) {
      const uint64_t value = shape.limits ? i : below(VX7_TOA_VALUES);
      const uint64_t n = 1 + below(std::min<uint64_t>(toaLeft, 50));
      c.toas[value] += n;
      toaLeft -= n;
    }
    for (uint64_t key : {MVHDR_VX7TOATOT, MVHDR_VX7PC24, MVHDR_VX7FRAME8, MVHDR_BOARDINFO,
                         MVHDR_RUNINFO, MVHDR_VX7CFG}) {
      if (classifyHeader(key).accepted && classifyHeader(key).counterKey == key && below(3) != 0)
        st.chunkCounts[key] = shape.limits ? big : 1 + below(100);
    }
    if (shape.hits) fillHits(*st.tallies.hits, shape);

    uint64_t counted = 0;
    for (uint64_t n : st.tallies.types) counted += n;
    if (shape.pelvan) counted += below(1000);  // headers, trailers and fill words
    for (size_t f = 0; f < shape.files; ++f) {
      FileResult r;
      r.name = prefix + std::to_string(f) + (f == 1 ? " \"quoted\" µ\t.mv" : ".mv");
      r.header = "MORVEN";
      const uint64_t share = f + 1 == shape.files ? counted : below(counted / 2 + 1);
      counted -= share;
      r.skipped = below(shape.skip + 1);
      r.packets = share + r.skipped;
      st.packets += r.packets;
      const bool pipe = shape.streams && below(2) == 0;
      r.size = pipe || r.packets > (MAX_U64 - 8) / 8 - 100 ? 0 : 8 + 8 * r.packets + below(8);
      if (shape.streams && !pipe) r.compressedSize = 1 + below(r.size + 1);
      for (size_t p = below(4); p > 0; --p) {
        const std::string message = p == 1 ? "Invalid header \x01 \\ \"x\" \u00b5 " : "Truncated";
        r.problems.emplace_back(ProblemKind::Recorded, below(1u << 30), 0, std::string(),
                                message + std::to_string(below(100)));
      }
      // Which run: any of its members, texts that need escaping.
      RunIdentity& id = r.identity;
      if (below(2) == 0) id.chip = "W" + std::to_string(below(99)) + "-\"A\"\u00b5";
      if (below(2) == 0) id.revision = "1." + std::to_string(below(9));
      if (below(2) == 0) id.board = "MRV-" + std::to_string(below(9999));
      if (below(2) == 0) id.firmware = "2.7." + std::to_string(below(9));
      if (below(2) == 0) id.clockMhz = shape.limits ? 1e300 : 640.0 / double(1 + below(7));
      if (below(2) == 0) id.run = shape.limits ? MAX_U64 : below(100000);
      if (below(2) == 0) id.start = "2026-12-" + std::to_string(10 + below(20)) + "T08:00:00Z";
      if (below(2) == 0) id.mode = below(2) == 0 ? "ToA/ToT" : "PC24\n";
      v.files.push_back(std::move(r));
    }
    return v;
  }

 private:
  uint64_t below(uint64_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<uint64_t>(0, n - 1)(_rng);
  }

  void fillHits(HitTotals& h, const Shape& shape) {
    for (size_t i = below(40); i > 0; --i) h.tots[below(TOT_COUNTERS)] += 1 + below(99);
    for (size_t i = below(40); i > 0; --i) h.pcs[below(PC_COUNTERS)] += 1 + below(99);
    if (shape.limits) {
      h.tots[TOT_COUNTERS - 1] = MAX_U64;
      h.pcs[PC_COUNTERS - 1] = MAX_U64;
    }
    if (shape.frames) {
      h.haveFramePixels();
      for (size_t i = 1 + below(50); i > 0; --i)
        h.framePixels[below(PIXEL_COUNTERS)] += 1 + below(9);
    }
    h.idle[size_t(ChunkKind::ToaTot)] = below(100);
    h.idle[size_t(ChunkKind::Pc24)] = below(100);
    h.idle[size_t(ChunkKind::Other)] = shape.limits ? MAX_U64 : below(100);
    h.empty = below(100);
    for (size_t f = 0; f < shape.files; ++f) {
      const uint64_t chunks = below(6);
      h.fileChunks.push_back(chunks);
      uint64_t hits = 0;
      for (uint64_t k = 0; k < chunks; ++k) {
        h.chunkHits.push_back(below(3) == 0 ? 0 : below(1u << 20));
        hits += h.chunkHits.back();
      }
      h.times.push_back(timeOf(hits, shape));
    }
  }

  // A file's time that counts its hits: some without time, the others in
  // and out of shutters at random times, with bins of any width; at the
  // limits, the last time of 64 bits and the most bins.
  FileTime timeOf(uint64_t hits, const Shape& shape) {
    FileTime t;
    if (hits == 0 && below(2) == 0) return t;
    for (int h = 0; h < 2; ++h) {
      HalfTime& half = t.halves[h];
      const uint64_t share = h == 1 ? hits : below(hits + 1);
      hits -= share;
      half.hitsUntimed = below(share + 1);
      uint64_t timed = share - half.hitsUntimed;
      if (timed == 0 && below(2) == 0) {
        half.hitsUntimed = share;
        continue;
      }
      half.timers = 1 + below(1000);
      half.heartbeats = below(half.timers + 1);
      half.shutters = below(half.timers - half.heartbeats + 1);
      half.first = shape.limits ? MAX_U64 - (uint64_t(1) << 40) : below(uint64_t(1) << 54);
      half.last = half.first + below(uint64_t(1) << 40);
      half.openTicks = below(half.last - half.first + 1);
      half.wraps = below(3), half.jumpsBack = below(3), half.gaps = below(3);
      half.rate.shift = RATE_SHIFT + unsigned(below(10));
      const uint64_t firstBin = half.first >> half.rate.shift;
      const uint64_t bins = shape.limits ? RATE_BINS : 1 + below(RATE_BINS);
      half.rate.first = std::min(firstBin, (MAX_U64 >> half.rate.shift) - (bins - 1));
      half.rate.counts.assign(bins, 0);
      half.hitsOpen = below(timed + 1);
      half.hitsClosed = timed - half.hitsOpen;
      for (uint64_t left = timed; left > 0;) {
        const uint64_t n = 1 + below(left);
        half.rate.counts[below(bins)] += n;
        left -= n;
      }
      for (uint64_t k = 0; k < half.jumpsBack && t.problems.size() < MAX_TIMER_PROBLEMS; ++k)
        t.problems.push_back({TimerProblem::Kind::JumpBack, h == 1, 1 + below(1000), below(99)});
      if (half.gaps > 0) t.problems.push_back({TimerProblem::Kind::Gap, h == 1, below(99), 7});
    }
    const uint64_t open = t.halves[0].hitsOpen + t.halves[1].hitsOpen;
    t.shutterHits.shift = SHUTTER_SHIFT + unsigned(below(4));
    t.shutterHits.first = below(9);
    t.shutterHits.counts.assign(shape.limits ? SHUTTER_BINS : 1 + below(SHUTTER_BINS), 0);
    for (uint64_t left = below(open + 1); left > 0;) {
      const uint64_t n = 1 + below(left);
      t.shutterHits.counts[below(t.shutterHits.counts.size())] += n;
      left -= n;
    }
    return t;
  }

  std::mt19937_64 _rng;
};

RunSettings settingsOf(const CountingSettings& c, bool histogram) {
  RunSettings s;
  s.pixelScan = true;
  s.skipCount = c.skip;
  s.reverseWords = c.reverseWords;
  s.reverseBytes = c.reverseBytes;
  s.fromPelvan = c.pelvan;
  s.histogram = histogram;
  s.histogramBins = 7;
  return s;
}

std::string documentOf(const Values& v, bool histogram) {
  const RunSettings s = settingsOf(v.counting, histogram);
  DocumentParts parts;
  parts.settings = jsonSettings(s);
  parts.image = {{"file", nullptr}, {"error", nullptr}};
  parts.runEnd = "completed";
  std::ostringstream out;
  writeStatisticsDocument(out, s, v.files, v.statistics, parts);
  return out.str();
}

constexpr Shape SHAPES[] = {
    {"Plain", false, false, 0, false, false, false, 1},
    {"HitTallies", true, false, 0, false, false, false, 3},
    {"PelvanAndSkips", true, true, 12, false, false, false, 4},
    {"StreamsAndCompressed", true, false, 3, true, false, false, 5},
    {"FrameData", true, false, 0, false, true, false, 2},
    {"AtTheLimits", true, true, 5, true, true, true, 2},
};

class DocumentRoundTrip : public testing::TestWithParam<Shape> {};

TEST_P(DocumentRoundTrip, ValuesComeBackEqual) {
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    RandomValues random(seed);
    const Values v = random.make(GetParam(), "run-");
    for (bool histogram : {false, true}) {
      MergeSums read;
      ASSERT_EQ(addStatisticsDocument(documentOf(v, histogram), read), "") << "seed " << seed;
      ASSERT_TRUE(read.counting.has_value());
      EXPECT_EQ(*read.counting, v.counting) << "seed " << seed;
      EXPECT_TRUE(read.files == v.files) << "seed " << seed;
      EXPECT_EQ(read.statistics.hasHits(), v.statistics.hasHits()) << "seed " << seed;
      EXPECT_TRUE(read.statistics == v.statistics) << "seed " << seed;
    }
  }
}

// Two documents read into one sum are the sum of their values: the reader
// adds as RunStatistics::add does.
TEST_P(DocumentRoundTrip, TwoDocumentsSumAsTheirValues) {
  if (GetParam().limits) GTEST_SKIP() << "the sums of two such runs pass 64 bits";
  RandomValues random(99);
  Values a = random.make(GetParam(), "a-");
  Values b = random.make(GetParam(), "b-");
  b.counting = a.counting;
  MergeSums read;
  ASSERT_EQ(addStatisticsDocument(documentOf(a, false), read), "");
  ASSERT_EQ(addStatisticsDocument(documentOf(b, true), read), "");
  ASSERT_TRUE(a.statistics.add(b.statistics));
  EXPECT_TRUE(read.statistics == a.statistics);
  a.files.insert(a.files.end(), b.files.begin(), b.files.end());
  EXPECT_TRUE(read.files == a.files);
}

INSTANTIATE_TEST_SUITE_P(Shapes, DocumentRoundTrip, testing::ValuesIn(SHAPES),
                         [](const testing::TestParamInfo<Shape>& info) {
                           return std::string(info.param.name);
                         });

TEST(RunStatisticsAdd, SumsPastSixtyFourBitsAreRefused) {
  const Shape shape = SHAPES[1];
  for (int member = 0; member < 3; ++member) {
    RandomValues random(7);
    Values a = random.make(shape, "a-");
    Values b = random.make(shape, "b-");
    // Every other figure fits; only the one of this case passes 2^64 - 1.
    if (member == 0) b.statistics.packets = MAX_U64 - a.statistics.packets + 1;
    if (member == 1) b.statistics.tallies.counters().toas[0] = MAX_U64;
    if (member == 2) b.statistics.tallies.hits->empty = MAX_U64;
    if (member == 2) a.statistics.tallies.hits->empty = 1;
    if (member == 1) a.statistics.tallies.counters().toas[0] += 1;
    EXPECT_FALSE(a.statistics.add(b.statistics)) << "case " << member;
  }
}

// A value without hit tallies makes a sum without them: the page of a sum
// needs them from every part.
TEST(RunStatisticsAdd, HitTalliesOnlyWhenBothHaveThem) {
  RandomValues random(3);
  Values a = random.make(SHAPES[1], "a-");
  Values b = random.make(SHAPES[0], "b-");
  ASSERT_TRUE(a.statistics.hasHits());
  ASSERT_TRUE(a.statistics.add(b.statistics));
  EXPECT_FALSE(a.statistics.hasHits());
}

}  // namespace
