/*
 * Keeps the table of extra statistics outputs and writes them. Each entry pairs an option name
 * with a renderer. writeStatisticsOutputs looks each option up in the settings' outputFiles and
 * renders the QuickLook figures into the named path, collecting one message per failure. In a
 * followed run each file goes through replaceFile, so it changes by one rename; otherwise it is
 * truncated and written in place. madeAtText stamps the figures with the time.
 */
#include "report/StatisticsOutputs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <functional>

#include "report/ReplaceFile.h"

namespace morven {

namespace {

// The hot pixels as CSV: x,y,index,count, one line each, with a header line.
void renderHotPixels(const QuickLook& q, std::ostream& out) {
  out << "x,y,index,count\n";
  for (const HotPixel& p : q.hot) {
    out << p.x << ',' << p.y << ',' << p.index << ',' << p.count << '\n';
  }
}

// The table's order is the order outputs are written and failures reported; option is the key
// looked up in RunSettings::outputFiles.
constexpr StatisticsOutput OUTPUTS[] = {
    {"html", "Write the quick-look page of -p or --merge to PATH.", "the HTML report", "html", true,
     writeHtmlPage},
    {"hot-pixels", "Write the hot pixels of -p or --merge to PATH as CSV.", "the hot-pixel list",
     "hot_pixels", true, renderHotPixels},
};

// Writes a file through write; false with the reason if it failed.
bool writeFile(const std::string& path, std::string& error,
               const std::function<void(std::ostream&)>& write) {
  // Exceptions thrown while opening or rendering become a false return carrying their message.
  try {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
      // The reason is whatever errno holds after the failed open.
      error = std::strerror(errno);
      return false;
    }
    write(out);
    // Closing before the check makes a failure to flush the buffered bytes show in the stream
    // state, not only failures of earlier writes.
    out.close();
    if (!out) {
      error = "write failed";
      return false;
    }
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

}  // namespace

std::span<const StatisticsOutput> statisticsOutputs() {
  return OUTPUTS;
}

bool writesStatisticsOutputs(const RunSettings& s) {
  // Only emptiness is tested, so any key counts, even one that no table entry names.
  return !s.outputFiles.empty();
}

std::string madeAtText() {
  std::time_t now = std::time(nullptr);
  // The variable replaces the current time only when it is a whole nonnegative decimal number;
  // values such as "12x" or "-5" leave the current time.
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    char* end = nullptr;
    const long long v = std::strtoll(epoch, &end, 10);
    if (end != epoch && *end == '\0' && v >= 0) now = std::time_t(v);
  }
  std::tm utc{};
  // A failed conversion or an overlong result gives an empty stamp rather than an error.
  if (gmtime_r(&now, &utc) == nullptr) return {};
  char text[64];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc) == 0) return {};
  return text;
}

std::vector<std::string> writeStatisticsOutputs(const RunSettings& s, QuickLook figures) {
  // The figures are taken by value, so the clock and time stamp set here change only this copy.
  figures.clockMhz = s.clockMhz;
  figures.madeAt = madeAtText();
  std::vector<std::string> failures;
  for (const StatisticsOutput& o : OUTPUTS) {
    const auto named = s.outputFiles.find(o.option);
    if (named == s.outputFiles.end()) continue;
    const std::string& path = named->second;
    // This has the signature replaceFile expects, so the same rendering serves both the in-place
    // path and the rename path.
    const auto write = [&](const std::string& file, std::string& error) {
      return writeFile(file, error, [&](std::ostream& out) { o.render(figures, out); });
    };
    std::string why;
    // A followed run's files may be open in a viewer: they are replaced in
    // one step, never written in place.
    const bool written = s.follow ? replaceFile(path, why, write) : write(path, why);
    // A failure does not stop the loop; each failed output adds its own line, e.g. "Cannot write
    // the HTML report out.html: write failed".
    if (!written)
      failures.push_back(std::string("Cannot write ") + o.what + " " + path + ": " + why);
  }
  return failures;
}

}  // namespace morven
