// Small packet files for the tests of the packet stream and the tallies:
// packet words, payloads and an inspector on one file of the test.
#ifndef MORVEN_TESTS_PACKETFILES_H
#define MORVEN_TESTS_PACKETFILES_H

#include <gtest/gtest.h>

#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "FileBuilder.h"
#include "ProblemsAsText.h"
#include "scan/DataInspector.h"

namespace packet_files {

using namespace morven;
using namespace testing_files;

inline uint64_t dataPacket(bool top, uint64_t eoc, uint64_t pixel, uint64_t toa = 0) {
  return (uint64_t(top) << 63) | (eoc << 55) | (pixel << 46) | (toa << 30);
}

inline uint64_t controlPacket(uint64_t code, uint64_t payload = 0) {
  return (code << 55) | payload;
}

// Index of a packet's hit counter.
inline uint64_t counterIndex(uint64_t packet) {
  return packet >> VX7_PIXELNR_SHIFT;
}

// A payload of n words, word i being value(i), built straight into bytes
// so that a 24 MiB chunk costs a few milliseconds.
template <class Value>
inline std::string wordPayload(uint64_t n, Value value) {
  std::string bytes(size_t(n * 8), '\0');
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t w = value(i);
    for (int b = 0; b < 8; ++b) bytes[size_t(i * 8 + b)] = char((w >> (8 * b)) & 0xFF);
  }
  return bytes;
}

inline uint64_t patternWord(uint64_t i) {
  return i * 0x9E3779B97F4A7C15ULL;
}

// An inspector on a string stream with one file of the test open.
struct Scan {
  TempDir dir;
  std::ostringstream out;
  DataInspector in{true};

  explicit Scan(const FileBuilder& file) {
    problemsAsText(in, out);
    EXPECT_TRUE(in.setFile(dir.write("a.mv", file), true));
  }

  // Opens a further file of the run, without a reset.
  void next(const FileBuilder& file) { EXPECT_TRUE(in.setFile(dir.write("b.mv", file), false)); }

  std::vector<uint64_t> drain() {
    std::vector<uint64_t> packets;
    uint64_t w = 0;
    while (in.stream().nextPixel(&w)) packets.push_back(w);
    return packets;
  }

  void processAll() {
    while (in.processNextPixel()) {
    }
  }
};

inline std::vector<uint64_t> words(uint64_t from, uint64_t to) {
  std::vector<uint64_t> v(size_t(to - from + 1));
  std::iota(v.begin(), v.end(), from);
  return v;
}

}  // namespace packet_files

#endif  // MORVEN_TESTS_PACKETFILES_H
