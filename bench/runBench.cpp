// The benchmark runner: builds each workload with pavimero five times, each
// time from a fresh output folder and interleaved with the floor (the copy of
// the same output that the machine cannot beat), and writes the table.
// Usage: pavimero_bench PAVIMERO WORKDIR RESULTS.md [--quick | --only WORKLOAD]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "benchSites.h"

namespace fs = std::filesystem;

namespace {

struct Sample {
  double wall = 0;
  double cpu = 0;
  double rssMb = 0;
};

Sample measure(const fs::path& dir, const std::vector<std::string>& argv) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  Sample s;
  s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  s.rssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "bench: " << argv[0] << " failed in " << dir << "\n";
    std::exit(1);
  }
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Result {
  std::string workload;
  std::uint64_t n = 0;
  double wall = 0, spread = 0, floorWall = 0, cpu = 0, rssMb = 0;
  double outputMb = 0, largestDataMb = 0, largestPageMb = 0;
  std::uint64_t files = 0;
  double ratio() const { return wall / floorWall; }
  double nsPerEntry() const { return wall * 1e9 / static_cast<double>(n); }
};

Result runCase(const std::string& pavimero, const fs::path& work, const std::string& workload,
               std::uint64_t n) {
  fs::path dir = work / (workload + "-" + std::to_string(n));
  fs::remove_all(dir);
  writeBenchSite(workload, n, 42, dir);
  Result r{workload, n};
  for (const auto& e : fs::recursive_directory_iterator(dir / "webInput")) {
    if (e.is_regular_file() && e.path().extension() == ".json") {
      r.largestDataMb = std::max(r.largestDataMb, static_cast<double>(e.file_size()) / 1048576.0);
    }
  }
  std::vector<double> walls, floors, cpus, rss;
  for (int run = 0; run < 5; ++run) {
    // Each timed run starts with no writeback of an earlier run pending, so
    // that neither side pays for the other's writes.
    fs::remove_all(dir / "webOutput");
    ::sync();
    Sample s = measure(dir, {pavimero});
    walls.push_back(s.wall);
    cpus.push_back(s.cpu);
    rss.push_back(s.rssMb);
    fs::remove_all(dir / "floor");
    ::sync();
    Sample f = workload == "listing"
                   ? measure(dir, {"/bin/sh", "-c",
                                   "cat webInput/data.json webInput/card.html > /dev/null && "
                                   "mkdir floor && cp webOutput/index.html floor/index.html"})
                   : measure(dir, {"cp", "-r", "webOutput", "floor"});
    floors.push_back(f.wall);
  }
  for (const auto& e : fs::recursive_directory_iterator(dir / "webOutput")) {
    if (!e.is_regular_file()) continue;
    ++r.files;
    double mb = static_cast<double>(e.file_size()) / 1048576.0;
    r.outputMb += mb;
    r.largestPageMb = std::max(r.largestPageMb, mb);
  }
  r.wall = median(walls);
  r.spread =
      *std::max_element(walls.begin(), walls.end()) - *std::min_element(walls.begin(), walls.end());
  r.floorWall = median(floors);
  r.cpu = median(cpus);
  r.rssMb = median(rss);
  fs::remove_all(dir);
  return r;
}

std::string fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

std::string machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, model = "unknown CPU";
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  return std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores (nproc), " + model;
}

