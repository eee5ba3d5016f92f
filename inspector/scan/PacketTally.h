// The statistics of the packet stream: what one packet adds to the tallies
// per type byte, per pixel and per ToA value, and the loop over a run of
// packets that the single-threaded scan and every worker of the parallel
// scan share.
#ifndef MORVEN_PACKETTALLY_H
#define MORVEN_PACKETTALLY_H

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "format/ByteOrder.h"
#include "format/ChunkTypes.h"
#include "format/MorvenFormat.h"
#include "format/Packet.h"
#include "scan/RunTime.h"

namespace morven {

constexpr size_t TYPE_COUNTERS = VX7_TYPE_CODES;
constexpr size_t PIXEL_COUNTERS = VX7_PIXEL_INDEXES;
constexpr size_t TOA_COUNTERS = VX7_TOA_VALUES;

// One set of tallies: TYPE_COUNTERS, PIXEL_COUNTERS and TOA_COUNTERS
// counters of type Count.
template <typename Count>
struct Tallies {
  Count* types;
  Count* pixels;
  Count* toas;
};
using TallyCounters = Tallies<uint64_t>;

// The ToT field has 11 bits. The counts of a counting run span 24 bits:
// their spectrum has bins of one value below 16, and eight bins per octave
// above (the three bits below the leading one).
constexpr size_t TOT_COUNTERS = 0x800;
constexpr size_t PC_COUNTERS = 16 + 20 * 8;
constexpr uint64_t pcBin(uint64_t pc) {
  if (pc < 16) return pc;
  const uint64_t octave = uint64_t(std::bit_width(pc)) - 1;
  return 16 + (octave - 4) * 8 + ((pc >> (octave - 3)) & 7);
}
// The smallest count of a bin.
constexpr uint64_t pcBinLow(uint64_t bin) {
  if (bin < 16) return bin;
  const uint64_t octave = (bin - 16) / 8 + 4;
  return (8 + (bin - 16) % 8) << (octave - 3);
}

// The tallies of the quick-look report, on top of Tallies: what tells hits
// from words that are not hits (IDLE words, empty packets, frame values) and
// the ToT and count spectra. Counters as in Tallies; the word counts of one
// run of words come back from tallyHitWords.
template <typename Count>
struct HitCounters {
  Count* tots;         // TOT_COUNTERS, ToA/ToT chunks
  Count* pcs;          // PC_COUNTERS, counting chunks
  Count* framePixels;  // PIXEL_COUNTERS: the pixel tally of frame chunks alone
};
struct WordCounts {
  uint64_t data = 0;   // words of a pixel type (EoC block 0..223)
  uint64_t idle = 0;   // of those, whole-word IDLE
  uint64_t empty = 0;  // whole-word empty packets
};

// The time of the words being tallied (scan/RunTime.h): the clock at
// their start, moved on over them; where their hits go; and where the timer
// figures go (null while the reader of the stream keeps those).
struct TimeTally {
  RunClock& clock;
  FileTime& sums;
  FileTime* facts;
};

// The hit tallies of a run, summed over its files.
struct HitTotals {
  std::vector<uint64_t> tots = std::vector<uint64_t>(TOT_COUNTERS, 0);
  std::vector<uint64_t> pcs = std::vector<uint64_t>(PC_COUNTERS, 0);
  // Empty until a frame chunk is tallied: most runs have none.
  std::vector<uint64_t> framePixels;
  // Whole-word IDLE words by chunk kind (those of frame chunks are frame
  // values like any other), and whole-word empty packets.
  uint64_t idle[CHUNK_KINDS] = {};
  uint64_t empty = 0;
  // Hits (pixel words other than IDLE, outside frame chunks) of each data
  // chunk in stream order, and how many data chunks each file had.
  std::deque<uint64_t> chunkHits;
  std::vector<uint64_t> fileChunks;
  // The time of each file (one for each entry of fileChunks), and the
  // clock of the file being read.
  std::vector<FileTime> times;
  RunClock clock;
  // A file starts: no chunk, no time yet.
  void startFile(uint64_t packetsBefore) {
    fileChunks.push_back(0);
    times.emplace_back();
    clock = RunClock();
    clock.packetBase = packetsBefore;
  }
  // The time being tallied: that of the file being read.
  TimeTally time() {
    if (times.empty()) times.emplace_back();
    return {clock, times.back(), &times.back()};
  }
  // The counters for a chunk of the given kind.
  HitCounters<uint64_t> counters(ChunkKind kind) {
    if (kind == ChunkKind::Frame) haveFramePixels();
    return {tots.data(), pcs.data(), framePixels.data()};
  }
  void haveFramePixels() {
    if (framePixels.empty()) framePixels.assign(0x40000, 0);
  }
  uint64_t framePixel(size_t i) const { return framePixels.empty() ? 0 : framePixels[i]; }
  // Counts one run of words of a chunk of the given kind.
  void addWords(const WordCounts& w, ChunkKind kind) {
    empty += w.empty;
    if (kind == ChunkKind::Frame) return;
    idle[size_t(kind)] += w.idle;
    if (!chunkHits.empty()) chunkHits.back() += w.data - w.idle;
  }
};

// A packet feeds the tally of its type byte, and pixel data also the tally
// of its pixel and, in ToA/ToT chunks only, that of its ToA value. The type
// of a data packet is also part of its pixel number (bits 16..9), so tallies
// that are summed up later may leave the type tally of data packets out
// (dataTypes false) and find it from the pixel tallies: one store less per
// packet, in the loop that the statistics scan spends its time in.
template <bool dataTypes, typename Count>
inline void tallyPacket(const Tallies<Count>& c, uint64_t w, bool toaChunk) {
  const uint64_t t = packetType(w);
  if (dataTypes || t >= VX7_EOC_MAX_COLS) ++c.types[t];
  if (t < VX7_EOC_MAX_COLS) {
    ++c.pixels[packetPixelIndex(w)];
    if (toaChunk) ++c.toas[packetToa(w)];
  }
}

// Tallies n words of one chunk as they come from the file; word i is number
// delivered + i + 1 of the stream (the number that places it in a Pelvan
// block).
template <bool dataTypes, typename Count>
inline void tallyWords(const Tallies<Count>& c, const uint64_t* words, uint64_t n,
                       uint64_t delivered, bool toaChunk, PacketForm form) {
  const bool reverse = form.reverseWords || form.reverseBytes;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t w = words[i];
    if (reverse) w = reversed(w, form.reverseWords, form.reverseBytes);
    if (form.pelvan && notAPelvanPacket(delivered + i + 1, w)) continue;
    tallyPacket<dataTypes>(c, w, toaChunk);
  }
}

