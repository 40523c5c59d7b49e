// Random edition-2 sites (randomSites.h), each built on one thread and on
// eight, then again over its own output, by the program under test and, in a
// build configured with another one (PAVIMERO_COMPARED_BINARY: the optimised
// program, for the sanitizers' builds), by that one too. The output folders
// byte for byte, standard output (the time masked), standard error and exit
// status must agree, and a build over its own output must write nothing and
// say so: every file a fresh build wrote is kept. Then each site is edited
// at random (PAVIMERO_DIFF_EDITS times: a byte changed in place, text
// added, a file added, removed, renamed or written again with the same
// bytes, an output file changed or removed by hand), and after each edit a
// rebuild over the build log must agree with a build that trusts no log
// (--fresh) of a copy of the same files.
//
// The seeds are 1 to PAVIMERO_DIFF_SITES, or those PAVIMERO_DIFF_SEEDS names:
// FIRST, or FIRST:COUNT. A seed whose builds disagree is named in the
// failure, and its site kept under PAVIMERO_DIFF_KEPT/seed-N as a fixture
// case folder (webInput, args, env) with what each build gave.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "randomSites.h"
#include "siteRunner.h"

namespace pavimero {

namespace fs = std::filesystem;

namespace {

// The seeds are dealt to this many tests, so that ctest runs them side by side.
constexpr std::uint64_t kShares = 16;

// Whether a rebuild of a site that writes a file twice counts the files a
// fresh build counted. Not yet: a fresh build counts such a file once only
// where its two writers share a window of the build, a rebuild always once.
constexpr bool kRebuildsCountFilesWrittenTwiceAsFreshBuilds = false;

// The build date and time every page may show.
const char* const kEpoch = "SOURCE_DATE_EPOCH=1700000000";

struct SeedRange {
  std::uint64_t first = 1;
  std::uint64_t count = PAVIMERO_DIFF_SITES;
};

SeedRange seedRange() {
  SeedRange range;
  const char* named = std::getenv("PAVIMERO_DIFF_SEEDS");
  if (named == nullptr || *named == '\0') return range;
  std::string text = named;
  std::size_t colon = text.find(':');
  range.first = std::stoull(text.substr(0, colon));
  range.count = colon == std::string::npos ? 1 : std::stoull(text.substr(colon + 1));
  return range;
}

struct Built {
  SiteRun run;
  std::map<std::string, std::string> tree;  // webOutput: "=" and a file's bytes, "/" a folder
};

// The day a sitemap gives each page is the day its file was written, which
// two builds a moment apart may not share.
std::string withoutDays(std::string text) {
  for (std::size_t at = text.find("<lastmod>"); at != std::string::npos;
       at = text.find("<lastmod>", at + 1)) {
    std::size_t end = text.find("</lastmod>", at);
    if (end != std::string::npos) text.replace(at + 9, end - at - 9, "DAY");
  }
  return text;
}

std::map<std::string, std::string> treeOf(const fs::path& root) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(root)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_symlink()) {
      tree[name] = "<a link>";
    } else if (entry.is_directory()) {
      tree[name] = "/";
    } else if (name.starts_with("sitemap")) {
      tree[name] = "=" + withoutDays(readAll(entry.path()));
    } else {
      tree[name] = "=" + readAll(entry.path());
    }
  }
  return tree;
}

// Standard output without the time the build took.
std::string timeMasked(const std::string& out) {
  std::string masked;
  for (const std::string& line : splitLines(out)) {
    std::string kept = line;
    if (kept.starts_with("built ./webOutput in ")) {
      std::size_t seconds = kept.find(" s: ");
      if (seconds != std::string::npos) kept.replace(21, seconds - 21, "T");
    }
    masked += kept + "\n";
  }
  return masked;
}

