#include "run/Merge.h"

#include <fstream>
#include <functional>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "document/StatisticsWriter.h"
#include "report/CounterImage.h"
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

// Adds the documents to the sums; an empty string, or the refusal line.
std::string addAll(const std::vector<std::string>& names, const DocumentSource& read,
                   const MergeOptions& options, bool needHits, MergeSums& sums) {
  FileLedger ledger("--allow-duplicates");
  for (size_t d = 0; d < names.size(); ++d) {
    std::string why;
    std::string text;
    const size_t before = sums.files.size();
    if (!read(d, text)) {
      why = "cannot be read";
    } else {
      why = addStatisticsDocument(text, sums);
    }
    if (why.empty() && needHits && !sums.statistics.hasHits())
      why = "no hit tallies (tot, idle, chunk_hits, ...), which --html and --hot-pixels need";
    if (why.empty()) why = ledger.add(sums.files, before, d, names, options.allowDuplicates);
    if (!why.empty()) return "### Cannot merge " + names[d] + ": " + why;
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
  return writeStatisticsOutputs(s, q);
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
