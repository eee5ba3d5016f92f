// mvgen: writes synthetic MORVEN data files of Vexar7 pixel packets, for
// trying out and testing mvscan: ToA/ToT, counting and frame runs, and the
// test-generator and counter patterns of the readout (optionally with
// injected errors and Pelvan block framing). The same options and seed
// always give the same bytes.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "CompressedFile.h"
#include "Content.h"
#include "Metadata.h"
#include "format/ByteOrder.h"
#include "format/MorvenFormat.h"

namespace {

using mvgen::ErrorKind;
using mvgen::InjectedError;
using mvgen::Kind;

constexpr uint64_t DEFAULT_PACKETS = 1000000;
constexpr uint64_t DEFAULT_CHUNK_WORDS = 16384;
using morven::PELVAN_BLOCK_WORDS;
constexpr size_t BUFFER_WORDS = 1 << 19;  // 4 MiB written at a time

void usage() {
  std::cout
      << "mvgen version " << std::hex << morven::VERSION_ID << std::dec << "\n"
      << "Write a synthetic MORVEN data file of Vexar7 pixel packets.\n"
      << "\n"
      << "Usage: mvgen [-k kind] [-n packets | -b bytes] [-s seed] [-L links] [-c packets]\n"
      << "             [-W] [-e error@position]... [-B from:to]... [-S on:off]\n"
      << "             [-U open:closed] [-t ms] -o file\n"
      << "  -k kind     : Content of the data chunks (default toatot):\n"
      << "                toatot   ToA/ToT run: beam spot, hot pixels, heartbeats, shutter\n"
      << "                         edges and idle words, in MVHDR_VX7TOATOT chunks;\n"
      << "                pc24     counting run: shutter edges, then 24-bit pixel counts\n"
      << "                         (MVHDR_VX7PC24 chunks);\n"
      << "                frame8   frames of 8-bit pixel data, segments of 1792 packets\n"
      << "                         (MVHDR_VX7FRAME8 chunks);\n"
      << "                frame16  the same with 16-bit pixel data (MVHDR_VX7FRAME16 chunks);\n"
      << "                testgen  test-generator pixels on 1..8 interleaved links, with\n"
      << "                         heartbeats and idle words (check with mvscan -Q);\n"
      << "                counter  one incrementing 64-bit counter per link, links\n"
      << "                         interleaved (check with mvscan -q).\n"
      << "  -n packets  : Number of 8-byte packets in the data chunks (default 1000000).\n"
      << "  -b bytes    : Size of the whole file instead, a multiple of 8.\n"
      << "                Both take a suffix K, M or G (times 1024, 1024^2, 1024^3).\n"
      << "  -s seed     : Seed of the pseudo-random content (default 1); the same seed\n"
      << "                gives the same bytes.\n"
      << "  -L links    : Number of links of testgen and counter, 1..8 (default 1).\n"
      << "  -c packets  : Packets per data chunk, 1..4294967295 (default 16384);\n"
      << "                the last chunk holds the rest.\n"
      << "  -W          : Frame the packet stream in 1 KB Pelvan blocks: a header,\n"
      << "                126 packets and a trailer (read them with mvscan -W).\n"
      << "  -e error@position : Inject an error at packet number position (counted from 1\n"
      << "                over all data chunks, as mvscan -C counts); may be repeated.\n"
      << "                testgen: fixed   (a wrong fixed pattern in this packet),\n"
      << "                         toa     (the link's ToA jumps by 256 from here on),\n"
      << "                         missing (the link's packet is left out);\n"
      << "                counter: corrupt (one bit of this word flipped),\n"
      << "                         missing (the link skips a value),\n"
      << "                         repeat  (the link repeats its previous value).\n"
      << "  -B from:to  : toatot: the beam off from second from to second to of the run\n"
      << "                (seconds of the 640 MHz clock from the first heartbeat, such\n"
      << "                as 0.002:0.003): no hits, heartbeats and shutter go on; may be\n"
      << "                repeated.\n"
      << "  -S on:off   : toatot: spills, the beam on for on seconds, then off for off\n"
      << "                seconds, over and over from the start.\n"
      << "  -U open:closed : toatot: the shutter open for open seconds, then closed for\n"
      << "                closed seconds (default 0.000234375:0.00003125, that is\n"
      << "                150000 and 20000 ticks).\n"
      << "  -t ms       : Write the file slowly: after each data chunk, hand the bytes so\n"
      << "                far to the system and pause ms milliseconds (to watch it\n"
      << "                with mvscan --follow).\n"
      << "  -o file     : Output file; - writes to standard output (not to a terminal).\n"
      << "  -h          : Show this help text.\n"
      << "  -V          : Show version.\n";
}

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "mvgen: " << message << std::endl;
  std::exit(1);
}

