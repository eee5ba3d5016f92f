/*
 * Writes a statistics document as JSON text straight into an output stream, in a fixed order:
 * writeDocumentHead opens the file list, writeFileEntry adds each file, and writeStatisticsTail
 * closes the list and writes the statistics object and run_end, which is the order
 * writeStatisticsDocument follows. Small values are built as nlohmann::json and turned into text
 * by dumpValue, while the long integer lists go through a NumberWriter with its own 64 KiB buffer.
 * Both kinds of writing share one stream, so a NumberWriter is flushed before anything else is
 * written to the stream, or the text would come out of order.
 */
#include "document/StatisticsWriter.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "document/TimeMembers.h"
#include "format/ChunkTypes.h"
#include "format/MorvenFormat.h"
#include "format/Packet.h"
#include "report/Histogram.h"
#include "report/StatisticsOutputs.h"
#include "scan/PacketTally.h"

namespace morven {

namespace {

using nlohmann::json;

// Keeps only the type field of a chunk key, masked and shifted down to a plain number.
uint64_t typeNumber(uint64_t type) {
  return (type & MVHDR_CHUNKTYPE_MASK) >> MVHDR_CHUNKTYPE_SHIFT;
}

// The ToA histogram with the bins that toaHistogramOf makes, in the layout of histogramJson.
json toaHistogram(const uint64_t* toas, int bins) {
  const Histogram h = toaHistogramOf(toas, bins);
  return histogramJson(h.counts, h.width);
}

// Lists of non-negative integers, written straight into the stream: the
// ToA counts and the hit list are long, and only numbers.
class NumberWriter {
 public:
  // Buffers text and numbers and writes them to the stream in blocks; the destructor flushes, so
  // nothing buffered is lost when the writer goes out of scope.
  explicit NumberWriter(std::ostream& out) : _out(out) {}
  ~NumberWriter() { flush(); }
  NumberWriter& text(const char* s) {
    const size_t n = std::strlen(s);
    room(n);
    std::memcpy(_end, s, n);
    _end += n;
    return *this;
  }
  // 20 characters is the length of the largest 64-bit number in decimal, so after room(20)
  // to_chars always has space.
  NumberWriter& number(uint64_t v) {
    room(20);
    _end = std::to_chars(_end, _buf + sizeof _buf, v).ptr;
    return *this;
  }
  void flush() {
    // Writes whatever is buffered and starts the buffer over; a failed write is left in the
    // stream's state.
    _out.write(_buf, _end - _buf);
    _end = _buf;
  }

 private:
  // Flushes when the rest of the buffer is shorter than n, which leaves the whole buffer free.
  void room(size_t n) {
    if (size_t(_buf + sizeof _buf - _end) < n) flush();
  }
  std::ostream& _out;
  char _buf[64 * 1024];
  char* _end = _buf;
};

// Non-zero counters as [value, count] pairs.
void writePairs(NumberWriter& numbers, const char* head, const uint64_t* counts, size_t n,
                uint64_t (*value)(uint64_t)) {
  // head ends by opening the list, and the closing "]" ends it. value maps a counter's index to
  // the value written: same for tot and frame hits, pcBinLow for pc bins. Example: counts
  // {0,3,0,5} with same give [[1,3],[3,5]].
  numbers.text(head);
  bool first = true;
  for (size_t i = 0; i < n; ++i) {
    if (counts[i] == 0) continue;
    numbers.text(first ? "[" : ",[").number(value(i)).text(",").number(counts[i]).text("]");
    first = false;
  }
  numbers.text("]");
}

// The identity map for writePairs, where a counter's index is its value.
uint64_t same(uint64_t v) {
  return v;
}

// Each head after the first starts with "}", which closes the object of the list before it. The
// members are written in the order tot, pc, idle, empty, frame_hits, chunk_hits, time.
void writeHitMembers(const HitTotals& h, std::ostream& out) {
  NumberWriter numbers(out);
  writePairs(numbers, ",\"tot\":{\"counts\":[", h.tots.data(), h.tots.size(), same);
  writePairs(numbers, "},\"pc\":{\"counts\":[", h.pcs.data(), h.pcs.size(), pcBinLow);
  numbers.text("},\"idle\":{\"toatot\":").number(h.idle[size_t(ChunkKind::ToaTot)]);
  numbers.text(",\"pc24\":").number(h.idle[size_t(ChunkKind::Pc24)]);
  numbers.text(",\"other\":").number(h.idle[size_t(ChunkKind::Other)]);
  numbers.text("},\"empty\":").number(h.empty);
  writePairs(numbers, ",\"frame_hits\":[", h.framePixels.data(), h.framePixels.size(), same);
  numbers.text(",\"chunk_hits\":[");
  // chunkHits is one flat list over all files, and fileChunks[f] says how many of its entries
  // belong to file f. next walks the flat list and stops at its end even if the counts ask for
  // more. Example: fileChunks {2,1} and chunkHits {4,0,7} give [[4,0],[7]].
  size_t next = 0;
  for (size_t f = 0; f < h.fileChunks.size(); ++f) {
    numbers.text(f == 0 ? "[" : ",[");
    for (uint64_t c = 0; c < h.fileChunks[f] && next < h.chunkHits.size(); ++c) {
      numbers.text(c == 0 ? "" : ",").number(h.chunkHits[next++]);
    }
    numbers.text("]");
  }
  numbers.text("]");
  // Must come before the direct writes below, or the buffered numbers would land after the time
  // list.
  numbers.flush();
  out << ",\"time\":[";
  // One time entry per file of fileChunks; a file with no entry in times is written as null.
  for (size_t f = 0; f < h.fileChunks.size(); ++f) {
    out << (f == 0 ? "" : ",")
        << dumpValue(f < h.times.size() ? fileTimeJson(h.times[f]) : nullptr);
  }
  out << "]";
}

}  // namespace

// Compact text with no indent. Bytes that are not UTF-8 are replaced, and any other exception from
// dump gives "null".
std::string dumpValue(const json& value) {
  try {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "null";
  }
}

// The keys go through dumpValue too, so they come out quoted and escaped. Members come in the
// object's iteration order, which for a default nlohmann::json object is sorted by key, not the
// order in which they were added.
void writeMembers(std::ostream& out, const json& object) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    out << ',' << dumpValue(it.key()) << ':' << dumpValue(it.value());
  }
}