// The clock's state that the loop over hits reads, in variables of its own:
// kept in the clock, it would be read from memory again after every store
// to a counter that might be the same memory. Per half: the low 16 bits of
// the latest time (a hit whose ToA is below them came 0x10000 later), the
// latest time less the open shutter's rise, and whether it is open.
struct HitClock {
  // Indexed by the half, not chosen by a condition: the compiler makes a
  // branch of that, which the random order of the halves defeats.
  uint64_t low[2];
  uint64_t sinceRise[2];
  uint64_t open;  // bit 0: the bottom half's shutter, bit 1: the top's
  explicit HitClock(const RunClock& c)
      : low{c.halves[0].known ? c.halves[0].last & 0xFFFF : 0,
            c.halves[1].known ? c.halves[1].last & 0xFFFF : 0},
        sinceRise{c.halves[0].last - c.halves[0].rise, c.halves[1].last - c.halves[1].rise},
        open(uint64_t(c.halves[0].open) | uint64_t(c.halves[1].open) << 1) {}
};

// A hit outside the bins made so far: through TimeBins::add, which widens
// or extends them. Rare: kept out of the loop.
[[gnu::noinline, gnu::cold]] inline void addOutside(TimeBins& bins, uint64_t t, size_t most) {
  bins.add(t, 1, most);
}

// The hits of one stretch of words between timer packets: per half, how
// many, and how many of them came 0x10000 ticks after their half's latest
// time (their ToA below its low bits).
struct Stretch {
  uint64_t hits[2];
  uint64_t carried[2];
};

// A timer packet among the words: the stretch's hits go to their halves'
// times, then the clock moves on. Rare: kept out of the loop.
[[gnu::noinline, gnu::cold]] inline void passTimer(TimeTally& time, uint64_t w, uint64_t packet,
                                                   const Stretch& s) {
  addStretch(time.clock, time.sums, s.hits, s.carried);
  seeTimer(time.clock, w, packet, time.facts);
}

// tallyWords with the hit tallies as well: every count of tallyWords is the
// same, so the text report and the picture do not change. One loop for each
// kind of chunk, and the word counts in local variables: kept in a struct,
// they went through memory on every word.
//
// The time of the hits (see RunTime.h): between two timer packets every hit
// of a half has the same latest time, so the loop counts them per stretch
// and the rate takes them at its end, those whose ToA wrapped one bin of
// 0x10000 ticks later (exactly where their own times fall: the rate's bins
// are at least that wide). Only the hits of an open shutter are placed one
// by one, by their ToA.
//
// The counts are packed in fields of 21 bits, two registers for five
// counts: as variables of their own they outnumbered the registers, and a
// count kept in memory makes every word wait for the one before. So at most
// HIT_RUN_WORDS words go through the loop at a time.
constexpr uint64_t HIT_RUN_WORDS = uint64_t(1) << 20;
constexpr unsigned FIELD = 21;
constexpr uint64_t FIELD_MASK = (uint64_t(1) << FIELD) - 1;

