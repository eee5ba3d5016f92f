// The packet level of the inspector, driven through its interface on small
// files built here: the packet stream over chunks, read pieces and files,
// packets from the caller's memory, word and byte reversal, and the names
// of the packet types (the tallies: tally_level_test.cpp).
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

// ---- The packet stream -------------------------------------------------------

TEST(PacketStream, DataChunksOfEveryKindComeBackToBackInFileOrder) {
  Scan s(FileBuilder()
             .header()
             .chunk(MVHDR_VX7TOATOT, {1, 2})
             .chunk(MVHDR_VX7PC24, {3})
             .chunk(MVHDR_VX7FRAME8, {4, 5})
             .chunk(MVHDR_VX7TOATOT_TOP, {6})
             .chunk(MVHDR_VX7FRAME16, {7}));
  EXPECT_EQ(s.drain(), words(1, 7));
  EXPECT_EQ(s.in.stream().delivered(), 7u);
  EXPECT_FALSE(s.in.stream().nextPixel());
  EXPECT_EQ(s.out.str(), "");
}

// Spans: the words of one chunk at a time (a JSON chunk between two data
// chunks of one type still parts them), each with its chunk's type and the
// stream number of its first word, reversed as asked.
TEST(PacketStream, SpansCarryTheirChunkTypeAndStreamNumber) {
  Scan s(FileBuilder()
             .header()
             .chunk(MVHDR_VX7TOATOT, {0x0000000100000002ULL, 3, 4})
             .chunk(MVHDR_VX7PC24, {5, 6})
             .jsonChunk(MVHDR_CHIPINFO, "{}")
             .chunk(MVHDR_VX7PC24, {7})
             .chunk(MVHDR_VX7FRAME16, {}));
  s.in.stream().setReverseWords(true);
  struct Seen {
    std::vector<uint64_t> words;
    uint64_t chunkType, first;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  PacketStream::Span span;
  while (s.in.stream().nextSpan(span)) {
    seen.push_back(
        {std::vector<uint64_t>(span.words, span.words + span.count), span.chunkType, span.first});
  }
  const std::vector<Seen> expected = {
      {{0x0000000200000001ULL, 3ULL << 32, 4ULL << 32}, MVHDR_VX7TOATOT, 1},
      {{5ULL << 32, 6ULL << 32}, MVHDR_VX7PC24, 4},
      {{7ULL << 32}, MVHDR_VX7PC24, 6}};
  EXPECT_TRUE(seen == expected) << seen.size() << " spans";
  EXPECT_EQ(s.in.stream().delivered(), 6u);
  EXPECT_EQ(s.in.stream().current(), 7ULL << 32);
}

TEST(PacketStream, EmptyDataChunksArePassedOverSilently) {
  Scan s(FileBuilder()
             .header()
             .chunk(MVHDR_VX7TOATOT, {})
             .chunk(MVHDR_VX7PC24, {})
             .chunk(MVHDR_VX7TOATOT, {1})
             .chunk(MVHDR_VX7FRAME16, {})
             .chunk(MVHDR_VX7TOATOT, {2}));
  EXPECT_EQ(s.drain(), words(1, 2));
  EXPECT_EQ(s.in.walker().chunkSizes(), (std::deque<uint64_t>{0, 0, 8, 0, 8}));
  EXPECT_EQ(s.out.str(), "");
}

TEST(PacketStream, OtherChunksBetweenDataChunksAreReadOnTheWay) {
  Scan s(FileBuilder()
             .header()
             .chunk(MVHDR_VX7TOATOT, {1, 2})
             .jsonChunk(MVHDR_RUNINFO, "{\"b\": 1, \"a\": [2]}")
             .configChunk({configRecord(0x10, {0xAB})})
             .chunk(MVHDR_VX7PIXCFG, {0xDEAD})
             .chunk(MVHDR_GROUPID_USER | (1ULL << 48), {0xBEEF})
             .chunk(MVHDR_VX7TOATOT, {3}));
  EXPECT_EQ(s.drain(), words(1, 3));
  EXPECT_EQ(s.in.walker().jsonString(), "{\n  \"a\": [\n    2\n  ],\n  \"b\": 1\n}");
  EXPECT_EQ(s.in.walker().configBytes().size(), 16u);
  EXPECT_EQ(s.in.stream().delivered(), 3u);
  EXPECT_EQ(s.out.str(), "");
}

TEST(PacketStream, FilesWithoutPacketsDeliverNothing) {
  const std::vector<std::pair<const char*, FileBuilder>> files = {
      {"header only", FileBuilder().header()},
      {"no data chunk",
       FileBuilder().header().jsonChunk(MVHDR_CHIPINFO, "{}").chunk(MVHDR_VX7PIXCFG, {1, 2})},
      {"partial header word", FileBuilder().header().raw("\x01\x02\x03")},
  };
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    Scan s(file);
    EXPECT_FALSE(s.in.stream().nextPixel());
    EXPECT_FALSE(s.in.processNextPixel());
    EXPECT_EQ(s.in.stream().delivered(), 0u);
    EXPECT_EQ(s.out.str(), "");
  }
}

