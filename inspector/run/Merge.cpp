#include "run/Merge.h"

#include <fstream>
#include <functional>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "document/StatisticsWriter.h"
#include "io/Cores.h"
#include "report/CounterImage.h"
#include "report/RunInfoText.h"
#include "report/StatisticsOutputs.h"
#include "run/QuickLookRun.h"

namespace morven {

namespace {

using nlohmann::json;

}  // namespace

bool readDocument(const std::string& name, std::string& text) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  constexpr size_t PIECE = 1 << 20;
  text.clear();
  while (in && text.size() <= MAX_MERGE_DOCUMENT_BYTES) {
    const size_t had = text.size();
    text.resize(had + PIECE);
    in.read(text.data() + had, std::streamsize(PIECE));
    text.resize(had + size_t(in.gcount()));
  }
  return !in.bad();
}

namespace {

// A file name from a document, for a message line: control characters
// would break the line.
std::string printable(std::string name) {
  for (char& c : name) {
    if ((unsigned char)c < 0x20 || c == 0x7F) c = '?';
  }
  return name;
}

// The documents in order: each as its name and a function that reads its
// text (false: it cannot be read).
using DocumentSource = std::function<bool(size_t, std::string&)>;

// One document read alone into values of its own, on a thread of the
// merge: whether it was read whole, and its values.
struct ReadAlone {
  bool whole = false;
  MergeSums values;
};

void readAlone(const DocumentSource& read, size_t d, ReadAlone& into) {
  // Out of memory here, the document is read again on the merge's own
  // thread, which tells why.
  try {
    into.values.clear();
    std::string text;
    into.whole = read(d, text) && addStatisticsDocument(text, into.values).empty();
  } catch (const std::exception&) {
    into.whole = false;
  }
}

// Adds document d's values, read alone, to the sums; false, with the sums
// as they were, when they cannot simply be added: the document was refused
// alone, its counting settings differ from the first document's, or a sum
// would pass 64 bits.
bool addValues(ReadAlone& alone, MergeSums& sums) {
  MergeSums& v = alone.values;
  if (!alone.whole) return false;
  if (sums.counting && !countingRefusal(*v.counting, *sums.counting).empty()) return false;
  if (!sums.statistics.addFits(v.statistics)) return false;
  if (!sums.counting) sums.counting = v.counting;
  (void)sums.statistics.add(v.statistics);
  for (FileResult& f : v.files) sums.files.push_back(std::move(f));
  return true;
}

// Documents read at a time, on as many threads: reading (the JSON parse)
// is the merge's whole cost.
size_t readingThreads(size_t documents) {
  constexpr size_t MANY = 4;
  if (documents < MANY) return 1;
  return std::min<size_t>(size_t(availableCores()), 16);
}

// Adds the documents to the sums; an empty string, or the refusal line.
// With many documents they are read in rounds, one per thread, each into
// values of its own; the values are then added in the documents' order, so
// the sums, the file list and the first refusal are those of reading one
// document after another. A document whose values cannot simply be added
// is added again as a single reading does it, which gives a refusal its
// exact words.
std::string addAll(const std::vector<std::string>& names, const DocumentSource& read,
                   const MergeOptions& options, bool needHits, MergeSums& sums) {
  FileLedger ledger("--allow-duplicates");
  const size_t threads = readingThreads(names.size());
  std::vector<ReadAlone> round(threads > 1 ? threads : 0);
  for (size_t first = 0; first < names.size(); first += std::max<size_t>(threads, 1)) {
    const size_t inRound = std::min(round.size(), names.size() - first);
    for (ReadAlone& r : round) r.whole = false;
    std::vector<std::thread> readers;
    readers.reserve(inRound);
    for (size_t k = 1; k < inRound; ++k) {
      // Without a thread, the document is read below as any other.
      try {
        readers.emplace_back(readAlone, std::cref(read), first + k, std::ref(round[k]));
      } catch (const std::system_error&) {
        break;
      }
    }
    if (inRound > 0) readAlone(read, first, round[0]);
    for (std::thread& t : readers) t.join();
    for (size_t d = first; d < first + std::max<size_t>(inRound, 1); ++d) {
      std::string why;
      const size_t before = sums.files.size();
      if (inRound == 0 || !addValues(round[d - first], sums)) {
        std::string text;
        why = read(d, text) ? addStatisticsDocument(text, sums) : "cannot be read";
      }
      if (why.empty() && needHits && !sums.statistics.hasHits())
        why = "no hit tallies (tot, idle, chunk_hits, ...), which --html and --hot-pixels need";
      if (why.empty()) why = ledger.add(sums.files, before, d, names, options.allowDuplicates);
      if (!why.empty()) return "### Cannot merge " + names[d] + ": " + why;
    }
  }
  return {};
}

// The quick-look page and list of the sums, as the settings ask; what
// could not be written.
std::vector<std::string> writeMergedQuickLook(const RunSettings& s, const MergeSums& sums) {
  if (!writesStatisticsOutputs(s)) return {};
  QuickLook q = quickLookOf(sums.statistics, s.hotFactor);
  quickLookSettings(mergedSettings(s, sums), q);
  q.files = sums.files;
  return writeStatisticsOutputs(s, std::move(q));
}

RunEnd writeJson(const RunSettings& s, MergeSums& sums, std::ostream& out) {
  const std::string image = imageFileName(s);
  DocumentParts parts;
  parts.settings = mergedSettings(s, sums);
  parts.image = {{"file", image.empty() ? json() : json(image)}, {"error", nullptr}};
  const std::string imageError =
      image.empty() ? std::string()
                    : writeCounterImage(sums.statistics.tallies.pixels.get(), image);
  if (!imageError.empty()) parts.image["error"] = imageError;
  bool written = imageError.empty();
  if (writesStatisticsOutputs(s)) {
    const std::vector<std::string> failures = writeMergedQuickLook(s, sums);
    written = written && failures.empty();
    parts.quickLook = quickLookJson(s, failures);
  }
  const RunEnd end = written ? RunEnd::Completed : RunEnd::ImageFailed;
  parts.runEnd = runEndName(end, false);
  listAsMerged(sums.files);
  writeStatisticsDocument(out, s, sums.files, sums.statistics, parts);
  out.flush();
  if (!out) return RunEnd::OutputFailed;
  return end;
}

// The text report: the statistics block as a run prints it after its last
// file, then what could not be written of the page and the list.
RunEnd writeText(const RunSettings& s, MergeSums& sums, std::ostream& out) {
  bool written = printStatistics(s, sums.statistics, out);
  if (s.runInfo) {
    const HitTotals* hits = sums.statistics.tallies.hits.get();
    printRunInfo(sums.files, hits ? hits->times : std::vector<FileTime>(), s.clockMhz, out);
  }
  for (const std::string& line : writeMergedQuickLook(s, sums)) {
    out << "### " << line << std::endl;
    written = false;
  }
  if (!out) return RunEnd::OutputFailed;
  return written ? RunEnd::Completed : RunEnd::ImageFailed;
}

RunEnd merge(const RunSettings& s, const std::vector<std::string>& names,
             const DocumentSource& read, std::ostream& out, const MergeOptions& options) {
  try {
    MergeSums sums;
    const bool needHits = writesStatisticsOutputs(s);
    const std::string refusal = addAll(names, read, options, needHits, sums);
    if (!refusal.empty()) {
      out << refusal << std::endl;
      return out ? RunEnd::FileFailed : RunEnd::OutputFailed;
    }
    if (options.problems != nullptr) {
      *options.problems = 0;
      for (const FileResult& f : sums.files) *options.problems += f.problems.size();
    }
    return s.json ? writeJson(s, sums, out) : writeText(s, sums, out);
  } catch (const std::exception& e) {
    // Memory for the sums or a document: nothing has been written yet.
    out << "### Cannot merge: " << e.what() << std::endl;
    return out ? RunEnd::FileFailed : RunEnd::OutputFailed;
  }
}

}  // namespace