template <bool dataTypes, ChunkKind kind, typename Count>
inline WordCounts tallyHitRun(const Tallies<Count>& c, const HitCounters<Count>& h,
                              const uint64_t* words, uint64_t n, uint64_t delivered,
                              PacketForm form, TimeTally& time) {
  Count* const types = c.types;
  Count* const pixels = c.pixels;
  Count* const toas = c.toas;
  Count* const tots = h.tots;
  Count* const pcs = h.pcs;
  Count* const framePixels = h.framePixels;
  uint64_t empty = 0;
  // data | top << 21 | carried << 42, and idle | carriedTop << 21: data
  // words, those of the top half, hits whose ToA wrapped after their half's
  // latest time, IDLE words, and wrapped ones of the top half.
  uint64_t counts = 0, idleCounts = 0;
  // The counts at the last timer packet: those since are one stretch.
  uint64_t markCounts = 0, markIdle = 0;
  HitClock clock(time.clock);
  // The shutter's bins as the loop counts into them. Hits come in time
  // order, many in a row to the same bin: they are counted in `pending` and
  // go into their bin when one comes for another (an increment of the same
  // counter in memory after every hit would make each hit wait for the one
  // before). Variables of the loop, not members of an object whose address
  // is passed on, so that they stay in registers.
  TimeBins& shutter = time.sums.shutterHits;
  uint64_t* bins = shutter.counts.data();
  uint64_t binFirst = shutter.first, binCount = shutter.counts.size();
  unsigned binShift = shutter.shift;
  // current is a bin (pending > 0) or NONE (pending 0).
  constexpr uint64_t NONE = UINT64_MAX;
  uint64_t current = NONE, pending = 0;
  const auto stretch = [](uint64_t counts, uint64_t idleCounts, uint64_t low0) {
    const uint64_t data = counts & FIELD_MASK, top = counts >> FIELD & FIELD_MASK;
    const uint64_t carried = counts >> 2 * FIELD, idle = idleCounts & FIELD_MASK;
    const uint64_t carriedTop = idleCounts >> FIELD;
    const uint64_t hits = data - idle;
    uint64_t carriedBottom = carried - carriedTop;
    // IDLE words (bottom half, ToA 0) are no hits: in a ToA/ToT chunk each
    // was counted as carried while the bottom's low bits were above 0.
    if (kind == ChunkKind::ToaTot && low0 > 0) carriedBottom -= idle;
    return Stretch{{hits - top, top}, {carriedBottom, carriedTop}};
  };
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t w = words[i];
    if (form.reverseWords || form.reverseBytes)
      w = reversed(w, form.reverseWords, form.reverseBytes);
    if (form.pelvan && notAPelvanPacket(delivered + i + 1, w)) continue;
    const uint64_t t = packetType(w);
    if (dataTypes || t >= VX7_EOC_MAX_COLS) ++types[t];
    if (t >= VX7_EOC_MAX_COLS) {
      empty += w == EMPTY_PACKET_WORD;
      if (isTimerType(t)) {
        if constexpr (kind == ChunkKind::Frame) {
          seeTimer(time.clock, w, delivered + i + 1, time.facts);
        } else {
          passTimer(time, w, delivered + i + 1,
                    stretch(counts - markCounts, idleCounts - markIdle, clock.low[0]));
        }
        markCounts = counts, markIdle = idleCounts;
        clock = HitClock(time.clock);
      }
      continue;
    }
    const uint64_t pixel = packetPixelIndex(w);
    ++pixels[pixel];
    if constexpr (kind == ChunkKind::Frame) {
      ++framePixels[pixel];
      counts += 1;
      idleCounts += w == IDLE_WORD;
      continue;
    }
    const uint64_t half = w >> 63;
    const uint64_t isIdle = w == IDLE_WORD;
    if constexpr (kind == ChunkKind::ToaTot) {
      const uint64_t toa = packetToa(w);
      ++toas[toa];
      ++tots[packetTot(w)];
      const uint64_t low = clock.low[half];
      const uint64_t wrapped = toa < low;
      counts += 1 + (half << FIELD) + (wrapped << 2 * FIELD);
      idleCounts += isIdle + ((wrapped & half) << FIELD);
      // An IDLE word is no hit.
      if ((clock.open >> half & 1) && !isIdle) {
        const uint64_t since = clock.sinceRise[half] + ((toa - low) & 0xFFFF);
        const uint64_t bin = (since >> binShift) - binFirst;
        if (bin < binCount) {
          if (bin == current) {
            ++pending;
          } else {
            if (pending > 0) bins[current] += pending;
            current = bin, pending = 1;
          }
        } else {
          // Outside the bins (below the first, too: the difference wraps).
          if (pending > 0) bins[current] += pending;
          addOutside(shutter, since, SHUTTER_BINS);
          bins = shutter.counts.data();
          binFirst = shutter.first, binCount = shutter.counts.size(), binShift = shutter.shift;
          current = NONE, pending = 0;
        }
      }
    } else {
      counts += 1 + (half << FIELD);
      idleCounts += isIdle;
      if constexpr (kind == ChunkKind::Pc24) ++pcs[pcBin(packetPc(w))];
    }
  }
  if (pending > 0) bins[current] += pending;
  if constexpr (kind != ChunkKind::Frame) {
    const Stretch s = stretch(counts - markCounts, idleCounts - markIdle, clock.low[0]);
    addStretch(time.clock, time.sums, s.hits, s.carried);
  }
  WordCounts result;
  result.data = counts & FIELD_MASK, result.idle = idleCounts & FIELD_MASK, result.empty = empty;
  return result;
}