// A chunk above 0x200000 words is read in pieces of 16 MiB: every packet
// comes out once, in file order, across the piece boundary.
TEST(PacketStream, LargeChunksAreReadInPiecesOfSixteenMebibytes) {
  for (uint64_t n : {uint64_t(0x200000), uint64_t(0x200001), uint64_t(0x300000)}) {
    SCOPED_TRACE(n);
    Scan s(FileBuilder()
               .header()
               .chunkHeader(MVHDR_VX7TOATOT, n)
               .raw(wordPayload(n, patternWord))
               .chunk(MVHDR_VX7PC24, {0x5A5A}));
    uint64_t w = 0, i = 0, wrong = 0;
    for (; i < n && s.in.stream().nextPixel(&w); ++i) wrong += w != patternWord(i);
    EXPECT_EQ(i, n);
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(s.in.stream().nextPixel(&w));
    EXPECT_EQ(w, 0x5A5Au);
    EXPECT_FALSE(s.in.stream().nextPixel());
    EXPECT_EQ(s.in.stream().delivered(), n + 1);
    EXPECT_EQ(s.out.str(), "");
  }
}

// The file ends inside a data chunk: the whole words that are there come
// out, the last 1 to 7 bytes are dropped, and the stream ends without the
// chunk layer's truncation message.
TEST(PacketStream, ChunkCutShortByTheEndOfTheFile) {
  struct Case {
    uint64_t declared, present, extraBytes;
  };
  for (const Case& c :
       {Case{10, 3, 0}, Case{10, 3, 5}, Case{10, 0, 7}, Case{0x300000, 0x280000, 3}}) {
    SCOPED_TRACE(c.present);
    Scan s(FileBuilder()
               .header()
               .chunkHeader(MVHDR_VX7TOATOT, c.declared)
               .raw(wordPayload(c.present, patternWord))
               .raw(std::string(size_t(c.extraBytes), '\x7F')));
    uint64_t w = 0, i = 0, wrong = 0;
    while (s.in.stream().nextPixel(&w)) wrong += w != patternWord(i++);
    EXPECT_EQ(i, c.present);
    EXPECT_EQ(wrong, 0u);
    EXPECT_FALSE(s.in.stream().nextPixel());
    EXPECT_FALSE(s.in.processNextPixel());
    EXPECT_EQ(s.out.str(), "");
  }
}

