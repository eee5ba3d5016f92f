// The one writer of the statistics document (the schema of
// docs/json-report.md): a run's JSON report, a followed run's snapshots
// and the merge all write its members here, from the result values, and
// the reader (StatisticsDocument.h) is its exact inverse.
//
// Every value is made by nlohmann::json, except the long integer lists
// (ToA counts, hit counts, the hit tallies), which have fixed layouts of
// numbers and are written directly.
#ifndef MORVEN_STATISTICSWRITER_H
#define MORVEN_STATISTICSWRITER_H

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/RunSettings.h"
#include "scan/RunStatistics.h"

namespace morven {

// The document's format: its name and the version of its schema.
constexpr const char* JSON_FORMAT_NAME = "mvscan-report";
constexpr int JSON_FORMAT_VERSION = 1;

// A value as text. Text from the files (names, JSON payloads) may hold
// bytes that are not UTF-8: they are replaced rather than refused, so this
// never throws.
std::string dumpValue(const nlohmann::json& value);
// The members of an object, without its braces, each with a leading comma:
// for appending to an object already open in the output.
void writeMembers(std::ostream& out, const nlohmann::json& object);

// The settings a document records; the counting ones must agree for
// documents to be merged.
nlohmann::json jsonSettings(const RunSettings& s);
// The counting settings as a document's settings name them.
nlohmann::json countingJson(const CountingSettings& c);
// A document's counting settings from a run's.
CountingSettings countingOf(const RunSettings& s);

// The run_end member of a document: how the run ended, and whether a
// picture it was asked for could not be written.
const char* runEndName(RunEnd end, bool imageFailed);

// The chunks counted per type, as [{"type", "type_number", "count"}, ...].
nlohmann::json chunkCountsJson(const std::map<uint64_t, uint64_t>& counts);
// A histogram as the text report draws it: bins of equal width from 0.
nlohmann::json histogramJson(const std::vector<uint64_t>& counts, uint64_t width);
// A file's problems as [{"offset", "message"}, ...].
nlohmann::json problemsJson(const std::vector<FileProblem>& problems);

// The head of a document up to its open file list: format, mode, settings.
void writeDocumentHead(std::ostream& out, const char* mode, const nlohmann::json& settings);

// One entry of a statistics document's file list, first or not. A file's
// size (and a compressed file's compressed size) comes after its header;
// with sizeAtEnd (a stream's, known only at its end) among the other
// members in their order.
// A file whose JSON chunks say which run it is of has the member "run" last:
// identityJson.
void writeFileEntry(std::ostream& out, const FileResult& f, bool first);

// Which run a file is of, by member: the texts below, clock_mhz and
// run_number; those the file gives.
nlohmann::json identityJson(const RunIdentity& identity);
struct IdentityText {
  const char* key;
  std::optional<std::string> RunIdentity::*member;
};
constexpr IdentityText IDENTITY_TEXTS[] = {
    {"chip_id", &RunIdentity::chip},       {"chip_revision", &RunIdentity::revision},
    {"board_serial", &RunIdentity::board}, {"firmware", &RunIdentity::firmware},
    {"start", &RunIdentity::start},        {"mode", &RunIdentity::mode},
};

// The figures of a statistics run, written into the open statistics object
// as its members "packets", "types", "toa", "hits" and "chunk_counts"
// (each with a leading comma), and with the hit tallies "tot", "pc",
// "idle", "empty", "frame_hits" and "chunk_hits".
void writeStatisticsMembers(const RunSettings& s, const RunStatistics& statistics,
                            std::ostream& out);

// The document's "quick_look" member: the file of each output the run
// writes beside its report (report/StatisticsOutputs.h), by its member
// name, null where it was not asked for; and what could not be written.
// Null when the run writes none.
nlohmann::json quickLookJson(const RunSettings& s, const std::vector<std::string>& failures);

// What a statistics document holds besides its files and figures.
struct DocumentParts {
  nlohmann::json settings;   // jsonSettings, with the counting ones of the run
  nlohmann::json image;      // {"file", "error"}
  nlohmann::json quickLook;  // {"html", "hot_pixels", "errors"}; null: none asked
  std::string runEnd;        // runEndName
};

// The statistics object and the end of the document, after the file list.
void writeStatisticsTail(std::ostream& out, const RunSettings& s, const RunStatistics& statistics,
                         const DocumentParts& parts);

// A whole statistics document.
void writeStatisticsDocument(std::ostream& out, const RunSettings& s,
                             const std::vector<FileResult>& files, const RunStatistics& statistics,
                             const DocumentParts& parts);

}  // namespace morven

#endif  // MORVEN_STATISTICSWRITER_H
