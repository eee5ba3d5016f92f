// Which run a file is of, from its JSON chunks (chip, board and run
// information): the statistics document's "run" member of each file, the
// quick-look page's title and its "Which run" table, and the merge, which
// reads the member back and refuses it malformed. Members of another type
// than the format's are left out, not guessed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FileBuilder.h"
#include "RunTool.h"
#include "format/MorvenFormat.h"

namespace {

using namespace testing_files;
using namespace morven;
using nlohmann::json;

uint64_t hit(uint64_t eoc, uint64_t pixel) {
  return (eoc << 55) | (pixel << 46) | (uint64_t(7) << 30);
}

struct Chunks {
  std::string chip, board, run;  // payloads; empty: no such chunk
};

FileBuilder fileWith(const Chunks& c) {
  FileBuilder f;
  f.header();
  if (!c.chip.empty()) f.jsonChunk(MVHDR_CHIPINFO, c.chip);
  if (!c.board.empty()) f.jsonChunk(MVHDR_BOARDINFO, c.board);
  if (!c.run.empty()) f.jsonChunk(MVHDR_RUNINFO, c.run);
  return f.chunk(MVHDR_VX7TOATOT, {hit(3, 4), hit(5, 6)});
}

const Chunks FULL = {R"({"chip":"Vexar7","id":"W08-A4","revision":"1.1"})",
                     R"({"serial":"MRV-0884","firmware":"2.7.1","clock_mhz":640})",
                     R"({"run":2723,"start":"2026-12-11T08:00:00Z","mode":"ToA/ToT"})"};

std::string statisticsText(TempDir& dir, const std::vector<std::string>& files) {
  std::vector<std::string> args = {"-p", "--json", "--no-image"};
  args.insert(args.end(), files.begin(), files.end());
  const RunResult r = runMvscan(args, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

json statisticsDocument(TempDir& dir, const std::vector<std::string>& files) {
  return json::parse(statisticsText(dir, files));
}

TEST(RunIdentity, FileEntryCarriesWhatTheJsonChunksSay) {
  struct Case {
    const char* name;
    Chunks chunks;
    const char* run;  // the file entry's "run" member; nullptr: none
  };
  const std::vector<Case> cases = {
      {"Full", FULL,
       R"({"board_serial":"MRV-0884","chip_id":"W08-A4","chip_revision":"1.1","clock_mhz":640.0,)"
       R"("firmware":"2.7.1","mode":"ToA/ToT","run_number":2723,"start":"2026-12-11T08:00:00Z"})"},
      {"RunNumberOnly", {"", "", R"({"run":5})"}, R"({"run_number":5})"},
      {"WrongTypesLeftOut",
       {R"({"id":7,"revision":null})", R"({"serial":["x"],"clock_mhz":0})",
        R"({"run":-1,"start":12,"mode":{}})"},
       nullptr},
      {"NotAnObject", {"[1,2]", "\"MRV\"", "3"}, nullptr},
      {"None", {"", "", ""}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("f.mv", fileWith(c.chunks));
    const std::string text = statisticsText(dir, {"f.mv"});
    const json file = json::parse(text)["files"][0];
    if (c.run == nullptr) {
      EXPECT_FALSE(file.contains("run")) << file.dump();
    } else {
      EXPECT_EQ(file["run"].dump(), c.run);
      // Last in the entry: the members before it are as ever.
      EXPECT_NE(text.find(std::string("\"skipped\":0,\"run\":") + c.run + "}]"), std::string::npos)
          << text.substr(0, 600);
    }
  }
}

// Each file's own: a file without the chunks after one with them has none,
// and a later chunk of the same kind says the last word.
TEST(RunIdentity, EachFileHasItsOwn) {
  TempDir dir;
  dir.write("a.mv", fileWith(FULL).jsonChunk(MVHDR_RUNINFO, R"({"run":2724})"));
  dir.write("b.mv", fileWith({}));
  const json doc = statisticsDocument(dir, {"a.mv", "b.mv"});
  EXPECT_EQ(doc["files"][0]["run"]["run_number"], 2724);
  EXPECT_EQ(doc["files"][0]["run"]["mode"], "ToA/ToT");
  EXPECT_FALSE(doc["files"][1].contains("run"));
}

std::string pageTitle(TempDir& dir, const std::vector<std::string>& files) {
  std::vector<std::string> args = {"-p", "--no-image", "--html", "page.html"};
  args.insert(args.end(), files.begin(), files.end());
  EXPECT_EQ(runMvscan(args, dir.path()).status, 0);
  const std::string page = readWholeFile(dir.file("page.html"));
  const size_t from = page.find("<title>"), to = page.find("</title>");
  return page.substr(from + 7, to - from - 7);
}

TEST(RunIdentity, PageTitleSaysWhichRun) {
  TempDir dir;
  dir.write("a.mv", fileWith(FULL));
  dir.write("b.mv", fileWith({FULL.chip, FULL.board, R"({"run":2724,"mode":"ToA/ToT"})"}));
  dir.write("c.mv", fileWith({}));
  EXPECT_EQ(pageTitle(dir, {"a.mv"}),
            "Run 2723 \u00b7 W08-A4 \u00b7 ToA/ToT \u00b7 2026-12-11T08:00:00Z \u00b7 mvscan quick "
            "look");
  EXPECT_EQ(pageTitle(dir, {"a.mv", "b.mv", "c.mv"}),
            "Runs 2723, 2724 \u00b7 W08-A4 \u00b7 ToA/ToT \u00b7 2026-12-11T08:00:00Z \u00b7 "
            "mvscan quick look");
  EXPECT_EQ(pageTitle(dir, {"c.mv"}), "mvscan quick look");
  const std::string page = readWholeFile(dir.file("page.html"));
  EXPECT_EQ(page.find("id=\"identity\""), std::string::npos);
}

// The merge reads the member back: documents of files with it merge into
// the document of one run over the files; a malformed member is refused.
TEST(RunIdentity, MergeReadsItBack) {
  TempDir dir;
  dir.write("a.mv", fileWith(FULL));
  dir.write("b.mv", fileWith({"", "", R"({"run":9,"start":"a \"quoted\" start"})"}));
  for (const char* f : {"a", "b"}) {
    const RunResult r =
        runMvscan({"-p", "--json", "--no-image", std::string(f) + ".mv"}, dir.path());
    ASSERT_EQ(r.status, 0);
    dir.write(std::string(f) + ".json", FileBuilder().raw(r.out));
  }
  const RunResult one = runMvscan({"-p", "--json", "--image", "x.png", "a.mv", "b.mv"}, dir.path());
  const RunResult merged =
      runMvscan({"--merge", "--json", "--image", "x.png", "a.json", "b.json"}, dir.path());
  ASSERT_EQ(merged.status, 0) << merged.out;
  EXPECT_EQ(merged.out, one.out);

  struct Bad {
    const char* member;
    json value;
    std::string why;
  };
  const std::vector<Bad> bad = {
      {"run_number", "9", "member files[0].run.run_number is a string, not an unsigned integer"},
      {"chip_id", 4, "member files[0].run.chip_id is 4, not a string"},
      {"clock_mhz", -1, "member files[0].run.clock_mhz is -1, not a number of MHz above 0"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.member);
    json doc = json::parse(readWholeFile(dir.file("a.json")));
    doc["files"][0]["run"][b.member] = b.value;
    dir.write("bad.json", FileBuilder().raw(doc.dump()));
    const RunResult r = runMvscan({"--merge", "--no-image", "b.json", "bad.json"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "### Cannot merge bad.json: " + b.why + "\n");
  }
  json doc = json::parse(readWholeFile(dir.file("a.json")));
  doc["files"][0]["run"] = "W08";
  dir.write("bad.json", FileBuilder().raw(doc.dump()));
  EXPECT_EQ(runMvscan({"--merge", "--no-image", "bad.json"}, dir.path()).out,
            "### Cannot merge bad.json: member files[0].run is a string, not an object\n");
}

}  // namespace