// A rejected header whose type is not a data type ends the packet stream,
// even though the file goes on; further calls never read the rejected
// payload as chunk headers (here it holds what would be a data chunk).
TEST(PacketStream, RejectedNonDataHeaderEndsTheStreamForGood) {
  const uint64_t rejected = MVHDR_GROUPID_RES_4;
  Scan s(FileBuilder()
             .header()
             .chunk(MVHDR_VX7TOATOT, {1, 2})
             .chunk(rejected, {chunkWord(MVHDR_VX7TOATOT, 1), 99})
             .chunk(MVHDR_VX7TOATOT, {3}));
  EXPECT_EQ(s.drain(), words(1, 2));
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(s.in.stream().nextPixel());
    EXPECT_FALSE(s.in.processNextPixel());
  }
  EXPECT_EQ(s.out.str(), "### Invalid header 0x4000000000000000 @ index=32\n");
  EXPECT_EQ(s.in.walker().headerTotal(), 2u);
  EXPECT_EQ(s.in.walker().chunkSizes(), (std::deque<uint64_t>{16}));
  EXPECT_EQ(s.in.stream().delivered(), 2u);
  EXPECT_EQ(s.in.tallies().types[0], 0u);
}

// A rejected header of a data type (top 4 bits of the type zero) has its
// payload read as packets, and the stream goes on to the next chunk.
TEST(PacketStream, RejectedDataTypeHeaderIsReadAsPackets) {
  for (uint64_t type : {MVHDR_DATA, MVHDR_PC24_TOP, uint64_t(0x0123) << 48}) {
    SCOPED_TRACE(type);
    Scan s(FileBuilder()
               .header()
               .chunk(MVHDR_VX7TOATOT, {1})
               .chunk(type, {2, 3})
               .chunk(MVHDR_VX7PC24, {4}));
    EXPECT_EQ(s.drain(), words(1, 4));
    EXPECT_EQ(s.out.str(), "### Invalid header 0x" + hexString(type, 16) + " @ index=24\n");
  }
}

