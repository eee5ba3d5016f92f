#include "run/JsonReport.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <sstream>

#include "format/MorvenFormat.h"
#include "format/Packet.h"
#include "format/RegisterRecords.h"
#include "report/CounterImage.h"
#include "report/Histogram.h"
#include "report/ReplaceFile.h"
#include "scan/PacketTally.h"
#include "text/Format.h"

namespace morven {

namespace {

using nlohmann::json;

uint64_t typeNumber(uint64_t type) {
  return (type & MVHDR_CHUNKTYPE_MASK) >> MVHDR_CHUNKTYPE_SHIFT;
}

json chunkSizeHistogram(const DataInspector& inspector, int bins) {
  const Histogram h = chunkSizeHistogramOf(inspector.walker().chunkSizes(), bins);
  return histogramJson(h.counts, h.width);
}

// The register records of a chip-configuration payload; a record cut off
// by the end of the payload is marked so.
json registerRecords(const std::vector<unsigned char>& bytes) {
  json records = json::array();
  forEachRegisterRecord(bytes.data(), bytes.size(), [&](const RegisterRecord& r) {
    const std::vector<unsigned> shown(r.bytes, r.bytes + r.shown);
    if (r.headCut) {
      records.push_back({{"cut", true}, {"bytes", shown}});
      return;
    }
    json record = {{"address", r.address}, {"length", r.length}, {"bytes", shown}};
    if (r.cut()) {
      record["cut"] = true;
    } else if (r.length <= 8) {
      record["value"] = r.value();
    }
    records.push_back(std::move(record));
  });
  return records;
}

json checkErrors(const CheckFindings& f, bool testGen) {
  json errors = json::array();
  for (const CheckError& e : f.errors) {
    json error = {{"packet", e.packet}, {"link", e.link}};
    if (testGen) {
      error["pixel"] = {{"found", e.pixel}, {"expected", e.expectedPixel}};
      error["eoc"] = {{"found", e.eoc}, {"expected", e.expectedEoc}};
      error["toa"] = {{"found", e.toa}, {"expected", e.expectedToa}};
      error["fixed_pattern_wrong"] = e.fixedWrong;
      if (e.fixedWrong) error["fixed"] = e.fixed;
    } else {
      error["found"] = e.found;
      error["expected"] = e.expected;
    }
    if (e.hasJumps) {
      error["pixel_jump"] = e.pixelJump;
      error["toa_jump"] = e.toaJump;
      error["since_previous"] = e.sincePrevious;
    }
    errors.push_back(std::move(error));
  }
  return errors;
}

json checkFindings(const CheckFindings& f, bool testGen) {
  json runs = json::array();
  for (const ErrorRun& r : f.runs) {
    runs.push_back(
        {{"link", r.link}, {"length", r.length}, {"packet", r.packet}, {"at_end", r.atEnd}});
  }
  json result = {{"errors", checkErrors(f, testGen)}, {"error_runs", runs}};
  if (testGen) {
    json heartbeats = json::array();
    for (const HeartbeatError& h : f.heartbeatErrors) {
      heartbeats.push_back({{"packet", h.packet}, {"found", h.found}, {"expected", h.expected}});
    }
    result["heartbeat_errors"] = heartbeats;
    result["heartbeats"] = f.heartbeats;
  }
  result["idles"] = f.idles;
  result["learned"] = f.learned;
  result["checked"] = f.checked;
  return result;
}

// Two decimal digits for every value below 100.
constexpr auto DIGIT_PAIRS = [] {
  std::array<char, 200> pairs{};
  for (size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = char('0' + i / 10);
    pairs[2 * i + 1] = char('0' + i % 10);
  }
  return pairs;
}();

// One JSON Lines object per shown packet: its number, the raw word, what
// kind of packet it is and its fields by name. Millions of lines: each is
// built in a character buffer from literal pieces (keys with their quotes
// and colons) and numbers, and handed over in one piece. The writers take
// and return the place to write at, so that it stays in a register.

// A piece of the layout, given as a literal: its length is known here.
template <size_t N>
inline char* put(char* p, const char (&literal)[N]) {
  std::memcpy(p, literal, N - 1);
  return p + N - 1;
}

inline int digitCount(uint64_t v) {
  if (v < 100) return v < 10 ? 1 : 2;
  if (v < 10000) return v < 1000 ? 3 : 4;
  int n = 5;
  for (uint64_t limit = 100000; v >= limit && n < 20; limit *= 10) ++n;
  return n;
}

// The digits are written in place, from the last: their count is known
// first, so no digit string of unknown length is copied.
[[gnu::always_inline]] inline char* num(char* p, uint64_t v) {
  if (v < 10) {
    *p = char('0' + v);
    return p + 1;
  }
  char* const end = p + digitCount(v);
  char* q = end;
  while (v >= 100) {
    q -= 2;
    std::memcpy(q, &DIGIT_PAIRS[2 * (v % 100)], 2);
    v /= 100;
  }
  if (v >= 10) {
    std::memcpy(q - 2, &DIGIT_PAIRS[2 * v], 2);
  } else {
    q[-1] = char('0' + v);
  }
  return end;
}

// A field below 10^8 (every decoded field but the timer): its eight digits
// are made at once and the leading zeros dropped by a shift, without a
// branch on the number of digits, which the random fields of a packet
// stream would mispredict on nearly every line. Writes 8 bytes at p.
[[gnu::always_inline]] inline char* small(char* p, uint32_t v) {
  const uint32_t high = v / 10000, low = v % 10000;
  char eight[8];
  std::memcpy(eight + 0, &DIGIT_PAIRS[2 * (high / 100)], 2);
  std::memcpy(eight + 2, &DIGIT_PAIRS[2 * (high % 100)], 2);
  std::memcpy(eight + 4, &DIGIT_PAIRS[2 * (low / 100)], 2);
  std::memcpy(eight + 6, &DIGIT_PAIRS[2 * (low % 100)], 2);
  const int n = 1 + (v >= 10) + (v >= 100) + (v >= 1000) + (v >= 10000) + (v >= 100000) +
                (v >= 1000000) + (v >= 10000000);
  // Dropping the 8 - n leading zeros moves the digits to the front of the
  // word: towards its low end on a little-endian machine, its high end on
  // a big-endian one.
  uint64_t digits;
  std::memcpy(&digits, eight, 8);
  const unsigned drop = 8 * unsigned(8 - n);
  if constexpr (std::endian::native == std::endian::little) {
    digits >>= drop;
  } else {
    digits <<= drop;
  }
  std::memcpy(p, &digits, 8);
  return p + n;
}

// Two hexadecimal digits for every byte value.
constexpr auto HEX_PAIRS = [] {
  constexpr char HEX[] = "0123456789abcdef";
  std::array<char, 512> pairs{};
  for (size_t i = 0; i < 256; ++i) {
    pairs[2 * i] = HEX[i >> 4];
    pairs[2 * i + 1] = HEX[i & 15];
  }
  return pairs;
}();

inline char* hexWord(char* p, uint64_t w) {
  for (int i = 0; i < 8; ++i)
    std::memcpy(p + 2 * i, &HEX_PAIRS[2 * ((w >> (56 - 8 * i)) & 0xFF)], 2);
  return p + 16;
}

[[gnu::always_inline]] inline char* place(char* p, const PacketFields& f) {
  p = small(put(p, ",\"top\":"), f.top);
  p = small(put(p, ",\"eoc\":"), f.type);
  p = small(put(p, ",\"pixnr\":"), f.pixel);
  p = small(put(p, ",\"x\":"), f.x);
  return small(put(p, ",\"y\":"), f.y);
}

void writePacketLine(std::ostream& out, const RunSettings& s, uint64_t chunkType, uint64_t index,
                     uint64_t w) {
  char line[512];
  char* p = num(put(line, "{\"packet\":"), index);
  p = put(hexWord(put(p, ",\"raw\":\""), w), "\"");
  const PacketFields f = decodePacket(w);
  if (s.fromPelvan && index % PELVAN_BLOCK_WORDS == 1) {
    p = small(put(p, ",\"kind\":\"pelvan_header\",\"seq_high\":"), pelvanSeqHigh(w));
    p = small(put(p, ",\"seq_low\":"), pelvanSeqLow(w));
    p = small(put(p, ",\"link\":"), pelvanLink(w));
  } else if (s.fromPelvan && index % PELVAN_BLOCK_WORDS == 0) {
    p = small(put(p, ",\"kind\":\"pelvan_trailer\",\"payload\":"), pelvanPayload(w));
  } else if (w == IDLE_WORD) {
    p = put(p, ",\"kind\":\"idle\"");
  } else if (w == EMPTY_PACKET_WORD) {
    p = put(p, ",\"kind\":\"empty\"");
  } else if (s.testGen) {
    p = small(put(p, ",\"kind\":\"testgen\",\"top\":"), f.top);
    p = small(put(p, ",\"cntr30\":"), testGenCounter30(w));
    p = small(put(p, ",\"cntr46\":"), testGenCounter46(w));
    p = num(put(p, ",\"constant\":"), testGenFixed(w));
  } else if (f.type <= VX7_EOC_MAX_COLNR) {
    const bool forced = s.frameBits != 0;
    if (chunkType == MVHDR_VX7TOATOT && !forced) {
      p = place(put(p, ",\"kind\":\"toatot\""), f);
      p = small(put(p, ",\"toa\":"), f.toa);
      p = small(put(p, ",\"uftoa_start\":"), f.uftoaStart);
      p = small(put(p, ",\"uftoa_stop\":"), f.uftoaStop);
      p = small(put(p, ",\"ftoa_fall\":"), f.ftoaFall);
      p = small(put(p, ",\"ftoa_rise\":"), f.ftoaRise);
      p = small(put(p, ",\"tot\":"), f.tot);
      p = small(put(p, ",\"pileup\":"), f.pileup);
    } else if (chunkType == MVHDR_VX7PC24 && !forced) {
      p = small(put(place(put(p, ",\"kind\":\"pc24\""), f), ",\"pc\":"), f.pc);
    } else {
      p = put(p, ",\"kind\":\"data\"");
    }
  } else {
    // Control type names are the format's own: capitals and '_', or "????";
    // nothing to escape.
    const std::string type = packetTypeName(f.type);
    p = put(p, ",\"kind\":\"control\",\"type\":\"");
    std::memcpy(p, type.data(), type.size());
    p = put(p + type.size(), "\"");
    p = small(put(p, ",\"type_number\":"), f.type);
    p = small(put(p, ",\"top\":"), f.top);
    p = num(put(p, ",\"value\":"), f.timer);
  }
  p = put(p, "}\n");
  std::streambuf* sb = out.rdbuf();
  if (sb->sputn(line, p - line) != p - line || sb->pubsync() != 0) out.setstate(std::ios::badbit);
}

}  // namespace

// ---- JsonReport ---------------------------------------------------------------

void JsonReport::quickLookWritten(const std::vector<std::string>& failures) {
  _quickLook = quickLookJson(_s, failures);
  if (!failures.empty()) pictureFailed();
}

JsonReport::JsonReport(const RunSettings& s, std::ostream& out)
    : RunReport(out, true),
      _s(s),
      _out(out),
      _inspectorOut(&_inspectorText),
      _lines(s.pixelScan && s.displayPixels),
      _statisticsRun(isStatisticsRun(s)) {
  if (!_lines) beginDocument();
}

JsonReport::~JsonReport() = default;

void JsonReport::beginDocument() {
  const char* mode = !_s.pixelScan     ? "file-check"
                     : _s.testGen      ? "test-generator-check"
                     : _s.counterCheck ? "counter-check"
                                       : "statistics";
  writeDocumentHead(_out, mode, jsonSettings(_s));
}

void JsonReport::problem(const FileProblem& p) {
  if (_lines) {
    _out << "{\"error\":" << dumpValue({{"offset", p.offset}, {"message", problemMessage(p)}})
         << "}\n";
    _out.flush();
    return;
  }
  _problems.push_back(p);
}

json JsonReport::takeProblems() {
  return problemsJson(std::exchange(_problems, {}));
}

void JsonReport::beginFile(const std::string& name, const DataInspector& inspector) {
  if (_lines) return;
  _out << (_firstFile ? "" : ",") << "{\"name\":" << dumpValue(name);
  writeMembers(_out, {{"header", inspector.walker().fileHeaderString()}});
  // A stream's size is known once it has been read: given at the file's end.
  if (inspector.walker().sizeKnownAtOpen())
    writeMembers(_out, {{"size", inspector.walker().fileSize()}});
  _sizeLater = !inspector.walker().sizeKnownAtOpen();
  if (_sizeLater && _heldSizes != nullptr) _sizeAt = uint64_t(_out.tellp());
  _openFile = &inspector;
  _firstFile = false;
  _fileOpen = true;
}

void JsonReport::endFile(json members) {
  if (_lines || !_fileOpen) return;
  if (_sizeLater && _openFile != nullptr) {
    json sizes = {{"size", _openFile->walker().fileSize()}};
    const uint64_t compressed = _openFile->walker().compressedSize();
    if (compressed > 0) sizes["compressed_size"] = compressed;
    if (_heldSizes != nullptr) {
      std::ostringstream text;
      writeMembers(text, sizes);
      _heldSizes->emplace_back(_sizeAt, text.str());
    } else {
      members.update(sizes);
    }
  }
  members["errors"] = takeProblems();
  writeMembers(_out, members);
  _out << "}";
  _fileOpen = false;
}

void JsonReport::fileFailed(const std::string& name) {
  _failedFile = name;
  if (_lines) return;
  FileResult f;
  f.name = name;
  f.opened = false;
  f.problems = std::exchange(_problems, {});
  writeFileEntry(_out, f, _firstFile);
  _firstFile = false;
}

void JsonReport::checkFileOpened(const std::string& name, const DataInspector& inspector) {
  beginFile(name, inspector);
  _out << ",\"chunks\":[";
  _firstChunk = true;
}

void JsonReport::chunk(const DataInspector& inspector, bool) {
  const uint64_t header = inspector.walker().chunkHeaderWord();
  json c = {{"offset", inspector.walker().chunkOffset()},
            {"type", chunkTypeName(inspector.walker().chunkType())},
            // The header's own type field: the name is the type taken (the
            // ToA/ToT halves are read as MVHDR_VX7TOATOT), the number is not.
            {"type_number", typeNumber(header)},
            {"stream", (header & MVHDR_STREAMID_MASK) >> MVHDR_STREAMID_SHIFT},
            {"bytes", inspector.walker().chunkBytes()}};
  if (_s.showJson && inspector.walker().chunkIsJson()) {
    // The walk keeps a payload that parses; one that does not is null
    // here, and an error.
    const auto& value = inspector.walker().jsonValue();
    c["json"] = value != nullptr ? *value : json(nullptr);
  } else if (_s.showConfig && inspector.walker().chunkIsVx7Config()) {
    c["registers"] = registerRecords(inspector.walker().configBytes());
  }
  _out << (_firstChunk ? "" : ",") << dumpValue(c);
  _firstChunk = false;
}

void JsonReport::checkFileEnded(const DataInspector& inspector) {
  _out << "]";
  json end = {
      {"end_of_file", inspector.walker().feof()},
      {"index", inspector.walker().fileIndex()},
      {"errno",
       inspector.walker().errNo() != 0 ? json(std::strerror(inspector.walker().errNo())) : json()},
      {"read_error", inspector.walker().ferror()},
      {"chunk_total", inspector.walker().headerTotal()},
      {"data_bytes", inspector.walker().chunkBytesTotal()},
      {"data_packets", inspector.walker().chunkBytesTotal() / 8},
      {"chunk_counts", chunkCountsJson(inspector.walker().chunkTypeCounters())}};
  if (_s.histogram) end["size_histogram"] = chunkSizeHistogram(inspector, _s.histogramBins);
  end["has_errors"] = inspector.walker().hasError();
  endFile(std::move(end));
}

void JsonReport::scanFileOpened(const std::string& name, const DataInspector& inspector) {
  _packetsBefore = inspector.stream().delivered();
  _skipped = 0;
  _findings = CheckFindings();
  if (!_statisticsRun) {
    beginFile(name, inspector);
    return;
  }
  // A statistics run's file entry is written whole when the file has been
  // read: its figures are known then.
  _file = FileResult();
  _file.name = name;
  _file.header = inspector.walker().fileHeaderString();
  _file.size = inspector.walker().fileSize();
  _sizeKnown = inspector.walker().sizeKnownAtOpen();
  _openFile = &inspector;
  _fileOpen = true;
}

FileResult JsonReport::openFileSoFar(const DataInspector& inspector) const {
  FileResult f = _file;
  f.skipped = _skipped;
  f.packets = inspector.stream().delivered() - _packetsBefore;
  f.problems = _problems;
  f.identity = inspector.walker().identity();
  if (!_sizeKnown) {
    f.size = inspector.walker().fileSize();
    f.compressedSize = inspector.walker().compressedSize();
  }
  return f;
}

// A stream's size comes among the last members, but a followed file's
// where a file's stands: its final document is that of a plain run over
// the finished file.
void JsonReport::endStatisticsFile(const DataInspector& inspector) {
  FileResult f = openFileSoFar(inspector);
  f.sizeAtEnd = !_sizeKnown && _heldSizes == nullptr;
  if (_keptFiles != nullptr) _keptFiles->push_back(f);
  writeFileEntry(_out, f, _firstFile);
  _problems.clear();
  _firstFile = false;
  _fileOpen = false;
}

void JsonReport::skipped(uint64_t packets) {
  _skipped = packets;
}

void JsonReport::packet(DataInspector& inspector, uint64_t index, uint64_t word) {
  if (_s.skipZeroPackets && word == 0) return;
  writePacketLine(_out, _s, inspector.walker().chunkType(), index, word);
}

void JsonReport::checked(const DataInspector& inspector, uint64_t checked, bool testGen) {
  _checkTotals = {{"packets", inspector.stream().delivered()}, {"anything_checked", checked != 0}};
  if (testGen) _checkTotals["heartbeats"] = inspector.tallies().types[VX7_EOC_HEARTBEAT];
  _fileCheck = checkFindings(_findings, testGen);
}

void JsonReport::testGenChecked(const DataInspector& inspector, uint64_t n) {
  checked(inspector, n, true);
}

void JsonReport::countersChecked(const DataInspector& inspector, uint64_t n) {
  checked(inspector, n, false);
}

void JsonReport::statistics(const RunStatistics& statistics) {
  // The picture is drawn after every file, as in the text report; the
  // figures are written once, after the last.
  const std::string image = imageFileName(_s);
  _image = {{"file", image.empty() ? json() : json(image)}, {"error", nullptr}};
  if (!image.empty()) {
    const std::string error = writeRunPicture(_s, statistics.tallies.pixels.get(), image);
    if (!error.empty()) {
      _image["error"] = error;
      pictureFailed();
    }
  }
  _statistics = &statistics;
}

void JsonReport::scanFileEnded(const DataInspector& inspector) {
  if (_statisticsRun) {
    endStatisticsFile(inspector);
    return;
  }
  json members = {{"skipped", _skipped},
                  {"packets", inspector.stream().delivered() - _packetsBefore}};
  if (_s.testGen || _s.counterCheck) members["check"] = std::move(_fileCheck);
  endFile(std::move(members));
}

std::string JsonReport::closingNow(DataInspector& inspector) const {
  std::ostringstream o;
  // The file being read, with its figures so far; its size among the last
  // members, as the size of a stream.
  if (_fileOpen) {
    FileResult f = openFileSoFar(inspector);
    f.sizeAtEnd = true;
    writeFileEntry(o, f, _firstFile);
  }
  const std::string image = imageFileName(_s);
  DocumentParts parts;
  parts.image = {{"file", image.empty() ? json() : json(image)}, {"error", nullptr}};
  parts.runEnd = "following";
  writeStatisticsTail(o, _s, inspector.statistics(), parts);
  return o.str();
}

void JsonReport::runEnded(RunEnd end) {
  if (_lines) return;
  // A run stopped inside a file still closes that file's object.
  if (_fileOpen && _statisticsRun && _openFile != nullptr) endStatisticsFile(*_openFile);
  if (_fileOpen) endFile(json::object());
  if (_statistics != nullptr) {
    DocumentParts parts;
    parts.image = _image;
    parts.quickLook = _quickLook;
    parts.runEnd = runEndName(end, imageFailed());
    writeStatisticsTail(_out, _s, *_statistics, parts);
    _out.flush();
    return;
  }
  _out << "]";
  if (!_checkTotals.is_null()) writeMembers(_out, {{"totals", _checkTotals}});
  writeMembers(_out, {{"run_end", runEndName(end, imageFailed())}});
  _out << "}" << std::endl;
}

}  // namespace morven