std::string FileLedger::add(const std::vector<FileResult>& files, size_t from, size_t run,
                            const std::vector<std::string>& names, bool allowDuplicates) {
  for (size_t i = from; i < files.size(); ++i) {
    const FileResult& f = files[i];
    const auto [at, added] = _seen.try_emplace({f.name, f.size}, run);
    if (added || at->second == run || allowDuplicates) continue;
    return "the file " + printable(f.name) + " (" + std::to_string(f.size) +
           " bytes) is already counted from " + names[at->second] + " (" + _hint +
           " counts it again)";
  }
  return {};
}

json mergedSettings(const RunSettings& s, const MergeSums& sums) {
  json settings = jsonSettings(s);
  if (sums.counting) settings.update(countingJson(*sums.counting));
  return settings;
}

void listAsMerged(std::vector<FileResult>& files) {
  for (FileResult& f : files) {
    f.compressedSize = 0;
    f.sizeAtEnd = false;
  }
}

RunEnd mergeStatistics(const RunSettings& s, const std::vector<std::string>& documents,
                       std::ostream& out, const MergeOptions& options) {
  const auto read = [&](size_t d, std::string& text) { return readDocument(documents[d], text); };
  return merge(s, documents, read, out, options);
}

RunEnd mergeStatisticsTexts(const RunSettings& s, const std::vector<NamedDocument>& documents,
                            std::ostream& out, const MergeOptions& options) {
  std::vector<std::string> names;
  for (const NamedDocument& d : documents) names.push_back(d.name);
  const auto read = [&](size_t d, std::string& text) {
    text = documents[d].text;
    return true;
  };
  return merge(s, names, read, out, options);
}

}  // namespace morven
