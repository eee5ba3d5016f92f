// The files that a statistics run or a merge writes beside its report
// (--html, --hot-pixels): each a renderer of the run's figures as values
// (QuickLook: the files read, the settings, the sums and what the page
// derives from them), never of the scan itself. One line of the table in
// StatisticsOutputs.cpp makes an output: the command line takes its option
// from there, the run and the merge write it after the last file (and at
// every tick of a followed run), the JSON document names it. A new format
// is its renderer, its line and its documentation.
#ifndef MORVEN_STATISTICSOUTPUTS_H
#define MORVEN_STATISTICSOUTPUTS_H

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "report/QuickLook.h"
#include "report/RunSettings.h"

namespace morven {

struct StatisticsOutput {
  // The long option that names its file, and the settings' key for it.
  const char* option;
  // The help text's line for the option.
  const char* help;
  // What it is, for "Cannot write the HTML report PATH: why".
  const char* what;
  // The member of the JSON document's "quick_look" that names its file.
  const char* member;
  // Named in the document (null) even when the run does not write it.
  bool alwaysNamed;
  // Renders the figures; the caller writes the bytes to the file.
  void (*render)(const QuickLook& figures, std::ostream& out);
};

// Every output, in the order they are written and their failures told.
std::span<const StatisticsOutput> statisticsOutputs();

// Whether the settings ask for any of them (which need the hit tallies).
bool writesStatisticsOutputs(const RunSettings& s);

// Writes each output the settings name (a followed run's replacing its
// file in one step, for a viewer that has it open); returns one line per
// file that could not be written. The figures are those of the settings'
// clock, made now (madeAtText).
std::vector<std::string> writeStatisticsOutputs(const RunSettings& s, QuickLook figures);

// The time a report is made, as it says it: "2026-12-11 08:00:00 UTC".
// SOURCE_DATE_EPOCH in the environment (seconds since 1970), as for a
// reproducible build, gives that time instead of now.
std::string madeAtText();

}  // namespace morven

#endif  // MORVEN_STATISTICSOUTPUTS_H
