// End-to-end cases: each folder under tests/sites is one site, built by the
// pavimero binary in a fresh folder. A case folder holds:
//   webInput/          the site (left out: a folder without webInput)
//   webOutput-before/  optional: what webOutput holds before the build
//   setup.sh           optional: run in the build folder first (links, FIFOs, modes)
//   expected/          the whole webOutput afterwards, byte for byte; a file
//                      named .keep only asks for its folder (left out: no webOutput)
//   stdout             the exact standard output, with \e for the escape byte
//   stderr             optional: one regular expression per line of standard error
//   status             optional: the exit status (0 when left out)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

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

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct BuildRun {
  int status = -1;
  std::string out;
  std::string err;
};

BuildRun runIn(const fs::path& dir, const std::vector<std::string>& argv, const fs::path& scratch) {
  fs::path outPath = scratch / "stdout";
  fs::path errPath = scratch / "stderr";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  BuildRun run;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the build did not end within 60 s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = readAll(outPath);
  run.err = readAll(errPath);
  return run;
}

// Every file and folder below `root`, by relative path; folders map to "/".
std::map<std::string, std::string> treeOf(const fs::path& root, bool expectedSide) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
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

void expectSameTree(const fs::path& expected, const fs::path& actual) {
  auto want = treeOf(expected, true);
  auto got = treeOf(actual, false);
  for (const auto& [path, content] : want) {
    auto it = got.find(path);
    if (it == got.end()) {
      ADD_FAILURE() << "webOutput lacks " << path;
    } else if (it->second != content) {
      ADD_FAILURE() << "webOutput/" << path << " differs:\n--- expected\n"
                    << content.substr(1) << "\n--- built\n" << it->second.substr(1);
    }
  }
  for (const auto& [path, content] : got) {
    if (want.find(path) == want.end()) ADD_FAILURE() << "webOutput holds an unexpected " << path;
  }
}

class Sites : public testing::TestWithParam<std::string> {};

TEST_P(Sites, BuildAsExpected) {
  fs::path caseDir = fs::path(PAVIMERO_SITES) / GetParam();
  std::string scratchTemplate = (fs::temp_directory_path() / "pavimero-site-XXXXXX").string();
  ASSERT_NE(mkdtemp(scratchTemplate.data()), nullptr);
  fs::path scratch = scratchTemplate;
  fs::path work = scratch / "site";
  fs::create_directory(work);
  auto copyOptions = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
  if (fs::exists(caseDir / "webInput")) fs::copy(caseDir / "webInput", work / "webInput", copyOptions);
  if (fs::exists(caseDir / "webOutput-before")) {
    fs::copy(caseDir / "webOutput-before", work / "webOutput", copyOptions);
  }
  if (fs::exists(caseDir / "setup.sh")) {
    BuildRun setup = runIn(work, {"/bin/sh", (caseDir / "setup.sh").string()}, scratch);
    ASSERT_EQ(setup.status, 0) << "setup.sh failed:\n" << setup.err;
  }

  BuildRun run = runIn(work, {PAVIMERO_BINARY}, scratch);

  int expectedStatus = fs::exists(caseDir / "status") ? std::stoi(readAll(caseDir / "status")) : 0;
  EXPECT_EQ(run.status, expectedStatus) << "standard error:\n" << run.err;
  EXPECT_EQ(run.out, decodeEscapes(readAll(caseDir / "stdout")));

  std::vector<std::string> patterns =
      fs::exists(caseDir / "stderr") ? splitLines(readAll(caseDir / "stderr")) : std::vector<std::string>{};
  std::vector<std::string> errLines = splitLines(run.err);
  EXPECT_EQ(errLines.size(), patterns.size()) << "standard error:\n" << run.err;
  for (std::size_t i = 0; i < std::min(errLines.size(), patterns.size()); ++i) {
    EXPECT_TRUE(std::regex_match(errLines[i], std::regex(patterns[i])))
        << "standard error line " << i + 1 << ":\n  " << errLines[i] << "\ndoes not match\n  " << patterns[i];
  }

  if (fs::exists(caseDir / "expected")) {
    ASSERT_TRUE(fs::is_directory(work / "webOutput")) << "no webOutput was made";
    expectSameTree(caseDir / "expected", work / "webOutput");
  } else {
    EXPECT_FALSE(fs::exists(work / "webOutput")) << "webOutput was made";
  }

  std::system(("chmod -R u+rwx '" + scratch.string() + "' 2>/dev/null").c_str());
  fs::remove_all(scratch);
}

std::string caseTestName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixture, Sites, testing::ValuesIn(caseNames()), caseTestName);

}  // namespace