// A whole argument as an unsigned decimal number (or hexadecimal after
// "0x"), with an optional K, M or G suffix when allowed. False on anything
// else, an empty text and on overflow.
bool parseNumber(const std::string& text, bool withSuffix, uint64_t& value) {
  size_t pos = 0;
  int base = 10;
  // A "0x" prefix counts only when at least one character follows it, so "0x" alone is read as
  // decimal: the 0 is a digit and the x then fails as a suffix.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    pos = 2;
  }
  uint64_t v = 0;
  size_t digits = 0;
  for (; pos < text.size(); ++pos, ++digits) {
    const char c = text[pos];
    uint64_t d = 0;
    if (c >= '0' && c <= '9') {
      d = uint64_t(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = uint64_t(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = uint64_t(c - 'A' + 10);
    } else {
      break;
    }
    // Rejects before multiplying: v * base + d fits in 64 bits exactly when v <= (UINT64_MAX - d)
    // / base under integer division, so "18446744073709551616" fails on its last digit.
    if (v > (UINT64_MAX - d) / uint64_t(base)) return false;
    v = v * uint64_t(base) + d;
  }
  // An empty text, a bare suffix such as "K", or "0xK" has no digits and is rejected.
  if (digits == 0) return false;
  if (pos < text.size()) {
    // The suffix must be the single last character, so "4K" gives 4096 while "4KB" and "4 K" fail.
    // Hex digits stop at f, so "0x1K" is 1024.
    if (!withSuffix || pos + 1 != text.size()) return false;
    int shift = 0;
    switch (text[pos]) {
      case 'k':
      case 'K':
        shift = 10;
        break;
      case 'm':
      case 'M':
        shift = 20;
        break;
      case 'g':
      case 'G':
        shift = 30;
        break;
      default:
        return false;
    }
    // Shifting would lose high bits, so with G the value before the suffix may be at most 2^34 -
    // 1.
    if (v > (UINT64_MAX >> shift)) return false;
    v <<= shift;
  }
  value = v;
  return true;
}

// Collects what readOptions accepts; every rejected option has already exited through fail, so
// main only sees consistent values.
struct Options {
  mvgen::RunDescription run;
  // Remember whether -n and -b were given at all, so that giving both can be refused even when a
  // value equals the default.
  bool packetsGiven = false;
  bool bytesGiven = false;
  uint64_t packets = DEFAULT_PACKETS;
  uint64_t bytes = 0;
  // The parsed -e errors, sorted by position and without duplicates; o.run.errors keeps the raw
  // texts.
  std::vector<InjectedError> errors;
  std::string output;
  uint64_t pauseMs = 0;       // -t: after each data chunk
  mvgen::TimeStructure time;  // -B, -S, -U
  bool timeGiven = false;
};

// "a:b", two times in seconds (decimal numbers, at most a day each), as
// ticks of the readout clock; false on anything else. A time that is not
// 0 is at least one tick.
bool parseSeconds(const std::string& text, uint64_t& a, uint64_t& b) {
  // Splits at the first colon; a second colon lands in the second part and fails its character
  // check.
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const auto ticks = [](const std::string& part, uint64_t& out) {
    // Only digits and dots pass, which keeps signs, exponents, hex, "inf" and "nan" away from
    // strtod.
    if (part.empty() || part.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    const double seconds = std::strtod(part.c_str(), &end);
    // end must reach the terminator, which rejects "1.2.3" (strtod stops at the second dot) and
    // "." (nothing read). The negated comparison also rejects NaN.
    if (*end != '\0' || !(seconds >= 0 && seconds <= 86400)) return false;
    // Rounds to the nearest tick, e.g. 0.002 s gives 1280000 ticks and 0.000234375 s gives 150000.
    // A day, 5.5e13 ticks, fits easily.
    out = uint64_t(std::llround(seconds * double(mvgen::TimeStructure::CLOCK_HZ)));
    // A positive time too short to round to a tick, e.g. 1e-10 s, becomes one tick, so only a
    // written 0 means zero.
    if (out == 0 && seconds > 0) out = 1;
    return true;
  };
  return ticks(text.substr(0, colon), a) && ticks(text.substr(colon + 1), b);
}

// Accepts exactly the text that mvgen::kindName gives for one of the six kinds.
bool parseKind(const std::string& text, Kind& kind) {
  for (Kind k :
       {Kind::ToaTot, Kind::Pc24, Kind::Frame8, Kind::Frame16, Kind::TestGen, Kind::Counter}) {
    if (text == mvgen::kindName(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

// Ties an -e name to the error it injects and to the one content kind that accepts it; "missing"
// appears twice, once for testgen and once for counter.
struct ErrorName {
  const char* name;
  ErrorKind kind;
  Kind content;
};

constexpr ErrorName ERROR_NAMES[] = {
    {"fixed", ErrorKind::Fixed, Kind::TestGen},     {"toa", ErrorKind::Toa, Kind::TestGen},
    {"missing", ErrorKind::Missing, Kind::TestGen}, {"corrupt", ErrorKind::Corrupt, Kind::Counter},
    {"missing", ErrorKind::Missing, Kind::Counter}, {"repeat", ErrorKind::Repeat, Kind::Counter},
};

// Turns the -e texts into errors once the kind of content is known.
std::vector<InjectedError> parseErrors(const Options& o) {
  std::vector<InjectedError> errors;
  const Kind content = o.run.kind;
  // The texts were stored during getopt because -k may come after -e; only now is the content kind
  // known.
  for (const std::string& text : o.run.errors) {
    const size_t at = text.find('@');
    uint64_t position = 0;
    // The position takes no K/M/G suffix. Its format is checked before the kind, so a malformed
    // text is reported first.
    if (at == std::string::npos || !parseNumber(text.substr(at + 1), false, position)) {
      fail("-e: expected error@position, not '" + text + "'");
    }
    // Only reached when at least one -e was given, so other kinds without -e pass.
    if (content != Kind::TestGen && content != Kind::Counter) {
      fail("-e: errors can be injected into -k testgen and -k counter only");
    }
    const std::string name = text.substr(0, at);
    const ErrorName* found = nullptr;
    for (const ErrorName& e : ERROR_NAMES) {
      // No break is needed: within one content kind the names are distinct, so at most one entry
      // matches.
      if (e.content == content && name == e.name) found = &e;
    }
    if (found == nullptr) {
      fail("-e: no error '" + name + "' for -k " + mvgen::kindName(content) +
           (content == Kind::TestGen ? " (fixed, toa or missing)"
                                     : " (corrupt, missing or repeat)"));
    }
    if (position == 0) fail("-e: positions count from 1, not '" + text + "'");
    errors.push_back({position, found->kind});
  }
  // makeContent requires the errors sorted by position, whatever order the -e options came in.
  std::sort(errors.begin(), errors.end(),
            [](const InjectedError& a, const InjectedError& b) { return a.position < b.position; });
  // After sorting, equal positions are adjacent, so one pass finds two errors aimed at the same
  // packet.
  for (size_t i = 1; i < errors.size(); ++i) {
    if (errors[i].position == errors[i - 1].position) {
      fail("-e: two errors at position " + std::to_string(errors[i].position));
    }
  }
  return errors;
}

Options readOptions(int argc, char** argv) {
  Options o;
  // Set before getopt so that -c can overwrite it.
  o.run.chunkWords = DEFAULT_CHUNK_WORDS;
  bool linksGiven = false;
  int c;
  uint64_t number = 0;
  // Every letter except h, V and W takes an argument.
  while ((c = getopt(argc, argv, "B:b:c:e:hk:L:n:o:S:s:t:U:VW")) != -1) {
    // optarg is null for the flag options; arg is then empty and unused.
    const std::string arg = optarg != nullptr ? optarg : "";
    switch (c) {
      case 'B': {
        uint64_t from = 0, to = 0;
        // from must be strictly before to, since [from, to) with from == to would be empty.
        // Several -B intervals are appended as given, neither sorted nor merged.
        if (!parseSeconds(arg, from, to) || from >= to) {
          fail("-B: seconds from:to, from before to, not '" + arg + "'");
        }
        o.time.beamOff.emplace_back(from, to);
        o.timeGiven = true;
        break;
      }
      case 'S':
        // parseSeconds writes straight into o.time, which is harmless because a failure ends the
        // program.
        if (!parseSeconds(arg, o.time.spillOn, o.time.spillOff) || o.time.spillOn == 0 ||
            o.time.spillOff == 0) {
          fail("-S: seconds on:off, neither 0, not '" + arg + "'");
        }
        o.timeGiven = true;
        break;
      case 'U':
        if (!parseSeconds(arg, o.time.shutterOpen, o.time.shutterClosed) ||
            o.time.shutterOpen == 0 || o.time.shutterClosed == 0) {
          fail("-U: seconds open:closed, neither 0, not '" + arg + "'");
        }
        o.timeGiven = true;
        break;
      case 'b':
        if (!parseNumber(arg, true, o.bytes)) fail("-b: not a size in bytes: '" + arg + "'");
        o.bytesGiven = true;
        break;
      case 'c':
        // The count is ORed into the chunk header word in writeFile, so it must fit the size field
        // masked by MVHDR_CHUNKSIZE_MASK.
        if (!parseNumber(arg, true, number) || number < 1 ||
            number > morven::MVHDR_CHUNKSIZE_MASK) {
          fail("-c: packets per chunk must be 1..4294967295, not '" + arg + "'");
        }
        o.run.chunkWords = number;
        break;
      case 'e':
        // Kept as text, since which error names are valid depends on -k.
        o.run.errors.push_back(arg);
        break;
      case 'h':
        usage();
        std::exit(0);
      case 'k':
        if (!parseKind(arg, o.run.kind)) {
          fail("-k: unknown kind '" + arg +
               "' (toatot, pc24, frame8, frame16, testgen or counter)");
        }
        break;
      case 'L':
        if (!parseNumber(arg, false, number) || number < 1 || number > 8) {
          fail("-L: links must be 1..8, not '" + arg + "'");
        }
        o.run.links = int(number);
        linksGiven = true;
        break;
      case 'n':
        if (!parseNumber(arg, true, o.packets)) fail("-n: not a number of packets: '" + arg + "'");
        o.packetsGiven = true;
        break;
      case 'o':
        if (arg.empty()) fail("-o: empty file name");
        o.output = arg;
        break;
      case 's':
        // Any 64-bit number, decimal or 0x hex, is a seed; no suffix is allowed.
        if (!parseNumber(arg, false, o.run.seed)) fail("-s: not a seed: '" + arg + "'");
        break;
      case 't':
        if (!parseNumber(arg, false, o.pauseMs) || o.pauseMs > 3600000) {
          fail("-t: a pause of 0..3600000 ms, not '" + arg + "'");
        }
        break;
      case 'V':
        std::cout << "mvgen version " << std::hex << morven::VERSION_ID << std::dec << std::endl;
        std::exit(0);
      case 'W':
        o.run.pelvan = true;
        break;
      default:
        fail("see 'mvgen -h' for the options");
    }
  }
  // Anything that getopt left as a non-option argument is refused.
  if (optind < argc) fail(std::string("unexpected argument '") + argv[optind] + "'");
  if (o.output.empty()) fail("no output file given (-o file)");
  if (o.packetsGiven && o.bytesGiven) fail("-n and -b exclude each other");
  // -U counts too, even when it repeats the default times.
  if (o.timeGiven && o.run.kind != Kind::ToaTot) fail("-B, -S and -U apply to -k toatot only");
  // linksGiven separates an explicit -L from the default of one link.
  if (linksGiven && o.run.kind != Kind::TestGen && o.run.kind != Kind::Counter) {
    fail("-L: links apply to -k testgen and -k counter only");
  }
  o.errors = parseErrors(o);
  return o;
}

// Ceiling division: 100 packets at 16 per chunk give 6 full chunks plus 1 for the remaining 4,
// i.e. 7. Zero packets give no chunks.
uint64_t chunksFor(uint64_t packets, uint64_t chunkWords) {
  return packets / chunkWords + (packets % chunkWords != 0 ? 1 : 0);
}

// The number of packets and the padding of the run information that make
// the file exactly o.bytes long. Words of data chunks come in steps of one
// (one more packet) or two (one more packet and a chunk header), so a size
// that the steps jump over is reached with one word of padding.
void fitToSize(const Options& o, const std::string& metadata, uint64_t& packets,
               uint64_t& padWords) {
  if (o.bytes % 8 != 0) fail("-b: " + std::to_string(o.bytes) + " is not a multiple of 8");
  // One word for the magic number plus the metadata words.
  const uint64_t fixedWords = 1 + metadata.size() / 8;
  if (o.bytes / 8 < fixedWords) {
    fail("-b: a " + std::string(mvgen::kindName(o.run.kind)) + " file needs at least " +
         std::to_string(8 * fixedWords) + " bytes");
  }
  const uint64_t c = o.run.chunkWords;
  // First tries without padding, then with one word. A size the steps skip is always reachable one
  // word lower.
  for (padWords = 0; padWords < 2; ++padWords) {
    // Words left for data chunks: packets plus one header word per chunk.
    const uint64_t words = o.bytes / 8 - fixedWords - padWords;
    // A file of only magic and metadata has no data chunks.
    if (words == 0) {
      packets = 0;
      return;
    }
    // Full chunks take c + 1 words, so words / (c + 1) is a lower guess and the true chunk count
    // is at most two above it. With c = 16 and 35 words: 2, 3 and 4 chunks all fail (33, 32 and 31
    // packets need 3, 2 and 2 chunks). With padding, 34 words fit as 2 chunks of 32 packets.
    const uint64_t first = words / (c + 1);
    for (uint64_t chunks = first; chunks <= first + 2 && chunks <= words; ++chunks) {
      // At least one chunk is required, since nonzero words must include a header.
      if (chunks > 0 && chunksFor(words - chunks, c) == chunks) {
        packets = words - chunks;
        return;
      }
    }
  }
  fail("-b: cannot reach " + std::to_string(o.bytes) + " bytes");  // not reached
}

// Positions count words of the packet stream, Pelvan header and trailer included, the same words
// that packets counts.
void checkPositions(const Options& o, uint64_t packets) {
  for (const InjectedError& e : o.errors) {
    if (e.position > packets) {
      fail("-e: position " + std::to_string(e.position) + " is beyond the last packet (" +
           std::to_string(packets) + ")");
    }
    // Within a 128-word block, word 1 is the header and word 0 (128, 256, ...) the trailer, e.g.
    // position 129 is the second block's header. These words do not come from the content, so an
    // error there could not be injected.
    const uint64_t inBlock = e.position % PELVAN_BLOCK_WORDS;
    if (o.run.pelvan && (inBlock == 0 || inBlock == 1)) {
      fail("-e: position " + std::to_string(e.position) + " is a Pelvan header or trailer word");
    }
  }
}

// Writes the words of the file through a large buffer, little-endian.
class WordWriter {
 public:
  // The buffer is allocated once at full size and reused after each flush.
  WordWriter(std::FILE* file) : _file(file), _buffer(BUFFER_WORDS) {}
  bool ok() const { return _ok; }
  // Hands out the unused tail of the buffer. The caller writes at most count words into it and
  // then reports them with commit.
  uint64_t* room(size_t& count) {
    count = _buffer.size() - _used;
    return _buffer.data() + _used;
  }
  void commit(size_t count) {
    _used += count;
    // Flushing as soon as the buffer is full keeps at least one free word, which put relies on and
    // which makes room never return zero.
    if (_used == _buffer.size()) flush();
  }
  void put(uint64_t w) {
    _buffer[_used] = w;
    commit(1);
  }
  void flush() {
    // Only big-endian hosts swap, so the file is little-endian on every host.
    if constexpr (std::endian::native == std::endian::big) {
      for (size_t i = 0; i < _used; ++i) _buffer[i] = morven::byteSwap64(_buffer[i]);
    }
    // A failed write leaves _ok false for good. _used is still reset so the buffer stays usable,
    // and writeFile stops at its next check.
    if (_used > 0 && std::fwrite(_buffer.data(), 8, _used, _file) != _used) _ok = false;
    _used = 0;
  }

 private:
  std::FILE* _file;
  std::vector<uint64_t> _buffer;
  size_t _used = 0;
  bool _ok = true;
};

// The packet stream, with Pelvan framing if asked: in every block of 128
// words the first is a header (block sequence number split into seqH and
// seqL, link 0) and the last a trailer whose payload is the number of
// packets in a full block.
class PacketStream {
 public:
  PacketStream(mvgen::Content& content, bool pelvan) : _content(content), _pelvan(pelvan) {}

  // Splits the request into runs that never cross a header or trailer word, and writes those two
  // words itself. Without Pelvan framing the whole request is one run.
  void fill(uint64_t* out, size_t count) {
    while (count > 0) {
      const uint64_t inBlock = _number % PELVAN_BLOCK_WORDS;
      size_t run = count;
      if (_pelvan && (inBlock == 1 || inBlock == 0)) {
        // 0-based block number, since positions start at 1: words 1..128 are block 0 and words
        // 129..256 block 1.
        const uint64_t block = (_number - 1) / PELVAN_BLOCK_WORDS;
        *out =
            inBlock == 1 ? ((block >> 5) & 31) << 43 | (block & 31) << 11 : PELVAN_BLOCK_WORDS - 2;
        run = 1;
      } else {
        // From the word after the header the run stops before the trailer: at inBlock 2 it is 126
        // words, positions 2..127.
        if (_pelvan) run = std::min<size_t>(run, PELVAN_BLOCK_WORDS - inBlock);
        // The content receives stream positions, so its packet numbers skip the framing words, as
        // the injected error positions expect.
        _content.fill(out, run, _number);
      }
      out += run;
      count -= run;
      _number += run;
    }
  }

 private:
  mvgen::Content& _content;
  bool _pelvan;
  uint64_t _number = 1;  // position of the next word in the packet stream
};

bool writeFile(std::FILE* file, const std::string& metadata, const Options& o, uint64_t packets) {
  // The magic and metadata go straight to the FILE before any buffered word, so they come first in
  // the file.
  const std::string magic = mvgen::le64(morven::MVHDR_MAGIC);
  if (std::fwrite(magic.data(), 1, magic.size(), file) != magic.size() ||
      std::fwrite(metadata.data(), 1, metadata.size(), file) != metadata.size()) {
    return false;
  }
  auto content = mvgen::makeContent(o.run.kind, o.run.seed, o.run.links, o.errors, o.time);
  // One stream for all chunks, so content and Pelvan blocks run on across chunk boundaries.
  PacketStream stream(*content, o.run.pelvan);
  WordWriter writer(file);
  const uint64_t type = mvgen::dataChunkType(o.run.kind);
  // A write error ends the loop early, and the function then returns false.
  for (uint64_t left = packets; left > 0 && writer.ok();) {
    const uint64_t chunk = std::min(left, o.run.chunkWords);
    // The chunk header: the data chunk type ORed with this chunk's packet count. The last chunk
    // holds the rest.
    writer.put(type | chunk);
    // A chunk can be larger than the buffer's free room, so it is filled piece by piece directly
    // into the buffer.
    for (uint64_t inChunk = chunk; inChunk > 0;) {
      size_t room = 0;
      uint64_t* out = writer.room(room);
      const size_t n = size_t(std::min<uint64_t>(room, inChunk));
      stream.fill(out, n);
      writer.commit(n);
      inChunk -= n;
    }
    left -= chunk;
    // With -t, both the buffer and stdio are emptied after each chunk, so a reader following the
    // file sees whole chunks.
    if (o.pauseMs > 0) {
      writer.flush();
      if (std::fflush(file) != 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(o.pauseMs));
    }
  }
  writer.flush();
  return writer.ok();
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = readOptions(argc, argv);

  std::string metadata;
  uint64_t packets = o.packets;
  uint64_t padWords = 0;
  // Built once without padding first, because fitToSize needs its size.
  if (!mvgen::metadataChunks(o.run, 0, metadata)) fail("cannot build the JSON chunks");
  if (o.bytesGiven) {
    fitToSize(o, metadata, packets, padWords);
    // Rebuilt only when fitToSize asked for a padding word.
    if (padWords > 0 && !mvgen::metadataChunks(o.run, padWords, metadata)) {
      fail("cannot build the JSON chunks");
    }
  }
  // Checked only after -b has fixed the final packet count.
  checkPositions(o, packets);

  const bool toStdout = o.output == "-";
  if (toStdout && ::isatty(STDOUT_FILENO)) {
    fail("standard output is a terminal; give a file name with -o");
  }
  std::FILE* file = toStdout ? stdout : mvgen::openOutput(o.output);
  if (file == nullptr) fail("cannot create '" + o.output + "': " + std::strerror(errno));
  bool written = writeFile(file, metadata, o, packets);
  if (toStdout) {
    // The flush or close is evaluated first, so it runs even after a failed write. Standard output
    // is flushed, never closed.
    written = std::fflush(file) == 0 && written;
  } else {
    written = std::fclose(file) == 0 && written;
  }
  if (!written) fail("cannot write '" + o.output + "': " + std::strerror(errno));

  if (!toStdout) {
    const uint64_t chunks = chunksFor(packets, o.run.chunkWords);
    // The reported size is 8 bytes of magic, the metadata, and 8 bytes per packet and per chunk
    // header. The default 1000000 packets at 16384 per chunk make 61 full chunks plus one of 576,
    // i.e. 62 chunks.
    std::cout << o.output << ": " << mvgen::kindName(o.run.kind) << ", " << packets
              << " packets in " << chunks << " data chunks, "
              << 8 + metadata.size() + 8 * (packets + chunks) << " bytes" << std::endl;
  }
  return 0;
}
