// Statistics that add up: sums of the values of runs as mvscan --merge adds
// their documents (the same checks and refusals), and the document, the
// text report and the picture rendered from the values by the command
// line's own writers, byte for byte.
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Statistics.h"
#include "document/StatisticsWriter.h"
#include "document/TimeMembers.h"
#include "report/CounterImage.h"
#include "report/QuickLook.h"
#include "report/TimeFigures.h"
#include "run/Merge.h"
#include "run/Runs.h"

namespace morven::python {

namespace {

// The settings of a merge that writes no picture and no page.
RunSettings mergeSettings() {
  // Every path here starts from this one value: readValues, sumOf, documentOf and report. So the
  // settings, documents and reports all come out as those of a merge.
  RunSettings s;
  s.pixelScan = true;
  s.imageBase = "";
  return s;
}

// Written as !(hotFactor > 1) so that NaN is refused as well as 1 and below. load checks it before
// reading anything, and fromValues checks it again for sums and unpickling.
void checkHotFactor(double hotFactor) {
  if (!(hotFactor > 1)) throw py::value_error("hot_factor must be above 1");
}

// The values of one statistics document (as mvscan --merge reads it), and
// the document they make: the merge's. Refusals are ValueErrors naming
// source.
std::shared_ptr<RunValues> readValues(const std::string& text, const std::string& source) {
  auto values = std::make_shared<RunValues>();
  std::string why;
  {
    // The GIL is released only around the parse, which works on C++ strings alone. The hit check
    // and the ValueError come after the GIL is held again.
    py::gil_scoped_release release;
    why = addStatisticsDocument(text, values->sums);
  }
  // A document that parses is still refused when it lacks hit tallies, because figuresOf builds
  // the quick-look figures from them.
  if (why.empty() && !values->sums.statistics.hasHits())
    why = "no hit tallies (tot, idle, chunk_hits, ...), which the quick-look figures need";
  if (!why.empty()) throw py::value_error("Cannot load " + source + ": " + why);
  // Files are listed and settings derived exactly as the merge does, so to_json on a loaded
  // document gives the merge's document again.
  listAsMerged(values->sums.files);
  values->settings = mergedSettings(mergeSettings(), values->sums);
  return values;
}

// The sum of the items' values, refused as mvscan --merge refuses their
// documents: other counting settings, a file counted twice (unless
// allowDuplicates), a sum past 64 bits.
Statistics sumOf(const std::vector<const Statistics*>& items, bool allowDuplicates) {
  // With no items there is no first item to copy the sums and hot factor from, so an empty list
  // stops here.
  if (items.empty()) throw py::value_error("no statistics to add");
  std::vector<std::string> names;
  // Names are gathered by index before the release, so the ledger and the final message can name
  // the item that was refused.
  for (const Statistics* st : items) names.push_back(st->source);
  std::shared_ptr<RunValues> sum;
  std::string why;
  // refused stays 0 when the first ledger pass refuses (a duplicate within the first item), so the
  // message names the first item.
  size_t refused = 0;
  {
    py::gil_scoped_release release;
    // The sum starts as a copy of the first item's sums. Its settings stay null until the loop is
    // done and they are derived from the whole sum.
    sum = std::make_shared<RunValues>(RunValues{items[0]->values->sums, nullptr});
    MergeSums& sums = sum->sums;
    FileLedger ledger("allow_duplicates=True");
    // The first item's files enter the ledger from position 0 as item 0, so a file it holds twice
    // is caught too.
    why = ledger.add(sums.files, 0, 0, names, allowDuplicates);
    // Stops at the first refusal. For example, with three items where the second has other
    // counting settings, refused is 1 and the error names names[1]; the third is never looked at.
    for (size_t i = 1; i < items.size() && why.empty(); ++i) {
      const MergeSums& more = items[i]->values->sums;
      // Set before the checks so that any refusal in this step names this item.
      refused = i;
      why = countingRefusal(*more.counting, *sums.counting);
      // before marks where this item's files begin once appended; the ledger gets that start and
      // the item index.
      const size_t before = sums.files.size();
      if (why.empty()) sums.files.insert(sums.files.end(), more.files.begin(), more.files.end());
      if (why.empty()) why = ledger.add(sums.files, before, i, names, allowDuplicates);
      // add reports false when a total would pass 64 bits; that turns into the refusal.
      if (why.empty() && !sums.statistics.add(more.statistics))
        why = "a sum does not fit in 64 bits";
    }
  }
  // Raised only after the GIL is held again, since building a Python exception needs it.
  if (!why.empty()) throw py::value_error("Cannot add " + names[refused] + ": " + why);
  listAsMerged(sum->sums.files);
  sum->settings = mergedSettings(mergeSettings(), sum->sums);
  // The sum keeps the first item's hot factor. Its source counts the items, e.g. "the sum of 3
  // statistics" for three.
  return fromValues(std::move(sum), items[0]->hotFactor,
                    "the sum of " + std::to_string(items.size()) + " statistics");
}

// The items as a list that holds them while they are added (a generator's
// items would go as soon as they are passed).
py::list statisticsList(const py::iterable& items) {
  // A non-Statistics item stops the walk with TypeError before any sum is started. The list keeps
  // each item referenced while sumOf uses raw pointers to them.
  py::list list;
  for (const py::handle item : items) {
    if (!py::isinstance<Statistics>(item)) {
      throw py::type_error("only morven.Statistics add up, not " +
                           py::str(item.get_type().attr("__name__")).cast<std::string>());
    }
    list.append(item);
  }
  return list;
}

[[noreturn]] void raiseErrno(const std::string& path) {
  // Builds OSError from the current errno with the path as its filename. error_already_set then
  // lets pybind11 pass that exact exception on. Callers clear errno first.
  PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
  throw py::error_already_set();
}

// A document's text, or the file it is in, read and checked as the merge
// reads and checks it.
Statistics load(const py::object& from, double hotFactor) {
  // The factor is refused before any file is opened or read.
  checkHotFactor(hotFactor);
  std::string name = "the document text";
  std::string text;
  // Only a str can be document text. bytes and path-like objects leave text empty and go to the
  // file branch below.
  if (py::isinstance<py::str>(from)) text = from.cast<std::string>();
  const size_t first = text.find_first_not_of(" \t\r\n");
  // A str whose first non-blank character is '{' is the document; anything else, a blank str
  // included, is a file name. '  {"a":1}' is text, 'run.json' a path.
  if (first == std::string::npos || text[first] != '{') {
    // A file that cannot be opened is told by errno.
    name = pathString(from);
    {
      errno = 0;
      // The probe only tests that the file opens, so a failure raises OSError with the system's
      // reason. Reading is left to readDocument.
      std::ifstream probe(name, std::ios::binary);
      if (!probe) raiseErrno(name);
    }
    bool read;
    {
      py::gil_scoped_release release;
      read = readDocument(name, text);
    }
    // A file that opened but could not be read is a ValueError naming it, unlike an open failure,
    // which is an OSError.
    if (!read) throw py::value_error("Cannot load " + name + ": cannot be read");
  }
  // For str input, name stays "the document text", and refusals say so.
  return fromValues(readValues(text, name), hotFactor, name);
}

// The statistics document of the values, as mvscan -p --json (or --merge
// --json) writes it.
std::string documentOf(const Statistics& st) {
  // The document is rebuilt from the values on every call: the recorded settings, a null picture
  // file and error, and a completed run end.
  const RunValues& v = *st.values;
  DocumentParts parts;
  parts.settings = v.settings;
  parts.image = {{"file", nullptr}, {"error", nullptr}};
  parts.runEnd = runEndName(RunEnd::Completed, false);
  std::ostringstream out;
  writeStatisticsDocument(out, mergeSettings(), v.sums.files, v.sums.statistics, parts);
  return std::move(out).str();
}

std::string report(const Statistics& st, const py::object& histogramBins, bool eocList) {
  RunSettings s = mergeSettings();
  // None leaves the histogram off.
  if (!histogramBins.is_none()) {
    // bool is a subclass of int in Python, so True and False are refused explicitly.
    if (!py::isinstance<py::int_>(histogramBins) || py::isinstance<py::bool_>(histogramBins))
      throw py::type_error("histogram_bins must be an int or None");
    // The range is compared on Python ints before the cast, so a huge int gets ValueError rather
    // than a cast error. 65536 is kept, 65537 refused.
    if (histogramBins < py::int_(1) || histogramBins > py::int_(65536))
      throw py::value_error("histogram_bins must be 1 to 65536");
    const int bins = histogramBins.cast<int>();
    s.histogram = true;
    s.histogramBins = bins;
  }
  s.eocList = eocList;
  std::ostringstream out;
  printStatistics(s, st.values->sums.statistics, out);
  return std::move(out).str();
}

void saveImage(const Statistics& st, const py::object& path) {
  const std::string name = pathString(path);
  // An empty path is refused before the writer is called.
  if (name.empty()) throw py::value_error("save_image: no file name");
  std::string why;
  {
    py::gil_scoped_release release;
    // The writer returns an empty string on success; any other text is its reason and becomes the
    // OSError message.
    why = writeCounterImage(st.values->sums.statistics.tallies.pixels.get(), name);
  }
  if (!why.empty()) {
    PyErr_SetString(PyExc_OSError, why.c_str());
    throw py::error_already_set();
  }
}

void save(const Statistics& st, const py::object& path) {
  const std::string name = pathString(path);
  errno = 0;
  // trunc replaces any earlier content of the file.
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  if (!out) raiseErrno(name);
  out << documentOf(st);
  // Write failures can show only when the stream is flushed on close, so the stream is checked
  // again afterwards.
  out.close();
  if (!out) raiseErrno(name);
}

// A file's run as a dict, by the members of the JSON document's "run".
py::dict runOf(const RunIdentity& id) {
  py::dict run;
  // Each identity member that holds a value becomes an entry under its document key. An unset one
  // is left out, not stored as None.
  for (const IdentityText& t : IDENTITY_TEXTS) {
    if (id.*t.member) run[t.key] = *(id.*t.member);
  }
  // Clock and run number follow the same rule: present only when set.
  if (id.clockMhz) run["clock_mhz"] = *id.clockMhz;
  if (id.run) run["run_number"] = *id.run;
  return run;
}

}  // namespace

Statistics fromValues(std::shared_ptr<const RunValues> values, double hotFactor,
                      std::string source) {
  checkHotFactor(hotFactor);
  py::list errors;
  // Each file's problems become (offset, message) tuples, in file order and then problem order.
  for (const FileResult& f : values->sums.files) {
    for (const FileProblem& p : f.problems)
      errors.append(py::make_tuple(p.offset, problemMessage(p)));
  }
  Statistics st = figuresOf(values->sums.statistics, std::move(errors), hotFactor);
  // One run dict per file, in the same order as the files.
  for (const FileResult& f : values->sums.files) st.runs.append(runOf(f.identity));
  // Without hit tallies, times stays an empty list.
  if (const HitTotals* h = values->sums.statistics.tallies.hits.get()) {
    for (const FileTime& t : h->times) st.times.append(toPython(fileTimeJson(t)));
  }
  // values is moved last because the loops above read through it.
  st.values = std::move(values);
  st.source = std::move(source);
  return st;
}

void defineStatisticsSums(py::class_<Statistics>& c) {
  c.def_readonly("hot_factor", &Statistics::hotFactor,
                 "The factor the hot pixels and dead blocks were found with.");
  c.def(
      "__add__",
      [](const Statistics& a, const py::object& b) -> py::object {
        // Returning NotImplemented lets Python try the other operand's __radd__ or raise TypeError
        // itself.
        if (!py::isinstance<Statistics>(b))
          return py::reinterpret_borrow<py::object>(Py_NotImplemented);
        // The + operator never allows duplicates; add(..., allow_duplicates=True) is the way to
        // count a shared file twice.
        return py::cast(sumOf({&a, &b.cast<const Statistics&>()}, false));
      },
      py::is_operator(),
      "The statistics of one run over the files of both, as mvscan --merge adds their documents. "
      "Raises ValueError where --merge refuses: different skip or reversals, a file counted in "
      "both (add(other, allow_duplicates=True) counts it twice), a sum beyond 64 bits.");
  c.def(
      "__radd__",
      [](const py::object& self, const py::object& other) -> py::object {
        // sum() starts from 0.
        if (py::isinstance<py::int_>(other) && !py::isinstance<py::bool_>(other) &&
            other.equal(py::int_(0)))
          return self;
        return py::reinterpret_borrow<py::object>(Py_NotImplemented);
      },
      py::is_operator(), "0 + s is s, so that sum([...]) adds statistics.");
  c.def(
      "add",
      [](const Statistics& a, const Statistics& b, bool allowDuplicates) {
        return sumOf({&a, &b}, allowDuplicates);
      },
      py::arg("other"), py::kw_only(), py::arg("allow_duplicates") = false,
      "a + other; allow_duplicates=True counts a file that both hold twice (mvscan "
      "--allow-duplicates).");
  c.def_static(
      "sum",
      [](const py::iterable& items, bool allowDuplicates) {
        // held keeps every item alive while their addresses sit in list.
        const py::list held = statisticsList(items);
        std::vector<const Statistics*> list;
        for (const py::handle item : held) list.push_back(&item.cast<const Statistics&>());
        return sumOf(list, allowDuplicates);
      },
      py::arg("items"), py::kw_only(), py::arg("allow_duplicates") = false,
      "The sum of the statistics in one merge, as mvscan --merge over all their documents: "
      "quicker than adding them one by one. Raises ValueError where --merge refuses, TypeError "
      "for an item that is not a Statistics, ValueError for none.");
  c.def_static("load", &load, py::arg("source"), py::kw_only(),
               py::arg("hot_factor") = DEFAULT_HOT_FACTOR,
               "Statistics from a statistics document of mvscan -p --json (or --merge --json, or "
               "save()): a file name (str, bytes, os.PathLike) or the document's text (a str "
               "starting with '{'). The document is checked as --merge checks it; ValueError "
               "says what is wrong, OSError that the file cannot be read. hot_factor as in "
               "morven.statistics.");
  c.def("to_json", &documentOf,
        "The statistics document, as mvscan -p --json writes it for a run (for sums and loaded "
        "documents, as mvscan --merge --json writes it): mvscan --merge and Statistics.load read "
        "it.");
  c.def("save", &save, py::arg("path"),
        "Writes to_json() to the file; mvscan --merge and Statistics.load read it.");
  c.def("report", &report, py::kw_only(), py::arg("histogram_bins") = py::none(),
        py::arg("eoc_list") = false,
        "The text report of mvscan --merge --no-image over this document, byte for byte: the "
        "statistics block a run over all the files prints after its last file. "
        "histogram_bins: add the ToA histogram in that many bins (mvscan -H); eoc_list: add "
        "the EoC and control counters (mvscan -e).");
  c.def(
      "rate",
      [](const Statistics& st, double clockMhz) {
        // Written so that NaN fails as well. 0 asks for the files' own clock.
        if (!(clockMhz >= 0 && clockMhz <= 1e6))
          throw py::value_error("clock_mhz must be from 0 (the files' clock) to 1e6");
        // values can be null for figures made by figuresOf alone; the time figures then see empty
        // time and file lists.
        const HitTotals* h = st.values ? st.values->sums.statistics.tallies.hits.get() : nullptr;
        const TimeFigures t =
            timeFiguresOf(h ? h->times : std::vector<FileTime>(),
                          st.values ? st.values->sums.files : std::vector<FileResult>(), clockMhz);
        const double width = t.seconds(t.binTicks);
        const size_t bins = t.halves[0].rate.size();
        py::array_t<double> start(bins), bottom(bins), top(bins);
        auto s = start.mutable_unchecked<1>();
        auto b = bottom.mutable_unchecked<1>();
        auto u = top.mutable_unchecked<1>();
        for (size_t i = 0; i < bins; ++i) {
          s(i) = double(i) * width;
          // Counts per bin divided by the bin width give hits per unit. For example, 500 hits in a
          // bin 0.5 s wide is 1000 per second.
          b(i) = double(t.halves[0].rate[i]) / width;
          u(i) = double(t.halves[1].rate[i]) / width;
        }
        py::dict d;
        d["unit"] = t.unit();
        // clock_mhz is None when no clock is known and the unit is ticks.
        d["clock_mhz"] = t.clockMhz > 0 ? py::object(py::float_(t.clockMhz)) : py::none();
        d["run_time"] = t.seconds(t.ticks);
        d["bin_width"] = width;
        d["start"] = start, d["bottom"] = bottom, d["top"] = top;
        return d;
      },
      py::arg("clock_mhz") = 0.0,
      "The hit rate of each half over the run, from the files' timer packets (the page's rate "
      "charts): a dict with 'start' (each bin's start), 'bottom' and 'top' (hits per unit of "
      "time in it), 'bin_width', 'run_time' (the files' times one after the other), 'unit' "
      "('s', or 'ticks' when no clock is known) and 'clock_mhz'. clock_mhz sets the clock "
      "(0: the files' clock_mhz, as mvscan --clock-mhz).");
  c.def("save_image", &saveImage, py::arg("path"),
        "Writes the picture of mvscan -p (and --merge) to the file, a PNG. Raises OSError when "
        "it cannot be written.");
  c.def(py::pickle(
      [](const Statistics& st) {
        // The state is the document itself, with the factor and source. Unpickling therefore
        // rebuilds the values through the same reading and checks as load.
        return py::make_tuple(py::bytes(documentOf(st)), st.hotFactor, st.source);
      },
      [](const py::tuple& t) {
        // Anything but a (bytes, float, str) triple is refused with TypeError.
        if (t.size() != 3 || !py::isinstance<py::bytes>(t[0]) ||
            !py::isinstance<py::float_>(t[1]) || !py::isinstance<py::str>(t[2]))
          throw py::type_error("not the state of a morven.Statistics");
        const std::string source = t[2].cast<std::string>();
        // The pickled source names the origin in any refusal raised while reading the state back.
        return fromValues(readValues(t[0].cast<std::string>(), source), t[1].cast<double>(),
                          source);
      }));
}

}  // namespace morven::python