const Result* find(const std::vector<Result>& results, const std::string& w, std::uint64_t n) {
  for (const Result& r : results) {
    if (r.workload == w && r.n == n) return &r;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: pavimero_bench PAVIMERO WORKDIR RESULTS.md [--quick]\n";
    return 2;
  }
  std::string pavimero = fs::absolute(argv[1]).string();
  fs::path work = argv[2];
  bool quick = argc > 4 && std::string(argv[4]) == "--quick";
  std::string only = argc > 5 && std::string(argv[4]) == "--only" ? argv[5] : "";
  fs::create_directories(work);

  std::vector<std::pair<std::string, std::uint64_t>> cases;
  for (std::uint64_t n : {1000, 10000, 100000, 1000000}) cases.emplace_back("listing", n);
  for (std::uint64_t n : {1000, 10000, 100000}) cases.emplace_back("pages", n);
  for (std::uint64_t n : {1000, 10000}) cases.emplace_back("assets", n);
  for (std::uint64_t n : {1000, 10000}) cases.emplace_back("site", n);

  std::vector<Result> results;
  std::ostringstream table;
  table << "| workload | N | pavimero median s | spread s | floor median s | ratio | ns/entry or "
           "MB/s | "
           "CPU s | peak RSS MB | output MB | files "
           "|\n|---|---|---|---|---|---|---|---|---|---|---|\n";
  for (const auto& [workload, n] : cases) {
    if ((quick && n > 10000) || (!only.empty() && workload != only)) continue;
    std::cerr << "bench: " << workload << " " << n << "\n";
    Result r = runCase(pavimero, work, workload, n);
    results.push_back(r);
    std::string rate = workload == "assets" ? fixed(r.outputMb / r.wall, 0) + " MB/s"
                                            : fixed(r.nsPerEntry(), 0) + " ns";
    table << "| " << workload << " | " << n << " | " << fixed(r.wall, 3) << " | "
          << fixed(r.spread, 3) << " | " << fixed(r.floorWall, 3) << " | " << fixed(r.ratio(), 2)
          << " | " << rate << " | " << fixed(r.cpu, 3) << " | " << fixed(r.rssMb, 1) << " | "
          << fixed(r.outputMb, 1) << " | " << r.files << " |\n";
  }

  std::ostringstream targets;
  targets << "| target | measured | met |\n|---|---|---|\n";
  auto ratioTarget = [&](const std::string& w, std::uint64_t n, double limit) {
    if (const Result* r = find(results, w, n)) {
      targets << "| " << w << " " << n << ": median <= " << fixed(limit, 2) << "x the floor | "
              << fixed(r->ratio(), 2) << "x | " << (r->ratio() <= limit ? "yes" : "no") << " |\n";
    }
  };
  ratioTarget("pages", 100000, 1.25);
  ratioTarget("assets", 10000, 1.1);
  ratioTarget("listing", 1000000, 2.5);
  ratioTarget("listing", 10000, 3.0);
  ratioTarget("site", 10000, 1.2);
  for (const std::string w : {"pages", "listing"}) {
    const Result* small = find(results, w, 10000);
    const Result* large = find(results, w, 100000);
    if (small && large) {
      double growth = large->nsPerEntry() / small->nsPerEntry();
      targets << "| " << w << ": cost per entry at 100,000 within 1.3x of 10,000 | "
              << fixed(growth, 2) << "x | " << (growth <= 1.3 ? "yes" : "no") << " |\n";
    }
  }
  if (const Result* r = find(results, "listing", 1000000)) {
    double limit = 1.5 * (r->largestDataMb + r->largestPageMb) + 32;
    targets << "| listing 1000000: peak RSS <= 1.5x (data + page) + 32 MB = " << fixed(limit, 0)
            << " MB | " << fixed(r->rssMb, 0) << " MB | " << (r->rssMb <= limit ? "yes" : "no")
            << " |\n";
  }
  if (const Result* r = find(results, "pages", 100000)) {
    double limit = 64 + 2 * r->largestDataMb;
    targets << "| pages 100000: peak RSS <= 64 MB + 2x the largest data file = " << fixed(limit, 0)
            << " MB | " << fixed(r->rssMb, 0) << " MB | " << (r->rssMb <= limit ? "yes" : "no")
            << " |\n";
  }

  std::ostringstream doc;
  doc << "# Benchmark results\n\nMachine: " << machine() << ".\n\n"
      << "Each line: five builds from a fresh output folder, standard output to /dev/null, "
         "interleaved with "
         "five runs of the floor (`cp -r` of the finished output; for listing, `cat` of the data "
         "file and "
         "template plus `cp` of the page). Before every timed run, of either side, the earlier "
         "output is "
         "removed and `sync` waits for pending writeback. Spread is the slowest minus the fastest "
         "build.\n\n"
      << table.str() << "\n## Targets\n\n"
      << targets.str();
  std::ofstream(argv[3]) << doc.str();
  std::cout << doc.str();
  return 0;
}
