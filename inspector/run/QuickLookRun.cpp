/*
 * Passes every step on to the run's own report while keeping a FileResult per file (name, size,
 * packets, identity, problems). At the end of the run, or on a snapshot, it builds a quick look
 * from the inspector's statistics and writes the page and the list. Problems that arrive outside
 * an open file wait in _pending and go to the next file entry, whether that file opens or fails.
 */
#include "run/QuickLookRun.h"

#include <utility>

#include "report/StatisticsOutputs.h"
#include "run/JsonReport.h"

namespace morven {

// Each value is kept as compact JSON text. Invalid UTF-8 is replaced rather than thrown on.
// Settings that are not an object add nothing.
void quickLookSettings(const nlohmann::json& settings, QuickLook& q) {
  if (!settings.is_object()) return;
  for (auto it = settings.begin(); it != settings.end(); ++it) {
    q.settings.emplace_back(
        it.key(), it.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
}

std::vector<std::string> QuickLookRun::snapshot(int refreshSeconds) {
  QuickLook q = quickLookOf(_inspector.statistics(), _s.hotFactor);
  q.files = _files;
  // The open file's figures are taken as they stand now: with 1000 packets delivered at its
  // opening and 1500 now, it shows 500.
  if (_inFile && !q.files.empty()) {
    q.files.back().packets = _inspector.stream().delivered() - _packetsBefore;
    q.files.back().size = _inspector.walker().fileSize();
    q.files.back().identity = _inspector.walker().identity();
  }
  quickLookSettings(jsonSettings(_s), q);
  q.runEnd = "following";
  q.refreshSeconds = refreshSeconds;
  return writeStatisticsOutputs(_s, std::move(q));
}

QuickLookRun::QuickLookRun(const RunSettings& s, RunReport& inner, DataInspector& inspector,
                           std::ostream& out)
    : RunReport(out, inner.followsChunks()), _s(s), _inner(inner), _inspector(inspector) {}

void QuickLookRun::problem(const FileProblem& p) {
  if (_inFile && !_files.empty()) {
    _files.back().problems.push_back(p);
  } else {
    _pending.push_back(p);
  }
  _inner.problem(p);
}

void QuickLookRun::fileFailed(const std::string& name) {
  FileResult f;
  f.name = name;
  f.opened = false;
  f.problems = std::exchange(_pending, {});
  _files.push_back(std::move(f));
  _inner.fileFailed(name);
}

void QuickLookRun::scanFileOpened(const std::string& name, const DataInspector& inspector) {
  FileResult f;
  f.name = name;
  f.size = inspector.walker().fileSize();
  f.problems = std::exchange(_pending, {});
  _files.push_back(std::move(f));
  _inFile = true;
  _packetsBefore = inspector.stream().delivered();
  _inner.scanFileOpened(name, inspector);
}

void QuickLookRun::scanFileEnded(const DataInspector& inspector) {
  // This relies on scanFileOpened having pushed the entry that back() names.
  _files.back().packets = inspector.stream().delivered() - _packetsBefore;
  // A stream's size: the bytes it held, known now.
  _files.back().size = inspector.walker().fileSize();
  _files.back().identity = inspector.walker().identity();
  _inFile = false;
  _inner.scanFileEnded(inspector);
}

void QuickLookRun::runEnded(RunEnd end) {
  QuickLook q = quickLookOf(_inspector.statistics(), _s.hotFactor);
  // The files are moved out, so they are used up after this. onWritten hears the failures before
  // the inner report hears the end.
  q.files = std::move(_files);
  quickLookSettings(jsonSettings(_s), q);
  q.runEnd = runEndName(end, _inner.imageFailed());
  _failures = writeStatisticsOutputs(_s, std::move(q));
  if (onWritten) onWritten(_failures);
  _inner.runEnded(end);
}

}  // namespace morven