template <bool dataTypes, ChunkKind kind, typename Count>
inline WordCounts tallyHitWordsOf(const Tallies<Count>& c, const HitCounters<Count>& h,
                                  const uint64_t* words, uint64_t n, uint64_t delivered,
                                  PacketForm form, TimeTally& time) {
  WordCounts total;
  for (uint64_t done = 0; done < n; done += HIT_RUN_WORDS) {
    const WordCounts part = tallyHitRun<dataTypes, kind>(
        c, h, words + done, std::min(n - done, HIT_RUN_WORDS), delivered + done, form, time);
    total.data += part.data, total.idle += part.idle, total.empty += part.empty;
  }
  return total;
}

template <bool dataTypes, typename Count>
inline WordCounts tallyHitWords(const Tallies<Count>& c, const HitCounters<Count>& h,
                                const uint64_t* words, uint64_t n, uint64_t delivered,
                                ChunkKind kind, PacketForm form, TimeTally& time) {
  switch (kind) {
    case ChunkKind::ToaTot:
      return tallyHitWordsOf<dataTypes, ChunkKind::ToaTot>(c, h, words, n, delivered, form, time);
    case ChunkKind::Pc24:
      return tallyHitWordsOf<dataTypes, ChunkKind::Pc24>(c, h, words, n, delivered, form, time);
    case ChunkKind::Frame:
      return tallyHitWordsOf<dataTypes, ChunkKind::Frame>(c, h, words, n, delivered, form, time);
    default:
      return tallyHitWordsOf<dataTypes, ChunkKind::Other>(c, h, words, n, delivered, form, time);
  }
}

// Moves the clock on over n words of the stream (as tallyWords reads them),
// keeping the timer figures in facts: what the reader of the stream does
// while other threads tally the hits.
inline void passTimers(RunClock& clock, FileTime& facts, const uint64_t* words, uint64_t n,
                       uint64_t delivered, PacketForm form) {
  const auto pass = [&](uint64_t from, uint64_t to) {
    for (uint64_t i = from; i < to; ++i) {
      uint64_t w = words[i];
      if (form.reverseWords || form.reverseBytes)
        w = reversed(w, form.reverseWords, form.reverseBytes);
      if (!isTimerType(packetType(w))) continue;
      if (form.pelvan && notAPelvanPacket(delivered + i + 1, w)) continue;
      seeTimer(clock, w, delivered + i + 1, &facts);
    }
  };
  if (form.reverseWords || form.reverseBytes) return pass(0, n);
  // Timer packets are few: blocks of 16 words are looked at in one go (the
  // compiler makes vector code of it), and only a block that holds one
  // word by word.
  constexpr uint64_t BLOCK = 16;
  uint64_t i = 0;
  for (; i + BLOCK <= n; i += BLOCK) {
    uint64_t timers = 0;
    for (uint64_t k = 0; k < BLOCK; ++k) timers |= isTimerType(packetType(words[i + k]));
    if (timers != 0) pass(i, i + BLOCK);
  }
  pass(i, n);
}

}  // namespace morven

#endif  // MORVEN_PACKETTALLY_H
