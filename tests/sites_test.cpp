// End-to-end cases: each folder under tests/sites is one site, built by the
// pavimero binary in a fresh folder. A case folder holds:
//   webInput/          the site (left out: a folder without webInput)
//   webOutput-before/  optional: what webOutput holds before the build
//   outside/           optional: a folder beside the site, for links that lead out
//                      of it; each of its files must be there afterwards with
//                      its bytes (a canary), whatever the build did
//   setup.sh           optional: run in the build folder first (links, FIFOs, modes)
//   expected/          the whole webOutput afterwards, byte for byte; a file
//                      named .keep only asks for its folder (left out: no webOutput)
//   stdout             the exact standard output, with \e for the escape byte
//   stdout.re          instead: one regular expression per line of standard
//                      output (for a report that tells the time a build took)
//   stderr             optional: one regular expression per line of standard error
//   status             optional: the exit status (0 when left out)
//   args               optional: command-line words, one a line
//   env                optional: NAME=VALUE settings, one a line
// Every case is built on one thread and on eight, with the same results.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "siteRunner.h"

namespace pavimero {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> caseNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(PAVIMERO_SITES)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string decodeEscapes(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'e') {
      out += '\x1b';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Every file and folder below `root`, by relative path; folders map to "/".
std::map<std::string, std::string> treeOf(const fs::path& root, bool expectedSide) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    if (it->is_directory()) {
      tree[rel] = "/";
    } else if (expectedSide && it->path().filename() == ".keep") {
      continue;
    } else if (it->is_symlink() || !it->is_regular_file()) {
      tree[rel] = "<not a regular file>";
    } else {
      tree[rel] = "=" + readAll(it->path());
    }
  }
  return tree;
}

// Every regular file of `given` is still in `kept`, with its bytes.
void expectCanariesKept(const fs::path& given, const fs::path& kept) {
  for (const auto& entry : fs::recursive_directory_iterator(given)) {
    if (!entry.is_regular_file()) continue;
    fs::path there = kept / fs::relative(entry.path(), given);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(there)) &&
                readAll(there) == readAll(entry.path()))
        << "the build changed " << there << ", outside the site";
  }
}

void expectSameTree(const fs::path& expected, const fs::path& actual) {
  auto want = treeOf(expected, true);
  auto got = treeOf(actual, false);
  for (const auto& [path, content] : want) {
    auto it = got.find(path);
    if (it == got.end()) {
      ADD_FAILURE() << "webOutput lacks " << path;
    } else if (it->second != content) {
      ADD_FAILURE() << "webOutput/" << path << " differs:\n--- expected\n"
                    << content.substr(1) << "\n--- built\n"
                    << it->second.substr(1);
    }
  }
  for (const auto& [path, content] : got) {
    if (want.find(path) == want.end()) ADD_FAILURE() << "webOutput holds an unexpected " << path;
  }
}

// Each line of `text` matches the regular expression on its line of `patterns`.
void expectLinesMatch(const std::string& stream, const std::string& text,
                      const std::string& patterns) {
  std::vector<std::string> lines = splitLines(text);
  std::vector<std::string> expected = splitLines(patterns);
  EXPECT_EQ(lines.size(), expected.size()) << stream << ":\n" << text;
  for (std::size_t i = 0; i < std::min(lines.size(), expected.size()); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i])))
        << stream << " line " << i + 1 << ":\n  " << lines[i] << "\ndoes not match\n  "
        << expected[i];
  }
}

class Sites : public testing::TestWithParam<std::tuple<std::string, int>> {};

// Makes the case `caseDir` ready to build in `scratchSite`, and returns the
// command that builds it, with the case's words and settings.
std::vector<std::string> preparedCase(const fs::path& caseDir, const ScratchSite& scratchSite,
                                      RunOptions& options) {
  const fs::path& scratch = scratchSite.root();
  fs::path work = scratchSite.site();
  auto copyOptions = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
  if (fs::exists(caseDir / "webInput"))
    fs::copy(caseDir / "webInput", work / "webInput", copyOptions);
  if (fs::exists(caseDir / "webOutput-before")) {
    fs::copy(caseDir / "webOutput-before", work / "webOutput", copyOptions);
  }
  if (fs::exists(caseDir / "outside"))
    fs::copy(caseDir / "outside", scratch / "outside", copyOptions);
  if (fs::exists(caseDir / "setup.sh")) {
    // A copy, within reach of the user that confined runs run as.
    fs::copy_file(caseDir / "setup.sh", scratch / "setup.sh");
    SiteRun setup = runIn(work, {"/bin/sh", (scratch / "setup.sh").string()}, scratch);
    EXPECT_EQ(setup.status, 0) << "setup.sh failed:\n" << setup.err;
  }
  std::vector<std::string> command = pavimeroCommand();
  if (fs::exists(caseDir / "args")) {
    for (const std::string& word : splitLines(readAll(caseDir / "args"))) command.push_back(word);
  }
  if (fs::exists(caseDir / "env")) options.env = splitLines(readAll(caseDir / "env"));
  return command;
}

