// The tallies of the statistics scan, driven through the inspector on
// small files built here: what each packet counts, the Pelvan rule, the
// scan of a whole stream against packet by packet, and the EoC and ToA
// reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <iomanip>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "FileBuilder.h"
#include "PacketFiles.h"
#include "ProblemsAsText.h"
#include "format/ByteOrder.h"
#include "pixel_reports.h"
#include "report/PixelDisplay.h"
#include "report/TallyReports.h"
#include "scan/DataInspector.h"
#include "text/Format.h"

using namespace morven;
using namespace testing_files;
using namespace packet_files;

namespace {

// ---- Tallies -------------------------------------------------------------------

// A pixel packet counts per type byte and per pixel in every data chunk, and
// per ToA value only in ToA/ToT chunks (TOP and BOTTOM included).
TEST(Tallies, ToaIsCountedInToaTotChunksOnly) {
  struct Case {
    uint64_t type;
    bool toa;
  };
  for (const Case& c :
       {Case{MVHDR_VX7TOATOT, true}, Case{MVHDR_VX7TOATOT_TOP, true},
        Case{MVHDR_VX7TOATOT_BOTTOM, true}, Case{MVHDR_VX7PC24, false},
        Case{MVHDR_VX7FRAME8, false}, Case{MVHDR_VX7FRAME16, false}, Case{MVHDR_DATA, false}}) {
    SCOPED_TRACE(c.type);
    const uint64_t p = dataPacket(true, 17, 0x123, 0xBEEF);
    Scan s(FileBuilder().header().chunk(c.type, {p}));
    s.processAll();
    EXPECT_EQ(s.in.tallies().types[17], 1u);
    EXPECT_EQ(s.in.tallies().pixels.get()[counterIndex(p)], 1u);
    EXPECT_EQ(s.in.tallies().toas.get()[0xBEEF], c.toa ? 1u : 0u);
  }
}

TEST(Tallies, ControlPacketsCountPerTypeOnly) {
  Scan s(FileBuilder().header().chunk(
      MVHDR_VX7TOATOT, {controlPacket(VX7_EOC_HEARTBEAT, 5), controlPacket(VX7_EOC_SHUTTER_RISE, 6),
                        controlPacket(VX7_EOC_SHUTTER_FALL, 7),
                        controlPacket(VX7_EOC_SHUTTER_FALL, 8), 0xFFFFFFFF00000000}));
  s.processAll();
  EXPECT_EQ(s.in.tallies().types[VX7_EOC_HEARTBEAT], 1u);
  EXPECT_EQ(s.in.tallies().types[VX7_EOC_SHUTTER_RISE], 1u);
  EXPECT_EQ(s.in.tallies().types[VX7_EOC_SHUTTER_FALL], 2u);
  EXPECT_EQ(s.in.tallies().types[255], 1u);
  const uint64_t* pixels = s.in.tallies().pixels.get();
  EXPECT_EQ(std::accumulate(pixels, pixels + 0x40000, uint64_t(0)), 0u);
  const uint64_t* toa = s.in.tallies().toas.get();
  EXPECT_EQ(std::accumulate(toa, toa + 0x10000, uint64_t(0)), 0u);
}

// nextPixel alone delivers and counts packets but tallies nothing.
TEST(Tallies, NextPixelAloneFeedsNoTally) {
  Scan s(FileBuilder().header().chunk(MVHDR_VX7TOATOT, {controlPacket(VX7_EOC_HEARTBEAT), 0}));
  EXPECT_EQ(s.drain().size(), 2u);
  EXPECT_EQ(s.in.tallies().types[VX7_EOC_HEARTBEAT], 0u);
  EXPECT_EQ(s.in.tallies().types[0], 0u);
  EXPECT_EQ(s.in.stream().delivered(), 2u);
}

// Packet n (counted from 1) is the word n of the stream; word 2 is zero.
std::vector<uint64_t> numberedStream(uint64_t count) {
  std::vector<uint64_t> v;
  for (uint64_t n = 1; n <= count; ++n) v.push_back(n == 2 ? 0 : (n << 46) | (n << 30));
  return v;
}

TEST(Tallies, PelvanHeadersTrailersAndZeroWordsAreNotTallied) {
  // Split over two chunks: the Pelvan blocks run over the whole stream.
  std::vector<uint64_t> stream = numberedStream(300);
  FileBuilder file = FileBuilder()
                         .header()
                         .chunk(MVHDR_VX7TOATOT, std::vector<uint64_t>(&stream[0], &stream[100]))
                         .chunk(MVHDR_VX7TOATOT, std::vector<uint64_t>(&stream[100], &stream[300]));
  Scan s(file);
  s.in.stream().setFromPelvan(true);
  s.processAll();
  uint64_t tallied = 0;
  for (uint64_t n = 1; n <= 300; ++n) {
    const bool skipped = n == 1 || n == 2 || n == 128 || n == 129 || n == 256 || n == 257;
    EXPECT_EQ(s.in.tallies().pixels.get()[n], skipped ? 0u : 1u) << n;
    EXPECT_EQ(s.in.tallies().toas.get()[n], skipped ? 0u : 1u) << n;
    tallied += skipped ? 0 : 1;
  }
  EXPECT_EQ(s.in.tallies().types[0], tallied);
  EXPECT_EQ(s.in.tallies().pixels.get()[0], 0u);
  EXPECT_EQ(s.in.stream().delivered(), 300u);
}

TEST(Tallies, WithoutPelvanEveryWordIsTalliedZeroWordsToo) {
  Scan s(FileBuilder().header().chunk(MVHDR_VX7TOATOT, numberedStream(130)));
  s.processAll();
  for (uint64_t n = 1; n <= 130; ++n)
    EXPECT_EQ(s.in.tallies().pixels.get()[n], n == 2 ? 0u : 1u) << n;
  EXPECT_EQ(s.in.tallies().pixels.get()[0], 1u);
  EXPECT_EQ(s.in.tallies().toas.get()[0], 1u);
  EXPECT_EQ(s.in.tallies().types[0], 130u);
}

// The Pelvan position comes from the packet count since the reset, which
// runs on over skipped packets and over the files of a run.
TEST(Tallies, PelvanBlocksRunOnOverFiles) {
  Scan s(FileBuilder().header().chunk(MVHDR_VX7TOATOT, std::vector<uint64_t>(100, 1ULL << 46)));
  EXPECT_EQ(s.drain().size(), 100u);
  s.next(FileBuilder().header().chunk(MVHDR_VX7TOATOT, numberedStream(60)));
  s.in.stream().setFromPelvan(true);
  s.processAll();
  // Packets 28 and 29 of the second file are words 128 and 129 of the run.
  for (uint64_t n = 3; n <= 60; ++n) {
    EXPECT_EQ(s.in.tallies().pixels.get()[n], n == 28 || n == 29 ? 0u : 1u) << n;
  }
  EXPECT_EQ(s.in.stream().delivered(), 160u);
}

// processAllPixels is processNextPixel until it returns false: the same
// tallies, packet count, current packet and rewritten words, for every
// setting, over chunk, piece and file boundaries and caller's memory.
TEST(Tallies, ProcessAllPixelsEqualsProcessNextPixelUntilFalse) {
  // Hits spread over both halves, all types, ToA values, and zero words.
  auto word = [](uint64_t i) {
    const uint64_t w = patternWord(i + 1);
    return i % 97 == 5 ? 0 : w;
  };
  const uint64_t big = 0x200000 + 300;  // one whole piece and a part
  const FileBuilder file = FileBuilder()
                               .header()
                               .chunk(MVHDR_VX7TOATOT, {1, 0, 3})
                               .chunk(MVHDR_VX7PC24, {})
                               .chunkHeader(MVHDR_VX7TOATOT_TOP, big)
                               .raw(wordPayload(big, word))
                               .jsonChunk(MVHDR_RUNINFO, "{}")
                               .chunkHeader(MVHDR_DATA, 1000)
                               .raw(wordPayload(1000, word))
                               .chunkHeader(MVHDR_VX7FRAME8, 500)
                               .raw(wordPayload(400, word));  // cut inside the chunk
  struct Setting {
    bool words, bytes, pelvan;
    uint64_t skip;
  };
  for (const Setting& set : {Setting{false, false, false, 0}, Setting{true, false, true, 3},
                             Setting{false, true, true, 200}, Setting{true, true, false, 1}}) {
    SCOPED_TRACE(testing::Message() << set.words << set.bytes << set.pelvan << set.skip);
    Scan one(file), all(file);
    std::vector<uint64_t> memoryOne(777), memoryAll(777);
    for (size_t i = 0; i < memoryOne.size(); ++i) memoryOne[i] = memoryAll[i] = word(i * 31);
    for (Scan* s : {&one, &all}) {
      for (uint64_t i = 0; i < set.skip; ++i) s->in.stream().nextPixel();
      s->in.stream().setReverseWords(set.words);
      s->in.stream().setReverseBytes(set.bytes);
      s->in.stream().setFromPelvan(set.pelvan);
    }
    // First the caller's memory, then the rest of the file, then a second file.
    one.in.stream().setDataChunk(reinterpret_cast<unsigned char*>(memoryOne.data()), 777 * 8);
    all.in.stream().setDataChunk(reinterpret_cast<unsigned char*>(memoryAll.data()), 777 * 8);
    for (int part = 0; part < 3; ++part) {
      if (part == 2) {
        one.next(file);
        all.next(file);
      }
      one.processAll();
      all.in.processAllPixels();
      EXPECT_EQ(all.in.stream().delivered(), one.in.stream().delivered());
      EXPECT_EQ(all.in.tallies().types, one.in.tallies().types);
      EXPECT_TRUE(std::equal(one.in.tallies().pixels.get(), one.in.tallies().pixels.get() + 0x40000,
                             all.in.tallies().pixels.get()));
      EXPECT_TRUE(std::equal(one.in.tallies().toas.get(), one.in.tallies().toas.get() + 0x10000,
                             all.in.tallies().toas.get()));
      EXPECT_EQ(packetTypeName(packetType(all.in.stream().current())),
                packetTypeName(packetType(one.in.stream().current())));
    }
    EXPECT_EQ(memoryAll, memoryOne);
    EXPECT_EQ(all.out.str(), one.out.str());
  }
}

// ---- Reports ---------------------------------------------------------------

TEST(EocList, NothingCounted) {
  std::ostringstream out;
  DataInspector in(false);
  logEocCounters(in.tallies(), out, false);
  EXPECT_EQ(out.str(), "=> EoC counters:\n<none>\n");
  out.str("");
  logEocCounters(in.tallies(), out, true);
  EXPECT_EQ(out.str(), allEocRows({}));
}

TEST(EocList, CountedTypes) {
  std::vector<uint64_t> stream(1523, dataPacket(false, 0, 3));
  stream.push_back(dataPacket(true, 223, 0x1FF));
  for (int i = 0; i < 12; ++i) stream.push_back(controlPacket(VX7_EOC_HEARTBEAT));
  stream.push_back(controlPacket(230));
  stream.push_back(controlPacket(230));
  stream.push_back(0xFFFFFFFF00000000);
  Scan s(FileBuilder().header().chunk(MVHDR_VX7TOATOT, stream));
  s.processAll();
  // A check may leave the fill character '0' behind; the list does not use it.
  s.out << std::setfill('0');
  logEocCounters(s.in.tallies(), s.out, false);
  EXPECT_EQ(s.out.str(),
            "=> EoC counters:\n"
            "  0  1523\n"
            "223  1\n"
            "224  12  (HEARTBEAT)\n"
            "230  2  (\?\?\?)\n"
            "255  1  (MORVEN_EMPTY_PACKET)\n");
  s.out.str("");
  logEocCounters(s.in.tallies(), s.out, true);
  EXPECT_EQ(s.out.str(), allEocRows({{0, 1523}, {223, 1}, {224, 12}, {230, 2}, {255, 1}}));
  EXPECT_EQ(s.out.flags() & std::ios::basefield, std::ios::dec);
}

// The ToA histogram of hits at the given ToA values, on its own stream.
std::string toaHistogramOf(const std::vector<uint64_t>& toas, int bins) {
  std::vector<uint64_t> stream;
  for (uint64_t t : toas) stream.push_back(dataPacket(false, 1, 1, t));
  Scan s(FileBuilder().header().chunk(MVHDR_VX7TOATOT, stream));
  s.processAll();
  std::ostringstream histogram;
  toaHistogram(s.in.tallies(), histogram, bins);
  EXPECT_EQ(s.out.str(), "");
  EXPECT_EQ(histogram.flags() & std::ios::basefield, std::ios::dec);
  EXPECT_EQ(histogram.fill(), ' ');
  return histogram.str();
}

const std::string TOA_HEADING = "  ToA     Bin Count\n-------   ---------\n";

TEST(ToaHistogram, OneBin) {
  EXPECT_EQ(toaHistogramOf({0, 0, 65535}, 1), TOA_HEADING +
                                                  "     0          3\n"
                                                  " 65536\n\n");
}

TEST(ToaHistogram, ThreeBinsOfWidth21846) {
  EXPECT_EQ(toaHistogramOf({21845, 21846, 43691, 43692, 65535, 65535}, 3), TOA_HEADING +
                                                                               "     0          1\n"
                                                                               " 21846          2\n"
                                                                               " 43692          3\n"
                                                                               " 65538\n\n");
}

TEST(ToaHistogram, FourBins) {
  EXPECT_EQ(toaHistogramOf({16384, 16384, 32767, 32768, 49151}, 4), TOA_HEADING +
                                                                        "     0          0\n"
                                                                        " 16384          3\n"
                                                                        " 32768          2\n"
                                                                        " 49152          0\n"
                                                                        " 65536\n\n");
}

// 65535 bins are 2 wide: the upper half of them lies above the ToA range.
TEST(ToaHistogram, BinsBeyondTheToaRangeStayEmpty) {
  std::string expected = TOA_HEADING;
  for (uint64_t j = 0; j < 65535; ++j) {
    const uint64_t count = j == 0 ? 2 : j == 32767 ? 1 : 0;
    expected += decString(2 * j, 6) + "     " + decString(count, 6) + "\n";
  }
  expected += "131070\n\n";
  EXPECT_EQ(toaHistogramOf({0, 1, 65535}, 65535), expected);
}

TEST(ToaHistogram, CountsAboveSixDigitsWidenTheirField) {
  std::vector<uint64_t> toas(1000000, 7);
  EXPECT_EQ(toaHistogramOf(toas, 1), TOA_HEADING + "     0     1000000\n 65536\n\n");
}

TEST(FrameData, ForcedWidthIsAnnounced) {
  struct Case {
    int bits;
    const char* text;
  };
  for (const Case& c :
       {Case{8, "Force interpretation as frame data (8 bits)\n"},
        Case{16, "Force interpretation as frame data (16 bits)\n"}, Case{12, ""}, Case{0, ""}}) {
    std::ostringstream out;
    DataInspector in(false);
    morven::DisplayState state;
    forceFrameData(state, out, c.bits);
    EXPECT_EQ(out.str(), c.text) << c.bits;
  }
}

}  // namespace