// Opening a further file without a reset starts a fresh walk, wherever the
// previous file left the stream: nothing of the old chunk is applied to the
// new file.
TEST(PacketStream, NextFileWithoutResetStartsAFreshWalk) {
  const FileBuilder second = FileBuilder().header().chunk(MVHDR_VX7TOATOT, {7, 8});
  struct Case {
    const char* name;
    FileBuilder first;
    uint64_t readFromFirst;
  };
  const std::vector<Case> cases = {
      {"first ended at its end", FileBuilder().header().chunk(MVHDR_VX7TOATOT, {1, 2}), 3},
      {"first cut inside a data chunk",
       FileBuilder().header().chunkHeader(MVHDR_VX7TOATOT, 10).words({1, 2}), 3},
      {"first left with words in the buffer",
       FileBuilder().header().chunk(MVHDR_VX7TOATOT, {1, 2, 3, 4}), 1},
      {"first ended at a rejected header",
       FileBuilder().header().chunk(MVHDR_VX7TOATOT, {1}).chunk(MVHDR_GROUPID_RES_5, {0}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scan s(c.first);
    uint64_t delivered = 0;
    for (uint64_t i = 0; i < c.readFromFirst; ++i) delivered += s.in.stream().nextPixel() ? 1 : 0;
    s.next(second);
    EXPECT_EQ(s.drain(), (std::vector<uint64_t>{7, 8}));
    EXPECT_EQ(s.in.stream().delivered(), delivered + 2);
  }
}

// ---- Reversal --------------------------------------------------------------

TEST(PacketStream, WordAndByteReversal) {
  struct Case {
    bool words, bytes;
    uint64_t expected;
  };
  const uint64_t raw = 0x0706050403020100;  // bytes 0..7 in file order
  for (const Case& c :
       {Case{false, false, raw}, Case{true, false, 0x0302010007060504},
        Case{false, true, 0x0001020304050607}, Case{true, true, 0x0405060700010203}}) {
    SCOPED_TRACE(testing::Message() << "words " << c.words << " bytes " << c.bytes);
    Scan s(FileBuilder().header().chunk(MVHDR_VX7TOATOT, {raw, raw}));
    s.in.stream().setReverseWords(c.words);
    s.in.stream().setReverseBytes(c.bytes);
    EXPECT_EQ(s.drain(), (std::vector<uint64_t>{c.expected, c.expected}));
  }
}

// The reversal is done in place, so every later reader of the current
// packet sees the reversed word; a setting applies from the next packet.
TEST(PacketStream, ReversalRewritesTheCurrentPacketAndStartsAtTheNextOne) {
  const uint64_t heartbeat = controlPacket(VX7_EOC_HEARTBEAT);  // 0x7000000000000000
  Scan s(FileBuilder().header().chunk(MVHDR_VX7TOATOT, {heartbeat, heartbeat, heartbeat}));
  ASSERT_TRUE(s.in.stream().nextPixel());
  EXPECT_EQ(packetTypeName(packetType(s.in.stream().current())), "HEARTBEAT");
  s.in.stream().setReverseBytes(true);
  EXPECT_EQ(packetTypeName(packetType(s.in.stream().current())), "HEARTBEAT");
  ASSERT_TRUE(s.in.processNextPixel());
  EXPECT_EQ(packetTypeName(packetType(s.in.stream().current())), "DATA");
  EXPECT_TRUE(packetIsData(s.in.stream().current()));
  EXPECT_EQ(s.in.tallies().types[0], 1u);
  s.in.stream().setReverseBytes(false);
  uint64_t w = 0;
  ASSERT_TRUE(s.in.stream().nextPixel(&w));
  EXPECT_EQ(w, heartbeat);
}

// ---- Packets from the caller's memory ---------------------------------------

// Memory handed to setDataChunk holds the bytes of a data chunk: every word
// little-endian, whatever the host's byte order. Rewrites the words so (the
// conversion is its own inverse) and returns the block's bytes.
unsigned char* asFileBytes(std::vector<uint64_t>& block) {
  wordsFromLE(block.data(), block.size());
  return reinterpret_cast<unsigned char*>(block.data());
}

TEST(ExternalChunk, WordsComeFromMemoryThenTheFileGoesOn) {
  Scan s(FileBuilder().header().chunk(MVHDR_VX7TOATOT, {1, 2, 3, 4}).chunk(MVHDR_VX7PC24, {5, 6}));
  uint64_t w = 0;
  ASSERT_TRUE(s.in.stream().nextPixel(&w));
  EXPECT_EQ(w, 1u);
  std::vector<uint64_t> block = {0x90, 0x91};
  s.in.stream().setDataChunk(asFileBytes(block), 16);
  // Words 2..4 were waiting in the read buffer: they are dropped.
  EXPECT_EQ(s.drain(), (std::vector<uint64_t>{0x90, 0x91}));
  EXPECT_EQ(s.drain(), words(5, 6));
  EXPECT_EQ(s.in.stream().delivered(), 5u);
}

TEST(ExternalChunk, ALeftoverOfSevenBytesDeliversNothing) {
  Scan s(FileBuilder().header().chunk(MVHDR_VX7TOATOT, {1, 2}));
  std::vector<uint64_t> block = {0x90};
  s.in.stream().setDataChunk(reinterpret_cast<unsigned char*>(block.data()), 7);
  EXPECT_FALSE(s.in.stream().nextPixel());
  EXPECT_EQ(s.drain(), words(1, 2));
  s.in.stream().setDataChunk(nullptr, 0);
  EXPECT_FALSE(s.in.stream().nextPixel());
  EXPECT_FALSE(s.in.stream().nextPixel());
  EXPECT_EQ(s.in.stream().delivered(), 2u);
}

// Memory handed in mid-chunk leaves the chunk's unread words in the file:
// after the memory the stream reads on from where the file stood.
TEST(ExternalChunk, FileReadsOnFromWhereItStood) {
  const uint64_t n = 0x200001;  // one piece of 0x200000 words, then one word
  Scan s(FileBuilder().header().chunkHeader(MVHDR_VX7PC24, n).raw(wordPayload(n, patternWord)));
  ASSERT_TRUE(s.in.stream().nextPixel());
  std::vector<uint64_t> block = {0x90, 0x91, 0x92};
  s.in.stream().setDataChunk(asFileBytes(block), 20);
  EXPECT_EQ(s.drain(), (std::vector<uint64_t>{0x90, 0x91}));
  EXPECT_EQ(s.drain(), (std::vector<uint64_t>{patternWord(n - 1)}));
}

// The caller's memory is only read: reversal applies to the words
// delivered, and the memory may sit at any alignment.
TEST(ExternalChunk, ReversalLeavesTheCallersMemoryAlone) {
  std::ostringstream out;
  DataInspector in(false);
  std::vector<uint64_t> block = {0x0706050403020100, 0x1111111122222222};
  asFileBytes(block);
  std::vector<unsigned char> unaligned(1 + 16);
  std::memcpy(unaligned.data() + 1, block.data(), 16);
  const std::vector<unsigned char> before = unaligned;
  in.stream().setReverseWords(true);
  in.stream().setDataChunk(unaligned.data() + 1, 16);
  uint64_t w = 0;
  EXPECT_TRUE(in.stream().nextPixel(&w));
  EXPECT_EQ(w, 0x0302010007060504u);
  EXPECT_TRUE(in.stream().nextPixel(&w));
  EXPECT_EQ(w, 0x2222222211111111u);
  EXPECT_FALSE(in.stream().nextPixel());
  EXPECT_EQ(unaligned, before);
  // Without a read buffer there is no file to go on with.
  EXPECT_FALSE(in.stream().nextPixel());
  EXPECT_EQ(in.stream().delivered(), 2u);
  EXPECT_EQ(out.str(), "");
}

// Memory of more words than one piece is delivered whole and in order.
TEST(ExternalChunk, LongBlockAcrossPieces) {
  std::ostringstream out;
  DataInspector in(false);
  std::vector<uint64_t> block(20000);
  for (size_t i = 0; i < block.size(); ++i) block[i] = i * 0x9E3779B97F4A7C15ULL;
  const std::vector<uint64_t> expected = block;
  in.stream().setDataChunk(asFileBytes(block), block.size() * 8 + 5);
  std::vector<uint64_t> got;
  uint64_t w = 0;
  while (in.stream().nextPixel(&w)) got.push_back(w);
  EXPECT_EQ(got, expected);
}

TEST(PacketTypes, PredicatesAndNamesOfTheCurrentPacket) {
  struct Case {
    uint64_t packet;
    bool data, top;
    const char* name;
  };
  const std::vector<Case> cases = {
      {0x000000000000001E, true, false, "DATA"},  // IDLE: only a whole-word test tells
      {0xFFFFFFFF00000000, false, true, "MORVEN_EMPTY_PACKET"},
      {dataPacket(true, 223, 0x1FF), true, true, "DATA"},
      {controlPacket(VX7_EOC_SEGMENT_END), false, false, "SEGMENT_END"},
      {controlPacket(0xE6) | (1ULL << 63), false, true, "????"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    DataInspector in(false);
    std::vector<uint64_t> word = {c.packet};
    in.stream().setDataChunk(asFileBytes(word), 8);
    ASSERT_TRUE(in.stream().nextPixel());
    EXPECT_EQ(packetIsData(in.stream().current()), c.data);
    EXPECT_EQ(packetIsTop(in.stream().current()), c.top);
    EXPECT_EQ(packetTypeName(packetType(in.stream().current())), c.name);
  }
}

TEST(PacketTypes, NameOfEveryTypeCode) {
  const auto& named = controlTypeNames();
  for (uint64_t t = 0; t < 300; ++t) {
    std::string expected = t <= 223 ? "DATA" : "????";
    if (named.count(t) != 0) expected = named.at(t);
    EXPECT_EQ(packetTypeName(t), expected) << t;
  }
  EXPECT_EQ(packetTypeName(~uint64_t(0)), "????");
}

}  // namespace
