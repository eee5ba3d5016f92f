// mvscan --merge of many documents: they are read several at a time, on
// threads, and added in their order. The sums are those of one run over all
// their files, text and JSON, byte for byte; and a refused document is named
// with the same words wherever it stands among the others (first, within a
// round of reading, last), the documents after it unread.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FileBuilder.h"
#include "RunTool.h"
#include "format/MorvenFormat.h"

namespace {

using namespace testing_files;
using namespace morven;
using nlohmann::json;

constexpr size_t FILES = 9;

uint64_t hit(bool top, uint64_t eoc, uint64_t pixel, uint64_t toa) {
  return (uint64_t(top) << 63) | (eoc << 55) | (pixel << 46) | (toa << 30);
}

// f0.mv ... f8.mv, each with hits of its own (ToA/ToT and counting chunks),
// and each one's statistics document f0.json ... f8.json.
class ManyDocuments {
 public:
  ManyDocuments() {
    for (size_t f = 0; f < FILES; ++f) {
      std::vector<uint64_t> words;
      for (uint64_t i = 0; i < 20 + f; ++i)
        words.push_back(hit(i & 1, (i * f) % 224, i * 7 % 512, i * f));
      dir.write(name(f, ".mv"), FileBuilder()
                                    .header()
                                    .chunk(MVHDR_VX7TOATOT, words)
                                    .chunk(MVHDR_VX7PC24, {hit(false, f, 1, f)}));
      save(name(f, ".json"), {"-p", "--json", "--no-image", name(f, ".mv")});
    }
  }
  static std::string name(size_t f, const char* ext) {
    std::string n = std::to_string(f);
    n.insert(0, 1, 'f');
    return n.append(ext);
  }
  void save(const std::string& file, const std::vector<std::string>& args) const {
    const RunResult r = runMvscan(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    std::ofstream(dir.file(file)) << r.out;
  }
  std::vector<std::string> all(const char* ext) const {
    std::vector<std::string> names;
    for (size_t f = 0; f < FILES; ++f) names.push_back(name(f, ext));
    return names;
  }
  TempDir dir;
};

TEST(MergeMany, EqualsOneRunOverAllFiles) {
  ManyDocuments d;
  std::vector<std::string> run = {"-p", "-e", "-H", "9", "--image", "x.png"};
  std::vector<std::string> merge = {"--merge", "-e", "-H", "9", "--image", "x.png"};
  for (const std::string& f : d.all(".mv")) run.push_back(f);
  for (const std::string& f : d.all(".json")) merge.push_back(f);
  const RunResult one = runMvscan(run, d.dir.path());
  const RunResult merged = runMvscan(merge, d.dir.path());
  ASSERT_EQ(one.status, 0);
  ASSERT_EQ(merged.status, 0) << merged.out;
  ASSERT_GT(one.out.size(), merged.out.size());
  EXPECT_EQ(one.out.substr(one.out.size() - merged.out.size() - 1), merged.out + "\n");

  run.insert(run.begin(), "--json");
  merge.insert(merge.begin() + 1, "--json");
  const RunResult oneJson = runMvscan(run, d.dir.path());
  const RunResult mergedJson = runMvscan(merge, d.dir.path());
  ASSERT_EQ(mergedJson.status, 0) << mergedJson.out;
  EXPECT_EQ(mergedJson.out, oneJson.out);
}

// A refused document among valid ones, at each place: its refusal is the
// one line of the output, whatever the documents after it hold (a second
// refused document is never named).
TEST(MergeMany, FirstRefusedDocumentIsNamedWhereverItStands) {
  ManyDocuments d;
  d.save("skip.json", {"-p", "--json", "--no-image", "-s", "2", "f0.mv"});
  json malformed = json::parse(readWholeFile(d.dir.file("f1.json")));
  malformed["statistics"]["packets"] = "2";
  std::ofstream(d.dir.file("malformed.json")) << malformed.dump();
  std::ofstream(d.dir.file("broken.json")) << "{\"format\":";
  struct Bad {
    std::string doc;
    std::string why;
  };
  const std::vector<Bad> bad = {
      {"broken.json", "not a JSON document"},
      {"missing.json", "cannot be read"},
      {"malformed.json",
       "malformed statistics (member statistics.packets is a string, not an unsigned integer)"},
      {"skip.json",
       "made with other counting options ({\"pelvan\":false,\"reverse_bytes\":false,"
       "\"reverse_words\":false,\"skip\":2} against {\"pelvan\":false,\"reverse_bytes\":false,"
       "\"reverse_words\":false,\"skip\":0})"},
  };
  for (const Bad& b : bad) {
    for (const size_t at : {size_t(1), size_t(2), size_t(5), FILES}) {
      SCOPED_TRACE(b.doc + " at " + std::to_string(at));
      std::vector<std::string> args = {"--merge", "--no-image"};
      const std::vector<std::string> good = d.all(".json");
      args.insert(args.end(), good.begin(), good.begin() + long(at));
      args.push_back(b.doc);
      args.insert(args.end(), good.begin() + long(at), good.end());
      args.push_back("broken.json");
      const RunResult r = runMvscan(args, d.dir.path());
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "### Cannot merge " + b.doc + ": " + b.why + "\n");
      EXPECT_EQ(r.err, "");
    }
  }
  // A document that names a file an earlier one holds.
  std::vector<std::string> args = {"--merge", "--no-image"};
  for (const std::string& f : d.all(".json")) args.push_back(f);
  args.insert(args.begin() + 6, "f7.json");
  const RunResult twice = runMvscan(args, d.dir.path());
  EXPECT_EQ(twice.status, 2);
  EXPECT_EQ(twice.out.rfind("### Cannot merge f7.json: the file f7.mv (", 0), 0u) << twice.out;
  EXPECT_NE(twice.out.find("is already counted from f7.json (--allow-duplicates counts it again)"),
            std::string::npos)
      << twice.out;
}

}  // namespace