json jsonSettings(const RunSettings& s) {
  json settings = {{"skip", s.skipCount},
                   {"reverse_words", s.reverseWords},
                   {"reverse_bytes", s.reverseBytes},
                   {"pelvan", s.fromPelvan},
                   {"frame_bits", s.frameBits},
                   {"links", s.links}};
  // null records that no histogram was asked for.
  settings["histogram_bins"] = s.histogram ? json(s.histogramBins) : json(nullptr);
  return settings;
}

json countingJson(const CountingSettings& c) {
  return {{"skip", c.skip},
          {"reverse_words", c.reverseWords},
          {"reverse_bytes", c.reverseBytes},
          {"pelvan", c.pelvan}};
}

CountingSettings countingOf(const RunSettings& s) {
  return {s.skipCount, s.reverseWords, s.reverseBytes, s.fromPelvan};
}

// A completed run whose picture failed is image_failed. OutputFailed, and any value outside the
// enum, fall through to output_failed.
const char* runEndName(RunEnd end, bool imageFailed) {
  switch (end) {
    case RunEnd::Completed:
      return imageFailed ? "image_failed" : "completed";
    case RunEnd::FileFailed:
      return "file_failed";
    case RunEnd::ImageFailed:
      return "image_failed";
    case RunEnd::ReadFailed:
      return "read_failed";
    case RunEnd::OutputFailed:
      break;
  }
  return "output_failed";
}

// The map is ordered by key, so the entries come out sorted by chunk key.
json chunkCountsJson(const std::map<uint64_t, uint64_t>& counters) {
  json counts = json::array();
  for (const auto& [key, count] : counters) {
    counts.push_back(
        {{"type", chunkTypeName(key)}, {"type_number", typeNumber(key)}, {"count", count}});
  }
  return counts;
}

json histogramJson(const std::vector<uint64_t>& counts, uint64_t width) {
  return {{"bins", counts.size()}, {"width", width}, {"counts", counts}};
}

json problemsJson(const std::vector<FileProblem>& problems) {
  json errors = json::array();
  for (const FileProblem& p : problems) {
    errors.push_back({{"offset", p.offset}, {"message", problemMessage(p)}});
  }
  return errors;
}

// Leaves the files array open: writeStatisticsTail starts with the "]" that closes it.
void writeDocumentHead(std::ostream& out, const char* mode, const json& settings) {
  out << "{\"format\":"
      << dumpValue({{"name", JSON_FORMAT_NAME}, {"version", JSON_FORMAT_VERSION}});
  writeMembers(out, {{"mode", mode}, {"settings", settings}});
  out << ",\"files\":[";
}