TEST_P(Sites, BuildAsExpected) {
  auto [caseName, jobs] = GetParam();
  fs::path caseDir = fs::path(PAVIMERO_SITES) / caseName;
  ScratchSite scratchSite;
  const fs::path& scratch = scratchSite.root();
  fs::path work = scratchSite.site();
  RunOptions options;
  std::vector<std::string> command = preparedCase(caseDir, scratchSite, options);
  command.push_back("-j" + std::to_string(jobs));
  SiteRun run = runIn(work, command, scratch, options);

  int expectedStatus = fs::exists(caseDir / "status") ? std::stoi(readAll(caseDir / "status")) : 0;
  EXPECT_EQ(run.status, expectedStatus) << "standard error:\n" << run.err;
  if (fs::exists(caseDir / "stdout.re")) {
    expectLinesMatch("standard output", run.out, readAll(caseDir / "stdout.re"));
  } else {
    EXPECT_EQ(run.out, decodeEscapes(readAll(caseDir / "stdout")));
  }
  expectLinesMatch("standard error", run.err,
                   fs::exists(caseDir / "stderr") ? readAll(caseDir / "stderr") : "");

  if (fs::exists(caseDir / "outside")) expectCanariesKept(caseDir / "outside", scratch / "outside");
  if (fs::exists(caseDir / "expected")) {
    ASSERT_TRUE(fs::is_directory(work / "webOutput")) << "no webOutput was made";
    expectSameTree(caseDir / "expected", work / "webOutput");
  } else {
    EXPECT_FALSE(fs::exists(work / "webOutput")) << "webOutput was made";
  }
}

// Each case's warnings and stop, in the default format and as JSON and
// GitHub annotations: the same messages, one line each, nothing else on
// standard error, the same standard output and exit status.
class Messages : public testing::TestWithParam<std::string> {};

TEST_P(Messages, EveryWarningAndStopIsOneLineInEachFormat) {
  fs::path caseDir = fs::path(PAVIMERO_SITES) / GetParam();
  auto runWith = [&](const std::string& format) {
    ScratchSite scratchSite;
    RunOptions options;
    std::vector<std::string> command = preparedCase(caseDir, scratchSite, options);
    if (!format.empty()) command.push_back("--message-format=" + format);
    return runIn(scratchSite.site(), command, scratchSite.root(), options);
  };
  std::vector<std::string> words = fs::exists(caseDir / "args")
                                       ? splitLines(readAll(caseDir / "args"))
                                       : std::vector<std::string>{};
  if (std::find(words.begin(), words.end(), "init") != words.end()) GTEST_SKIP() << "init";
  SiteRun text = runWith("");
  if (text.err.rfind("pavimero: ", 0) == 0) GTEST_SKIP() << "a command line refused";
  // The messages of the default format: each "warning: " or "panic: " line
  // starts one; the lines after a "panic: " line belong to it.
  std::vector<std::string> expected;
  for (const std::string& line : splitLines(text.err)) {
    if (line.rfind("warning: ", 0) == 0) expected.push_back("warning " + line.substr(9));
    if (line.rfind("panic: ", 0) == 0) expected.push_back("error " + line.substr(7));
  }
  // Standard output is the same, but for colour, which a tool that reads
  // it gets only on a terminal.
  SiteRun json = runWith("json");
  EXPECT_EQ(json.status, text.status);
  if (!fs::exists(caseDir / "stdout.re")) {  // else it tells a time
    EXPECT_EQ(json.out, std::regex_replace(text.out, std::regex("\x1b\\[[0-9;]*m"), ""));
  }
  EXPECT_EQ(json.out.find('\x1b'), std::string::npos) << json.out;
  std::vector<std::string> lines = splitLines(json.err);
  ASSERT_EQ(lines.size(), expected.size()) << json.err;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    boost::json::error_code ec;
    boost::json::value v = boost::json::parse(lines[i], ec);
    ASSERT_FALSE(ec) << lines[i];
    const boost::json::object& o = v.as_object();
    for (const char* key : {"level", "file", "line", "column", "message", "hints", "steps"}) {
      EXPECT_TRUE(o.contains(key)) << key << " in " << lines[i];
    }
    std::string shown = boost::json::value_to<std::string>(o.at("message"));
    // A message placed in its text is placed as data too: nothing reads
    // its place back from the text.
    std::string whole = expected[i].substr(expected[i].find(' ') + 1);
    std::smatch placed;
    if (std::regex_search(whole, placed, std::regex("^(\\.?/[^: ]+):([0-9]+):([0-9]+): ")) ||
        std::regex_search(whole, placed, std::regex("^(\\./[^ ]+): "))) {
      EXPECT_FALSE(o.at("file").is_null()) << "no place as data in " << lines[i];
      if (!o.at("file").is_null()) {
        EXPECT_EQ(boost::json::value_to<std::string>(o.at("file")), placed[1].str());
      }
    }
    if (!o.at("file").is_null()) {
      std::string file = boost::json::value_to<std::string>(o.at("file"));
      std::string place = file;
      if (!o.at("line").is_null()) {
        place += ":" + std::to_string(o.at("line").as_int64()) + ":" +
                 std::to_string(o.at("column").as_int64());
      }
      // What the system said of a file ("open PATH: ...") names it itself.
      bool named = o.at("line").is_null() && shown.find(" " + file + ": ") != std::string::npos;
      if (!named) shown = place + ": " + shown;
    }
    EXPECT_EQ(boost::json::value_to<std::string>(o.at("level")) + " " + shown, expected[i]);
  }
  SiteRun github = runWith("github");
  EXPECT_EQ(github.status, text.status);
  EXPECT_EQ(github.out.find('\x1b'), std::string::npos) << github.out;
  lines = splitLines(github.err);
  ASSERT_EQ(lines.size(), expected.size()) << github.err;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string level = expected[i].substr(0, expected[i].find(' '));
    EXPECT_EQ(lines[i].rfind("::" + level, 0), 0u) << lines[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Fixture, Messages, testing::ValuesIn(caseNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

std::string caseTestName(const testing::TestParamInfo<std::tuple<std::string, int>>& info) {
  std::string name = std::get<0>(info.param) + "_j" + std::to_string(std::get<1>(info.param));
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixture, Sites,
                         testing::Combine(testing::ValuesIn(caseNames()), testing::Values(1, 8)),
                         caseTestName);

}  // namespace

}  // namespace pavimero