std::size_t countIn(const std::string& words) {
  std::size_t n = 0;
  for (char c : words) {
    if (c >= '0' && c <= '9') n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

std::string withThousands(std::size_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// What a build over the output of a build that said `out` says: each file
// written is kept, and counted so.
std::string asRebuilt(const std::string& out) {
  std::string rebuilt;
  for (const std::string& line : splitLines(timeMasked(out))) {
    std::string said = line;
    if (said.starts_with("written ")) {
      said = "kept " + said.substr(8);
    } else if (said.starts_with("pages: ")) {
      // "pages: 3 built, 2 kept, 1 copied", each part after the first only
      // where it counts any.
      std::size_t all = 0;
      for (std::size_t at = 7; at < said.size();) {
        std::size_t end = said.find(", ", at);
        if (end == std::string::npos) end = said.size();
        all += countIn(said.substr(at, said.find(' ', at) - at));
        at = end + 2;
      }
      said = "pages: 0 built, " + withThousands(all) + " kept";
    } else if (said.starts_with("built ./webOutput in ")) {
      std::size_t colon = said.find(" s: ");
      std::size_t written = said.find(" written, ", colon);
      std::size_t kept = said.find(" kept", written);
      if (colon != std::string::npos && written != std::string::npos && kept != std::string::npos) {
        std::size_t all = countIn(said.substr(colon + 4, written - colon - 4)) +
                          countIn(said.substr(written + 10, kept - written - 10));
        said = said.substr(0, colon + 4) + "0 written, " + withThousands(all) + said.substr(kept);
      }
    }
    rebuilt += said + "\n";
  }
  return rebuilt;
}

// Whether a build that said `out` wrote a file.
bool wroteAFile(const std::string& out) {
  for (const std::string& said : splitLines(out)) {
    if (said.starts_with("written ")) return true;
    if (said.starts_with("built ./webOutput in ") &&
        said.find(" s: 0 written, ") == std::string::npos) {
      return true;
    }
  }
  return false;
}

// `out` with its pages line as `other` has it.
std::string withPagesLineOf(const std::string& out, const std::string& other) {
  std::string line;
  for (const std::string& said : splitLines(other)) {
    if (said.starts_with("pages: ")) line = said;
  }
  std::string with;
  for (const std::string& said : splitLines(out)) {
    with += (said.starts_with("pages: ") && !line.empty() ? line : said) + "\n";
  }
  return with;
}

// The first line where `a` and `b` part, shown for each.
std::string firstDifference(const std::string& a, const std::string& b) {
  std::vector<std::string> as = splitLines(a), bs = splitLines(b);
  std::size_t i = 0;
  while (i < as.size() && i < bs.size() && as[i] == bs[i]) ++i;
  auto lineOf = [i](const std::vector<std::string>& lines) {
    return i < lines.size() ? "\"" + lines[i].substr(0, 300) + "\"" : std::string("(no line)");
  };
  if (i == as.size() && i == bs.size()) return "the same lines, but for a last line feed";
  return "line " + std::to_string(i + 1) + ": " + lineOf(as) + " against " + lineOf(bs);
}

// What differs between the build `b` and the build `a` it must agree with.
void compare(const std::string& label, const Built& a, const Built& b,
             std::vector<std::string>& differences) {
  if (a.run.status != b.run.status) {
    differences.push_back(label + ": exit status " + std::to_string(a.run.status) + " against " +
                          std::to_string(b.run.status));
  }
  std::string outA = timeMasked(a.run.out), outB = timeMasked(b.run.out);
  if (outA != outB) {
    differences.push_back(label + ": standard output, " + firstDifference(outA, outB));
  }
  if (a.run.err != b.run.err) {
    differences.push_back(label + ": standard error, " + firstDifference(a.run.err, b.run.err));
  }
  for (const auto& [name, content] : a.tree) {
    auto there = b.tree.find(name);
    if (there == b.tree.end()) {
      differences.push_back(label + ": webOutput/" + name + " only in the first");
    } else if (there->second != content) {
      differences.push_back(label + ": webOutput/" + name + " differs, " +
                            firstDifference(content, there->second));
    }
  }
  for (const auto& [name, content] : b.tree) {
    if (a.tree.find(name) == a.tree.end()) {
      differences.push_back(label + ": webOutput/" + name + " only in the second");
    }
  }
}

void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string joined(const std::vector<std::string>& lines, const std::string& between) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? between : "") + lines[i];
  return out;
}

// Keeps the site of `seed` and what each of its builds gave, for another
// look; returns where.
fs::path keep(std::uint64_t seed, const RandomSite& site,
              const std::vector<std::pair<std::string, Built>>& builds,
              const std::vector<std::string>& differences) {
  fs::path folder = fs::path(PAVIMERO_DIFF_KEPT) / ("seed-" + std::to_string(seed));
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  for (const auto& [name, content] : site.files) writeFile(folder / name, content);
  writeFile(folder / "args", site.words.empty() ? "" : joined(site.words, "\n") + "\n");
  writeFile(folder / "env", std::string(kEpoch) + "\n");
  writeFile(folder / "differences", joined(differences, "\n") + "\n");
  for (const auto& [label, built] : builds) {
    fs::path there = folder / "builds" / label;
    writeFile(there / "stdout", built.run.out);
    writeFile(there / "stderr", built.run.err);
    writeFile(there / "status", std::to_string(built.run.status) + "\n");
    fs::create_directories(there / "webOutput");
    for (const auto& [name, content] : built.tree) {
      if (content == "/") {
        fs::create_directories(there / "webOutput" / name);
      } else if (content.starts_with("=")) {
        writeFile(there / "webOutput" / name, content.substr(1));
      }
    }
  }
  return folder;
}

// A build of the site in `scratch`, as it stands, with `jobs` threads; now
// and then with few descriptors, so that the build's windows hold a few
// items each.
Built build(const ScratchSite& scratch, std::vector<std::string> command, const RandomSite& site,
            int jobs, bool fewDescriptors) {
  command.insert(command.end(), site.words.begin(), site.words.end());
  command.push_back("-j" + std::to_string(jobs));
  RunOptions options;
  options.env = {kEpoch};
  if (fewDescriptors) options.openFileLimit = 160;
  Built built;
  built.run = runIn(scratch.site(), command, scratch.root(), options);
  built.tree = treeOf(scratch.site() / "webOutput");
  return built;
}

// The command of the other build of the program, or none.
std::vector<std::string> comparedCommand() {
  fs::path other = PAVIMERO_COMPARED_BINARY;
  if (other.empty() || !fs::exists(other)) return {};
  return pavimeroCommandOf(other);
}

// How many random edits each site gets between its rebuilds over the log:
// PAVIMERO_DIFF_EDITS, else a few.
std::size_t editsPerSite() {
  const char* named = std::getenv("PAVIMERO_DIFF_EDITS");
  return named == nullptr || *named == '\0' ? 6 : std::stoull(named);
}

// The regular files under `folder`, as paths relative to `site`, sorted.
std::vector<std::string> filesUnder(const fs::path& site, const std::string& folder) {
  std::vector<std::string> files;
  if (!fs::exists(site / folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(site / folder)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), site).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Writes `bytes` over the file in place, as an editor that keeps the file
// does: its folder stays as it was.
void rewrite(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// One random edit of the site in `scratch`, said in a few words.
std::string randomEdit(const ScratchSite& scratch, std::mt19937_64& random) {
  fs::path root = scratch.site();
  std::vector<std::string> inputs = filesUnder(root, "webInput");
  std::vector<std::string> outputs = filesUnder(root, "webOutput");
  auto pick = [&](const std::vector<std::string>& among) {
    return among[std::uniform_int_distribution<std::size_t>(0, among.size() - 1)(random)];
  };
  int kind = std::uniform_int_distribution<int>(0, 9)(random);
  if (kind >= 7 && !outputs.empty()) {
    std::string name = pick(outputs);
    if (kind == 9) {
      fs::remove(root / name);
      return "removed " + name;
    }
    std::string bytes = readAll(root / name);
    if (kind == 8 && !bytes.empty()) {
      bytes[bytes.size() / 2] = bytes[bytes.size() / 2] == 'q' ? 'z' : 'q';
    } else {
      bytes += "<p>by hand</p>";
    }
    rewrite(root / name, bytes);
    return "changed " + name + " by hand";
  }
  if (inputs.empty() || kind == 6) return "nothing";
  std::string name = pick(inputs);
  std::string bytes = readAll(root / name);
  switch (kind) {
    case 0: {
      // Within the same second, and of the same size: only the bytes tell.
      if (!bytes.empty()) {
        std::size_t at = std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random);
        bytes[at] = bytes[at] == 'a' ? 'e' : bytes[at] == 'e' ? 'a' : bytes[at];
      }
      rewrite(root / name, bytes);
      return "a byte of " + name + " changed";
    }
    case 1:
      rewrite(root / name, bytes + (name.ends_with(".json") ? "" : "\n<p>more</p>\n"));
      return "appended to " + name;
    case 2:
      fs::remove(root / name);
      return "removed " + name;
    case 3: {
      std::size_t dot = name.rfind('.');
      std::string added = dot == std::string::npos || dot < name.rfind('/')
                              ? name + "2"
                              : name.substr(0, dot) + "2" + name.substr(dot);
      scratch.put(added, bytes);
      return "added " + added;
    }
    case 4: {
      std::string renamed =
          name.substr(0, name.rfind('/') + 1) + "renamed-" + name.substr(name.rfind('/') + 1);
      fs::rename(root / name, root / renamed);
      return "renamed " + name;
    }
    default:
      rewrite(root / name, bytes);
      return "touched " + name + " with the same bytes";
  }
}

// After each random edit of the site built in `one`, a rebuild over its log
// gives what a build of the same files that trusts no log gives elsewhere.
void expectRebuildsOverTheLogAgree(std::uint64_t seed, const RandomSite& site,
                                   const ScratchSite& one, std::vector<std::string>& differences,
                                   std::vector<std::pair<std::string, Built>>& builds) {
  std::mt19937_64 random(seed * 0x9E3779B97F4A7C15ull + 1);
  std::vector<std::string> command = pavimeroCommand();
  std::vector<std::string> fresh = command;
  fresh.insert(fresh.end(), {"build", "--fresh"});
  for (std::size_t k = 0; k < editsPerSite(); ++k) {
    std::string edit = randomEdit(one, random);
    // Half the time, the edit settles before the build: its identity then
    // tells it, as it does for most builds.
    if (random() % 2 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ScratchSite elsewhere;
    for (const std::string& name : filesUnder(one.site(), "webInput")) {
      elsewhere.put(name, readAll(one.site() / name));
    }
    for (const std::string& name : filesUnder(one.site(), "webOutput")) {
      elsewhere.put(name, readAll(one.site() / name));
    }
    // Folders left empty too (an edit may empty a raw folder of webInput/);
    // the runs are given what they hold.
    for (const char* folder : {"webInput", "webOutput"}) {
      if (!fs::exists(one.site() / folder)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(one.site() / folder)) {
        if (entry.is_directory()) {
          fs::create_directories(elsewhere.site() / fs::relative(entry.path(), one.site()));
        }
      }
    }
    for (const std::string& name : filesUnder(one.site(), ".pavimero")) {
      if (name != ".pavimero/log") elsewhere.put(name, readAll(one.site() / name));
    }
    int jobs = random() % 2 == 0 ? 1 : 8;
    Built over = build(one, command, site, jobs, false);
    Built anew = build(elsewhere, fresh, site, jobs, false);
    std::string label = "after edit " + std::to_string(k + 1) + " (" + edit + ")";
    std::size_t before = differences.size();
    compare(label + ", over the log against --fresh", anew, over, differences);
    if (differences.size() > before) {
      builds.insert(builds.end(), {{"edit-" + std::to_string(k + 1) + "-over-the-log", over},
                                   {"edit-" + std::to_string(k + 1) + "-fresh", anew}});
      return;
    }
  }
}

void expectBuildsAgree(std::uint64_t seed) {
  RandomSite site = randomSite(seed);
  bool fewDescriptors = seed % 3 == 0;
  std::vector<std::pair<std::string, Built>> builds;
  std::vector<std::string> differences;

  ScratchSite one, eight;
  for (const auto& [name, content] : site.files) {
    one.put(name, content);
    eight.put(name, content);
  }
  std::vector<std::string> command = pavimeroCommand();
  Built fresh = build(one, command, site, 1, fewDescriptors);
  Built fresh8 = build(eight, command, site, 8, fewDescriptors);
  compare("-j8 against -j1", fresh, fresh8, differences);

  // Over its own output: the same warnings, stop and files, and each file
  // kept (unless two sources write one).
  Built again = build(one, command, site, 8, fewDescriptors);
  Built again1 = build(eight, command, site, 1, fewDescriptors);
  // Where two sources write one file, a page that a later file overwrites
  // is built but counts as no file: the pages line of a rebuild is its own,
  // and the two rebuilds' words agree.
  Built kept = fresh;
  kept.run.out = asRebuilt(fresh.run.out);
  if (site.writesTwice) {
    kept.run.out = kRebuildsCountFilesWrittenTwiceAsFreshBuilds
                       ? withPagesLineOf(kept.run.out, again.run.out)
                       : again.run.out;
  }
  compare("-j8 over the output of -j1", kept, again, differences);
  compare("-j1 over the output of -j8", site.writesTwice ? again : kept, again1, differences);
  if (wroteAFile(again.run.out)) differences.push_back("-j8 over the output of -j1 wrote a file");
  builds.insert(builds.end(),
                {{"j1", fresh}, {"j8", fresh8}, {"j1-then-j8", again}, {"j8-then-j1", again1}});

  expectRebuildsOverTheLogAgree(seed, site, one, differences, builds);

  std::vector<std::string> other = comparedCommand();
  if (!other.empty()) {
    ScratchSite elsewhere;
    for (const auto& [name, content] : site.files) elsewhere.put(name, content);
    Built theirs = build(elsewhere, other, site, 8, fewDescriptors);
    Built theirsAgain = build(elsewhere, other, site, 1, fewDescriptors);
    compare("the compared program's -j8 against -j1", fresh, theirs, differences);
    compare("the compared program's -j1 over its -j8 against -j1 over -j8", again1, theirsAgain,
            differences);
    builds.insert(builds.end(), {{"compared-j8", theirs}, {"compared-j8-then-j1", theirsAgain}});
  }
  if (differences.empty()) return;
  fs::path folder = keep(seed, site, builds, differences);
  std::string planted = site.notes.empty() ? "" : " (" + joined(site.notes, "; ") + ")";
  ADD_FAILURE() << "seed " << seed << planted << ": the builds disagree\n  "
                << joined(differences, "\n  ") << "\nkept in " << folder.string()
                << "\nagain: PAVIMERO_DIFF_SEEDS=" << seed << " " << PAVIMERO_SITE_TESTS
                << " --gtest_filter='*Differential*'";
}

class Differential : public testing::TestWithParam<std::uint64_t> {};

TEST_P(Differential, BuildsOfRandomSitesAgree) {
  SeedRange range = seedRange();
  for (std::uint64_t i = GetParam(); i < range.count; i += kShares) {
    try {
      expectBuildsAgree(range.first + i);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "seed " << range.first + i << ": " << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Random, Differential, testing::Range<std::uint64_t>(0, kShares));

// The builds of another program are compared only where one was given and
// is there; said here, so that a run without it shows as skipped.
TEST(DifferentialAgainst, ComparedProgram) {
  if (comparedCommand().empty()) {
    GTEST_SKIP() << "no compared program (PAVIMERO_COMPARED_BINARY \"" << PAVIMERO_COMPARED_BINARY
                 << "\")";
  }
}

}  // namespace

}  // namespace pavimero
