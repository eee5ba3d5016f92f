// The packet streams that mvgen writes into data chunks: what a Vexar7 chip
// and the MORVEN readout send in the ToA/ToT, counting and frame modes, and
// the two patterns of the readout's test generator.
#ifndef MVGEN_CONTENT_H
#define MVGEN_CONTENT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "format/MorvenFormat.h"

namespace mvgen {

enum class Kind { ToaTot, Pc24, Frame8, Frame16, TestGen, Counter };

// Faults that can be put into the test-generator and counter streams, each
// at one packet position.
enum class ErrorKind {
  Fixed,    // test generator: a wrong 30-bit fixed pattern in one packet
  Toa,      // test generator: the link's ToA jumps ahead by TOA_JUMP from here on
  Missing,  // both: the link's packet is left out, its successor takes its place
  Corrupt,  // counter: one bit of one word flipped
  Repeat,   // counter: the link sends its previous value again
};

constexpr uint64_t TOA_JUMP = 0x100;
constexpr uint64_t CORRUPT_BIT = 0x100;
// The fixed field of a packet damaged by ErrorKind::Fixed: every bit flipped.
constexpr uint64_t TESTGEN_BAD_FIXED = morven::TESTGEN_FIXED ^ morven::TESTGEN_FIXED_MASK;

struct InjectedError {
  uint64_t position;  // 1-based number of the word in the packet stream
  ErrorKind kind;
};

// The time structure of a ToA/ToT run, in ticks of the 640 MHz readout
// clock from the run's first heartbeat: intervals [from, to) with the beam
// off (no hits, the shutter and the heartbeats go on), spills (the beam on
// for spillOn ticks, then off for spillOff, over and over from the start;
// 0: none), and how long the shutter stays open and closed.
struct TimeStructure {
  static constexpr uint64_t CLOCK_HZ = 640000000;
  std::vector<std::pair<uint64_t, uint64_t>> beamOff;
  uint64_t spillOn = 0;
  uint64_t spillOff = 0;
  uint64_t shutterOpen = 150000;
  uint64_t shutterClosed = 20000;
  // Whether the beam is ever off: a run without such structure draws no
  // number for it, so its bytes stay those of earlier mvgen versions.
  bool beamEverOff() const { return !beamOff.empty() || spillOff > 0; }
};

// A source of packets. fill() writes the next count packets; firstNumber is
// the 1-based position in the packet stream of the first of them (positions
// run on over Pelvan header and trailer words, which the source never sees).
class Content {
 public:
  virtual ~Content() = default;
  virtual void fill(uint64_t* out, size_t count, uint64_t firstNumber) = 0;
};

// The content of the given kind. errors must be sorted by position and are
// honoured only by the test-generator and counter streams.
std::unique_ptr<Content> makeContent(Kind kind, uint64_t seed, int links,
                                     std::vector<InjectedError> errors,
                                     const TimeStructure& time = {});

}  // namespace mvgen

#endif  // MVGEN_CONTENT_H