// A file that could not be opened gets only its name, opened false and its errors. compressed_size
// is written only when it is above zero.
void writeFileEntry(std::ostream& out, const FileResult& f, bool first) {
  out << (first ? "" : ",") << "{\"name\":" << dumpValue(f.name);
  if (!f.opened) {
    writeMembers(out, {{"opened", false}, {"errors", problemsJson(f.problems)}});
    out << "}";
    return;
  }
  writeMembers(out, {{"header", f.header}});
  json sizes = {{"size", f.size}};
  if (f.compressedSize > 0) sizes["compressed_size"] = f.compressedSize;
  // Without sizeAtEnd the sizes follow the header directly. With it they are merged into the
  // members below and sorted among them by key.
  if (!f.sizeAtEnd) writeMembers(out, sizes);
  json members = {
      {"errors", problemsJson(f.problems)}, {"packets", f.packets}, {"skipped", f.skipped}};
  if (f.sizeAtEnd) members.update(sizes);
  writeMembers(out, members);
  if (!f.identity.empty()) writeMembers(out, {{"run", identityJson(f.identity)}});
  out << "}";
}

// Holds only the members the identity has; an empty identity gives an empty object.
json identityJson(const RunIdentity& id) {
  json run = json::object();
  for (const IdentityText& t : IDENTITY_TEXTS) {
    if (id.*t.member) run[t.key] = *(id.*t.member);
  }
  if (id.clockMhz) run["clock_mhz"] = *id.clockMhz;
  if (id.run) run["run_number"] = *id.run;
  return run;
}

// types lists every packet type index, zero counts included, unlike toa and hits, which list only
// non-zero counters.
void writeStatisticsMembers(const RunSettings& s, const RunStatistics& st, std::ostream& out) {
  json types = json::array();
  const std::vector<uint64_t>& typeCounts = st.tallies.types;
  for (size_t t = 0; t < typeCounts.size(); ++t) {
    types.push_back({{"type", t}, {"name", packetTypeName(t)}, {"count", typeCounts[t]}});
  }
  writeMembers(out, {{"packets", st.packets}, {"types", types}});

  NumberWriter numbers(out);
  const uint64_t* toas = st.tallies.toas.get();
  writePairs(numbers, ",\"toa\":{\"counts\":[", toas, VX7_TOA_VALUES, same);
  if (s.histogram) {
    // The histogram is written through the stream directly, so the ToA pairs buffered so far go
    // first.
    numbers.flush();
    writeMembers(out, {{"histogram", toaHistogram(toas, s.histogramBins)}});
  }
  // Closes the toa object, then opens hits, whose entries are [index, x, y, count] for each pixel
  // with at least one hit.
  numbers.text("},\"hits\":[");
  const uint64_t* hits = st.tallies.pixels.get();
  bool first = true;
  for (uint64_t i = 0; i < VX7_PIXEL_INDEXES; ++i) {
    if (hits[i] == 0) continue;
    const PixelPlace place = pixelPlace(i);
    numbers.text(first ? "[" : ",[").number(i).text(",").number(place.x).text(",");
    numbers.number(place.y).text(",").number(hits[i]).text("]");
    first = false;
  }
  numbers.text("]");
  // Flushed before chunk_counts is written to the stream directly. The hit tallies follow only
  // when the statistics have them.
  numbers.flush();
  writeMembers(out, {{"chunk_counts", chunkCountsJson(st.chunkCounts)}});
  if (st.hasHits()) writeHitMembers(*st.tallies.hits, out);
}

void writeStatisticsTail(std::ostream& out, const RunSettings& s, const RunStatistics& st,
                         const DocumentParts& parts) {
  // The "]" closes the file list that writeDocumentHead opened.
  out << "],\"statistics\":{\"image\":" << dumpValue(parts.image);
  if (!parts.quickLook.is_null()) writeMembers(out, {{"quick_look", parts.quickLook}});
  writeStatisticsMembers(s, st, out);
  // Closes the statistics object; run_end is the document's last member, and the document ends
  // with a newline.
  out << "}";
  writeMembers(out, {{"run_end", parts.runEnd}});
  out << "}\n";
}

// Null when the run writes no statistics outputs. For each output, the file name given by its
// option is recorded, null if it is always named but was not given, and otherwise it is left out.
// errors is always present.
json quickLookJson(const RunSettings& s, const std::vector<std::string>& failures) {
  if (!writesStatisticsOutputs(s)) return nullptr;
  json member = json::object();
  for (const StatisticsOutput& o : statisticsOutputs()) {
    const auto named = s.outputFiles.find(o.option);
    if (named != s.outputFiles.end()) {
      member[o.member] = named->second;
    } else if (o.alwaysNamed) {
      member[o.member] = nullptr;
    }
  }
  member["errors"] = failures;
  return member;
}

// The head, the file entries with only the first written without a leading comma, then the tail,
// which closes the list.
void writeStatisticsDocument(std::ostream& out, const RunSettings& s,
                             const std::vector<FileResult>& files, const RunStatistics& statistics,
                             const DocumentParts& parts) {
  writeDocumentHead(out, "statistics", parts.settings);
  for (size_t i = 0; i < files.size(); ++i) writeFileEntry(out, files[i], i == 0);
  writeStatisticsTail(out, s, statistics, parts);
}

}  // namespace morven
