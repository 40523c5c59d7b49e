// The benchmark runner: builds each workload with pavimero five times, each
// time from a fresh output folder and interleaved with the floors (the copy
// of the same output that the machine cannot beat, on one thread and on all),
// on one thread and on all; then rebuilds it over its own output: unchanged,
// with one entry changed, and with every entry changed. Writes the tables.
// Then builds edition 2 against edition 1 on the same sites, and included
// headers and footers against pasted ones (--only editions: those alone),
// and the link check on and off (--only links, and --only linkcheck: the
// blog, many broken links, deep pages), and the tagged blog against Hugo
// (--only tagged).
// Usage: pavimero_bench PAVIMERO WORKDIR RESULTS.md [--quick | --only WORKLOAD]
//                       [--previous OLD_PAVIMERO]
//        (the parallel floor, pavimero_parallel_floor, is found beside this program)
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "benchSites.h"

namespace pavimero {

namespace fs = std::filesystem;

namespace {

// What one child process cost: wall is elapsed seconds on the steady clock, cpu is user plus
// system seconds, which can exceed wall when several threads run, and rssMb is the peak resident
// memory in units of 1024 kB.
struct Sample {
  double wall = 0;
  double cpu = 0;
  double rssMb = 0;
};

// Runs argv in dir as a child process, waits for it and returns its costs. The chdir happens in
// the child, so the runner's own folder stays put, but a relative program path holding a slash
// would then be looked up under dir; run() makes its paths absolute for that reason. A failed run
// ends the whole benchmark instead of entering a median.
Sample measure(const fs::path& dir, const std::vector<std::string>& argv,
               bool quietErrors = false) {
  // The clock starts before the fork, so every wall time includes starting the process. Builds and
  // floors pay this alike.
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // The child leaves through _exit, not exit, so that it neither flushes the stdio buffers it
    // copied from the parent nor runs the parent's exit handlers. The parent sees status 127 and
    // treats it as a failure.
    if (chdir(dir.c_str()) != 0) _exit(127);
    // Reads from standard input end at once, and standard output costs no terminal or disk time.
    // Standard error stays visible unless quietErrors is set, so a failing command can still say
    // why.
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    if (quietErrors) dup2(null, 2);
    std::vector<char*> args;
    // execvp wants an array of char pointers ended by a null pointer, and does not change the
    // strings, which makes the const_cast harmless. The pointers refer to strings in the child's
    // own copy of memory.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 both reaps the child and reports the resources of that child alone. getrusage with
  // RUSAGE_CHILDREN would instead add up the CPU time of every child so far and give the largest
  // memory peak among them.
  wait4(pid, &status, 0, &usage);
  Sample s;
  s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Each time comes as whole seconds and microseconds, which are summed apart and then joined:
  // user 1 s 500000 us and system 0 s 250000 us give 1 + 0.75 = 1.75 s.
  s.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // Linux reports ru_maxrss in kilobytes, so 204800 becomes 200 MB.
  s.rssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  // A child killed by a signal has no exit status, so WIFEXITED is tested before WEXITSTATUS is
  // read. Exiting here skips the callers' cleanup, which is why the cases remove leftover folders
  // before they start as well as after.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "bench: " << argv[0] << " failed in " << dir << "\n";
    std::exit(1);
  }
  return s;
}

// Sorts its own copy, so the caller's vector keeps its order, and takes the element at half the
// size: of the five values 5, 1, 4, 2, 3 that is index 2, the value 3. An even count gives the
// upper of the two middle values. The vector must not be empty; callers guard the measurements
// that may have been skipped.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One row of the rebuild table, with medians in seconds. floorWall is the time of copying over an
// existing tree and emptyFloorWall of copying into a new folder; where the first is not timed, it
// is given the value of the second. written is the count from the last run, not a median.
struct Rebuild {
  std::string what;
  double wall = 0, floorWall = 0, emptyFloorWall = 0;
  std::uint64_t written = 0;
};

// The figures of one workload at one N. Times are in seconds and, apart from spread, medians of
// five runs; sizes are in units of 1048576 bytes. cpu and rssMb come from the builds at the
// default -j.
struct Result {
  std::string workload;
  std::uint64_t n = 0;
  double wall = 0, spread = 0, floorWall = 0, cpu = 0, rssMb = 0;
  double oneThreadWall = 0, parallelFloorWall = 0;
  double previousOneThreadWall = 0;  // the previous build of pavimero at -j 1, when given
  std::vector<Rebuild> rebuilds;
  double outputMb = 0, largestDataMb = 0, largestPageMb = 0;
  std::uint64_t files = 0;
  // Below 1 means the default build beat a plain copy of its output: 0.3 s against a floor of 0.6
  // s gives 0.5.
  double ratio() const { return wall / floorWall; }
  // Dividing by N makes sizes comparable: 0.2 s for 10,000 entries is 20,000 ns each. n must not
  // be zero.
  double nsPerEntry() const { return wall * 1e9 / static_cast<double>(n); }
};

using Snapshot = std::map<std::string, std::pair<std::uint64_t, std::int64_t>>;

// The inode and modification time of every file under `dir`.
Snapshot snapshot(const fs::path& dir) {
  // The keys are full paths including dir, so two snapshots can be compared only if both were
  // taken of the same folder.
  Snapshot files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    // Folders are left out, and so is a file whose stat fails, for example because it vanished
    // during the walk.
    if (!e.is_regular_file() || ::stat(e.path().c_str(), &st) != 0) continue;
    // The inode reveals a file replaced by a new one, the time reveals one written in place.
    // Seconds and nanoseconds are joined into one 64-bit number, so that two writes within the
    // same second still differ.
    files[e.path().string()] = {st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return files;
}

// The files whose inode or modification time changed between two snapshots.
std::uint64_t written(const Snapshot& before, const Snapshot& after) {
  std::uint64_t n = 0;
  for (const auto& [path, id] : after) {
    auto it = before.find(path);
    // A path missing from the earlier snapshot counts as written. The condition adds 0 or 1. Since
    // the loop walks the later snapshot, a file that was removed in between adds nothing.
    n += it == before.end() || it->second != id;
  }
  return n;
}

// Changes one entry of the data file of `dir`: one byte of the first summary.
void changeOneEntry(const fs::path& dir, const std::string& workload, int run) {
  // The listing workload keeps its entries in another file than the workloads with posts.
  fs::path data = dir / "webInput" / (workload == "listing" ? "data.json" : "posts.json");
  std::ifstream in(data, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::size_t at = text.find("\"summary\": \"");
  // Without a summary in this exact spelling and spacing, the data file is left as it is.
  if (at == std::string::npos) return;
  // The searched text is 12 characters long, so at + 12 is the first byte after the opening quote
  // of the value. Run 0 writes A, run 1 writes B, up to E for run 4, so each run differs from the
  // one before while the file keeps its length.
  text[at + 12] = static_cast<char>('A' + run % 20);
  // The temporary stream is closed at the end of this statement, so the whole new file is written
  // before the caller starts its build.
  std::ofstream(data, std::ios::binary) << text;
}

double medianOf(std::vector<double> v);

// The rebuilds of a built site in `dir`: each of five runs interleaved with
// its floor, cp -rT of the finished tree onto the tree before.
std::vector<Rebuild> rebuilds(const std::string& pavimero, const fs::path& dir,
                              const std::string& workload, std::uint64_t n) {
  // Rows are added in the order they appear in the table. The order of the steps matters too: the
  // unchanged rebuilds need the first finished tree, and the later steps edit the input and
  // replace the output.
  std::vector<Rebuild> out;
  // Copies whatever webOutput holds at the time of the call, so it has to come after the build it
  // is compared with. The floor folder must be gone first: cp -r into an existing one would create
  // floor/webOutput inside it.
  auto cpEmpty = [&] {
    fs::remove_all(dir / "floor");
    ::sync();
    return measure(dir, {"cp", "-r", "webOutput", "floor"}).wall;
  };
  // Sets up a copy of the tree before, untimed, and then times copying the finished tree over it.
  // The -T makes floor itself the target; without it cp would put the finished folder inside
  // floor.
  auto cpOnto = [&](const fs::path& finished, const fs::path& before) {
    fs::remove_all(dir / "floor");
    measure(dir, {"cp", "-r", before.string(), "floor"});
    ::sync();
    return measure(dir, {"cp", "-rT", finished.string(), "floor"}).wall;
  };
  fs::remove_all(dir / "webOutput");
  // An untimed build whose sample is dropped. It leaves the finished output that the unchanged
  // rebuilds start from, and its copy in finished-a serves as the reference tree for the floors.
  measure(dir, {pavimero});
  fs::remove_all(dir / "finished-a");
  fs::copy(dir / "webOutput", dir / "finished-a", fs::copy_options::recursive);

  // Rebuilds over the finished tree, nothing changed, with `extra` arguments.
  auto unchanged = [&](const std::string& what, const std::vector<std::string>& extra) {
    Rebuild r;
    r.what = what;
    std::vector<double> walls, floors, empties;
    // With no extra arguments this is the bare program; otherwise for example the program followed
    // by build and --prune.
    std::vector<std::string> command{pavimero};
    command.insert(command.end(), extra.begin(), extra.end());
    for (int run = 0; run < 5; ++run) {
      // The snapshots are taken outside the timed span, since walking a large tree takes time of
      // its own.
      Snapshot before = snapshot(dir / "webOutput");
      ::sync();
      walls.push_back(measure(dir, command).wall);
      // Overwritten on each run, so the row shows the count of the fifth.
      r.written = written(before, snapshot(dir / "webOutput"));
      // Nothing changes between the trees here, so the same tree is copied over itself; cp still
      // writes each file again, which is the cost a rebuild can avoid.
      floors.push_back(cpOnto(dir / "finished-a", dir / "finished-a"));
      empties.push_back(cpEmpty());
    }
    r.wall = medianOf(walls);
    r.floorWall = medianOf(floors);
    r.emptyFloorWall = medianOf(empties);
    return r;
  };
  // Over the build log, interleaved with builds that trust none (--fresh),
  // on a machine others share.
  {
    // Two rows filled by one loop, so that a slow spell of the machine falls on both kinds of
    // build rather than on one.
    Rebuild withLog, without;
    withLog.what = "nothing changed, over the log";
    without.what = "nothing changed, build --fresh (no log)";
    std::vector<double> logWalls, freshWalls, empties;
    std::vector<std::string> fresh{pavimero, "build", "--fresh"};
    for (int run = 0; run < 5; ++run) {
      ::sync();
      freshWalls.push_back(measure(dir, fresh).wall);
      // Taken after the --fresh build and before the one over the log, so the count covers just
      // what the second build touches.
      Snapshot before = snapshot(dir / "webOutput");
      ::sync();
      logWalls.push_back(measure(dir, {pavimero}).wall);
      withLog.written = without.written = written(before, snapshot(dir / "webOutput"));
      empties.push_back(cpEmpty());
    }
    withLog.wall = medianOf(logWalls);
    without.wall = medianOf(freshWalls);
    withLog.emptyFloorWall = without.emptyFloorWall = medianOf(empties);
    // No copy onto an existing tree is timed in this loop. The time into an empty folder fills
    // both columns, and the two ratios of the row come out equal.
    withLog.floorWall = without.floorWall = withLog.emptyFloorWall;
    out.push_back(withLog);
    out.push_back(without);
  }
  out.push_back(unchanged("nothing changed", {}));
  // --prune records every file it keeps.
  out.push_back(unchanged("nothing changed, build --prune", {"build", "--prune"}));
  std::vector<double> walls, floors, empties;

  // These are the workloads for which one entry is edited; any other gets no such row, and a
  // target asking for it would find nothing.
  if (workload == "pages" || workload == "listing" || workload == "site") {
    Rebuild one;
    one.what = "one entry changed";
    walls.clear(), floors.clear(), empties.clear();
    for (int run = 0; run < 5; ++run) {
      // The input is edited before the snapshot, which covers webOutput alone, so the edit itself
      // is never counted as a written file.
      changeOneEntry(dir, workload, run);
      Snapshot before = snapshot(dir / "webOutput");
      ::sync();
      walls.push_back(measure(dir, {pavimero}).wall);
      one.written = written(before, snapshot(dir / "webOutput"));
      empties.push_back(cpEmpty());
    }
    one.wall = medianOf(walls);
    one.emptyFloorWall = medianOf(empties);
    one.floorWall = one.emptyFloorWall;
    out.push_back(one);
  }

  // Every entry changed: the site of another seed, built over this one.
  Rebuild every;
  every.what = "every entry changed";
  walls.clear(), floors.clear(), empties.clear();
  // The second site lies beside dir and not within it, and is built from seed 43 while dir comes
  // from seed 42. Its output becomes finished-b, the tree expected after every entry has changed.
  fs::path other = dir.string() + "-other";
  fs::remove_all(other);
  writeBenchSite(workload, n, 43, other);
  measure(other, {pavimero});
  fs::remove_all(dir / "finished-b");
  fs::copy(other / "webOutput", dir / "finished-b", fs::copy_options::recursive);
  fs::path inputA = dir / "input-a";
  fs::remove_all(inputA);
  // The input of seed 42 is written anew, because the step above may have edited the summaries in
  // dir. finished-a was built before those edits, so this input is the one that belongs to it.
  writeBenchSite(workload, n, 42, inputA);
  for (int run = 0; run < 5; ++run) {
    // Runs 0, 2 and 4 go from tree a to tree b, runs 1 and 3 from b back to a. Each run thus
    // starts from the output of the other seed and has real changes to write.
    bool toB = run % 2 == 0;
    fs::remove_all(dir / "webOutput");
    // The old output is put in place first, from the opposite side of the input copied below:
    // toward b the output is finished-a and the input is that of the other site.
    fs::copy(dir / (toB ? "finished-a" : "finished-b"), dir / "webOutput",
             fs::copy_options::recursive);
    fs::remove_all(dir / "webInput");
    fs::copy((toB ? other : inputA) / "webInput", dir / "webInput", fs::copy_options::recursive);
    Snapshot before = snapshot(dir / "webOutput");
    ::sync();
    walls.push_back(measure(dir, {pavimero}).wall);
    every.written = written(before, snapshot(dir / "webOutput"));
    // The floor makes the same move as the build: toward b, finished-b is copied over a copy of
    // finished-a.
    floors.push_back(cpOnto(dir / (toB ? "finished-b" : "finished-a"),
                            dir / (toB ? "finished-a" : "finished-b")));
    empties.push_back(cpEmpty());
  }
  every.wall = medianOf(walls);
  every.floorWall = medianOf(floors);
  every.emptyFloorWall = medianOf(empties);
  out.push_back(every);
  fs::remove_all(other);
  return out;
}

// Measures one workload at one size in a folder of its own: writes the site, times five
// interleaved rounds of builds and floors, sizes up the output, then hands the same folder to
// rebuilds() and removes it. An empty previous skips the runs of the older program.
Result runCase(const std::string& pavimero, const std::string& previous,
               const std::string& parallelFloor, const fs::path& work, const std::string& workload,
               std::uint64_t n, std::size_t cores) {
  fs::path dir = work / (workload + "-" + std::to_string(n));
  // A benchmark that stopped early leaves its folder behind, so it is cleared before the site is
  // written.
  fs::remove_all(dir);
  writeBenchSite(workload, n, 42, dir);
  Result r;
  r.workload = workload;
  r.n = n;
  // The largest JSON input feeds the memory limit of the listing target, which grows with the size
  // of data and page.
  for (const auto& e : fs::recursive_directory_iterator(dir / "webInput")) {
    if (e.is_regular_file() && e.path().extension() == ".json") {
      r.largestDataMb = std::max(r.largestDataMb, static_cast<double>(e.file_size()) / 1048576.0);
    }
  }
  std::vector<double> walls, oneThread, previousOneThread, floors, parallelFloors, cpus, rss;
  for (int run = 0; run < 5; ++run) {
    // Each timed run starts with no writeback of an earlier run pending, and
    // with no floor's copy left, so that no side pays for another's writes.
    fs::remove_all(dir / "webOutput");
    fs::remove_all(dir / "floor");
    ::sync();
    oneThread.push_back(measure(dir, {pavimero, "-j1"}).wall);
    if (!previous.empty()) {
      fs::remove_all(dir / "webOutput");
      ::sync();
      // Runs in the same folder as the current program, so the output is removed before it and
      // again after it; neither program finds the other's pages there.
      previousOneThread.push_back(measure(dir, {previous, "-j1"}).wall);
    }
    fs::remove_all(dir / "webOutput");
    ::sync();
    // The default build comes last of the builds in the round, because the floors below copy the
    // webOutput it leaves. CPU time and memory are taken from this run alone.
    Sample s = measure(dir, {pavimero});
    walls.push_back(s.wall);
    cpus.push_back(s.cpu);
    rss.push_back(s.rssMb);
    fs::remove_all(dir / "floor");
    ::sync();
    // A listing has one page, so its floor is reading the data and the template and copying that
    // page. For the other workloads it is a copy of the whole output. Both need the floor folder
    // to be absent: mkdir would fail, and cp would nest the tree one level deeper.
    Sample f = workload == "listing"
                   ? measure(dir, {"/bin/sh", "-c",
                                   "cat webInput/data.json webInput/card.html > /dev/null && "
                                   "mkdir floor && cp webOutput/index.html floor/index.html"})
                   : measure(dir, {"cp", "-r", "webOutput", "floor"});
    floors.push_back(f.wall);
    fs::remove_all(dir / "floor");
    ::sync();
    // The parallel floor times its own writing, the reading left out.
    std::string out = (dir / "parallel-floor.txt").string();
    // Goes through a shell because measure() sends standard output to /dev/null, while the
    // redirection here saves the printed seconds to a file. The sample of this run is dropped, as
    // it would include reading the tree. The floor folder must be gone: linking a file to a name
    // that exists fails, and the nonzero exit would end the benchmark.
    measure(dir, {"/bin/sh", "-c",
                  parallelFloor + " webOutput floor " + std::to_string(cores) + " > " + out});
    std::ifstream in(out);
    double seconds = 0;
    in >> seconds;
    parallelFloors.push_back(seconds);
  }
  // Walks the output left by the last default build. This has to happen before rebuilds(), which
  // replaces that output with the tree of another seed.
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
  r.oneThreadWall = median(oneThread);
  // Without a previous program the vector is empty and has no median, so the field stays 0.
  if (!previous.empty()) r.previousOneThreadWall = median(previousOneThread);
  r.parallelFloorWall = median(parallelFloors);
  r.cpu = median(cpus);
  r.rssMb = median(rss);
  // Must come after everything read from the folder above, since it edits the input and swaps the
  // output.
  r.rebuilds = rebuilds(pavimero, dir, workload, n);
  fs::remove_all(dir);
  return r;
}

double medianOf(std::vector<double> v) { return median(std::move(v)); }

// Formats with a set number of decimals: 0.12345 with 3 digits gives 0.123. snprintf cuts off what
// does not fit the buffer instead of writing past it.
std::string fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

// Takes the first model name line of /proc/cpuinfo, where the name starts two characters after the
// colon's position, past the colon and a space. Where no such line exists, the text stays "unknown
// CPU". The count is of processors online, which can be more than the cores in run(), as those
// follow the affinity of this process.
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

// Two sites built side by side at the default -j: five fresh builds of each,
// interleaved, then five rebuilds of each with nothing changed; medians.
struct SideBySide {
  // Callers pass the baseline as A and the variant as B, so B divided by A is the cost of the
  // variant: 1.05 means 5 percent slower.
  double freshA = 0, freshB = 0, unchangedA = 0, unchangedB = 0;
};

SideBySide sideBySide(const std::string& pavimero, const fs::path& a, const fs::path& b) {
  std::vector<double> freshA, freshB, unchangedA, unchangedB;
  for (int run = 0; run < 5; ++run) {
    // Each round visits both sites, so a drift in the machine's speed touches both medians. The
    // pair holds a pointer to the vector, which lets one loop body fill either list.
    for (const auto& [dir, walls] : {std::pair{a, &freshA}, {b, &freshB}}) {
      fs::remove_all(dir / "webOutput");
      ::sync();
      walls->push_back(measure(dir, {pavimero}).wall);
    }
  }
  // Nothing is removed here: the first rebuild of each site starts over the output of its fifth
  // fresh build.
  for (int run = 0; run < 5; ++run) {
    for (const auto& [dir, walls] : {std::pair{a, &unchangedA}, {b, &unchangedB}}) {
      ::sync();
      walls->push_back(measure(dir, {pavimero}).wall);
    }
  }
  return {medianOf(freshA), medianOf(freshB), medianOf(unchangedA), medianOf(unchangedB)};
}

// The link check on and off on one site, at -j `jobs` ("" for the default):
// five fresh builds of each, interleaved, then five rebuilds of each with
// nothing changed; and the warnings the check gives.
struct CheckCase {
  // One row of the link check table; an empty jobs is shown there as "default".
  std::string workload;
  std::uint64_t n = 0;
  std::string jobs;
  double offFresh = 0, onFresh = 0, offUnchanged = 0, onUnchanged = 0;
  std::size_t warnings = 0;
};

// Builds the same site twice, once with the check off, and compares the two as sideBySide() does,
// but with a chosen -j, with .pavimero removed before each fresh build, and with standard error
// silenced.
CheckCase checkCase(const std::string& pavimero, const fs::path& work, const std::string& workload,
                    std::uint64_t n, const std::string& jobs) {
  CheckCase c{workload, n, jobs};
  fs::path off = work / "check-off";
  fs::path on = work / "check-on";
  // Both folders get the same workload, size and seed, so the setting changed just below is what
  // separates them.
  for (const fs::path& dir : {off, on}) {
    fs::remove_all(dir);
    writeBenchSite(workload, n, 42, dir);
  }
  turnLinkCheckOff(off);
  std::vector<std::string> argv{pavimero};
  // An empty jobs leaves the bare program name, while "1" gives the arguments build -j 1.
  if (!jobs.empty()) argv.insert(argv.end(), {"build", "-j", jobs});
  // Slots 0 and 1 hold the fresh builds with the check off and on, slots 2 and 3 the unchanged
  // rebuilds in the same order.
  std::vector<double> walls[4];
  for (int run = 0; run < 5; ++run) {
    for (int k = 0; k < 2; ++k) {
      const fs::path& dir = k == 0 ? off : on;
      fs::remove_all(dir / "webOutput");
      // The program keeps the links of its pages in this folder. Left in place, it could let a
      // fresh build reuse links from an earlier run and make the check look cheaper.
      fs::remove_all(dir / ".pavimero");
      ::sync();
      // Standard error is discarded too: a site with thousands of broken links would otherwise
      // flood the terminal, and the time to print the warnings would be measured with them.
      walls[k].push_back(measure(dir, argv, true).wall);
    }
  }
  for (int run = 0; run < 5; ++run) {
    for (int k = 0; k < 2; ++k) {
      ::sync();
      walls[2 + k].push_back(measure(k == 0 ? off : on, argv, true).wall);
    }
  }
  c.offFresh = median(walls[0]);
  c.onFresh = median(walls[1]);
  c.offUnchanged = median(walls[2]);
  c.onUnchanged = median(walls[3]);
  // One more untimed run to count the warnings. The order of the redirections matters: standard
  // error is first pointed at the pipe, and then standard output at /dev/null. The other way
  // round, both would go to /dev/null and the count would be 0.
  std::string command = "cd '" + on.string() + "' && '" + pavimero + "' 2>&1 >/dev/null";
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char line[4096];
    // fgets returns at most 4095 characters at a time, so a longer line arrives in pieces. Its
    // later pieces are not counted unless one happens to begin with the same prefix.
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      if (std::string_view(line).rfind("warning: ", 0) == 0) ++c.warnings;
    }
    ::pclose(pipe);
  }
  fs::remove_all(off);
  fs::remove_all(on);
  return c;
}

// The blog: fresh builds against cp -r of the output and against Hugo, the
// unchanged rebuild against cp -r into an empty folder, and peak memory.
struct Blog {
  std::uint64_t n = 0;
  double fresh = 0, floor = 0, hugo = 0, unchanged = 0, emptyFloor = 0, rssMb = 0;
  // Stays 0 without a previous program, and the table and the targets test for a value above 0 to
  // tell whether it was measured.
  double previousFresh = 0;  // the previous build of pavimero, when given
  std::uint64_t written = 0;
  bool withHugo = false;
};

// Gives each program a folder of its own, so that a build finds no output or stored state of
// another there. The timings follow the pattern of the other cases: five interleaved fresh rounds,
// then five unchanged rebuilds with a copy after each.
Blog blogCase(const std::string& pavimero, const std::string& previous, const fs::path& work,
              std::uint64_t n, bool hugo) {
  Blog b;
  b.n = n;
  b.withHugo = hugo;
  fs::path dir = work / ("blog-" + std::to_string(n));
  fs::path previousDir = work / ("blog-previous-" + std::to_string(n));
  fs::path hugoDir = work / ("hugo-" + std::to_string(n));
  fs::remove_all(dir);
  fs::remove_all(previousDir);
  fs::remove_all(hugoDir);
  writeBenchSite("blog", n, 42, dir);
  if (!previous.empty()) writeBenchSite("blog", n, 42, previousDir);
  if (hugo) writeHugoSite(n, 42, hugoDir);
  std::vector<double> fresh, floors, hugos, unchanged, empties, previousFresh;
  for (int run = 0; run < 5; ++run) {
    fs::remove_all(dir / "webOutput");
    ::sync();
    Sample s = measure(dir, {pavimero});
    fresh.push_back(s.wall);
    // Memory is the highest peak over the five fresh and five unchanged builds, not a median, so
    // one heavy run is enough to miss the memory target.
    b.rssMb = std::max(b.rssMb, s.rssMb);
    if (!previous.empty()) {
      fs::remove_all(previousDir / "webOutput");
      ::sync();
      previousFresh.push_back(measure(previousDir, {previous}).wall);
    }
    fs::remove_all(dir / "floor");
    ::sync();
    floors.push_back(measure(dir, {"cp", "-r", "webOutput", "floor"}).wall);
    if (hugo) {
      // Both the output and the resources folder go, so that Hugo starts as fresh as the build it
      // is compared with.
      fs::remove_all(hugoDir / "public");
      fs::remove_all(hugoDir / "resources");
      ::sync();
      hugos.push_back(measure(hugoDir, {"hugo", "--quiet", "--destination", "public"}).wall);
    }
  }
  for (int run = 0; run < 5; ++run) {
    Snapshot before = snapshot(dir / "webOutput");
    ::sync();
    Sample s = measure(dir, {pavimero});
    unchanged.push_back(s.wall);
    b.rssMb = std::max(b.rssMb, s.rssMb);
    b.written = written(before, snapshot(dir / "webOutput"));
    fs::remove_all(dir / "floor");
    ::sync();
    empties.push_back(measure(dir, {"cp", "-r", "webOutput", "floor"}).wall);
  }
  b.fresh = medianOf(fresh);
  b.floor = medianOf(floors);
  // Skipped measurements leave empty vectors, which have no median; 0 stands in their place.
  b.hugo = hugo ? medianOf(hugos) : 0;
  b.previousFresh = previous.empty() ? 0 : medianOf(previousFresh);
  b.unchanged = medianOf(unchanged);
  b.emptyFloor = medianOf(empties);
  fs::remove_all(dir);
  fs::remove_all(previousDir);
  fs::remove_all(hugoDir);
  return b;
}

// The tagged blog: fresh and unchanged builds against Hugo building the
// same site with its taxonomy and pagination, and peak memory against the
// plain blog of the same posts.
struct Tagged {
  std::uint64_t n = 0;
  double fresh = 0, unchanged = 0, hugoFresh = 0, hugoUnchanged = 0, rssMb = 0, blogRssMb = 0;
  std::uint64_t files = 0;
  bool withHugo = false;
};

// Builds three sites from the same N and seed: the tagged blog, the plain blog and, where wanted,
// the one for Hugo. The plain blog is built for its memory peak alone, and its times are dropped.
Tagged taggedCase(const std::string& pavimero, const fs::path& work, std::uint64_t n, bool hugo) {
  Tagged t;
  t.n = n;
  t.withHugo = hugo;
  fs::path dir = work / ("tagged-" + std::to_string(n));
  fs::path blogDir = work / ("tagged-blog-" + std::to_string(n));
  fs::path hugoDir = work / ("tagged-hugo-" + std::to_string(n));
  for (const fs::path& d : {dir, blogDir, hugoDir}) fs::remove_all(d);
  writeBenchSite("tagged", n, 42, dir);
  writeBenchSite("blog", n, 42, blogDir);
  if (hugo) writeTaggedHugoSite(n, 42, hugoDir);
  std::vector<double> fresh, unchanged, hugoFresh, hugoUnchanged;
  for (int run = 0; run < 5; ++run) {
    fs::remove_all(dir / "webOutput");
    ::sync();
    Sample s = measure(dir, {pavimero});
    fresh.push_back(s.wall);
    t.rssMb = std::max(t.rssMb, s.rssMb);
    fs::remove_all(blogDir / "webOutput");
    ::sync();
    t.blogRssMb = std::max(t.blogRssMb, measure(blogDir, {pavimero}).rssMb);
    if (hugo) {
      fs::remove_all(hugoDir / "public");
      fs::remove_all(hugoDir / "resources");
      ::sync();
      hugoFresh.push_back(measure(hugoDir, {"hugo", "--quiet", "--destination", "public"}).wall);
    }
  }
  // Neither side's output is removed now, and Hugo keeps its resources folder, so both can profit
  // from what their last fresh build left.
  for (int run = 0; run < 5; ++run) {
    ::sync();
    Sample s = measure(dir, {pavimero});
    unchanged.push_back(s.wall);
    t.rssMb = std::max(t.rssMb, s.rssMb);
    if (hugo) {
      ::sync();
      hugoUnchanged.push_back(
          measure(hugoDir, {"hugo", "--quiet", "--destination", "public"}).wall);
    }
  }
  // A snapshot has one entry per regular file, so its size serves as the file count.
  t.files = snapshot(dir / "webOutput").size();
  t.fresh = median(fresh);
  t.unchanged = median(unchanged);
  t.hugoFresh = hugo ? median(hugoFresh) : 0;
  t.hugoUnchanged = hugo ? median(hugoUnchanged) : 0;
  for (const fs::path& d : {dir, blogDir, hugoDir}) fs::remove_all(d);
  return t;
}

// What `hugo version` says, its first two words ("hugo v0.111.3+extended").
std::string hugoVersion() {
  // The shell's own complaint about an unknown command goes to /dev/null. popen still succeeds
  // then, and the missing program shows up as an empty first line.
  FILE* pipe = ::popen("hugo version 2>/dev/null", "r");
  if (pipe == nullptr) return "(not found)";
  char line[256] = {};
  std::string text = std::fgets(line, sizeof line, pipe) ? line : "";
  ::pclose(pipe);
  std::size_t space = text.find(' ');
  // Looks for the second space. In "hugo v0.111.3+extended" followed by more words, the first
  // space is at 4 and the second at 22, so 22 characters are kept. With no space at all, end is
  // npos, and the min below cuts at the newline or, without one, keeps the whole text.
  std::size_t end = space == std::string::npos ? space : text.find(' ', space + 1);
  text = text.substr(0, std::min(end, text.find('\n')));
  return text.empty() ? "(not found)" : text;
}

// Returns null for a case that was not run, which is how targets are left out under --quick or
// --only. The pointer refers into results, so nothing may be added to the vector while it is in
// use.
const Result* find(const std::vector<Result>& results, const std::string& w, std::uint64_t n) {
  for (const Result& r : results) {
    if (r.workload == w && r.n == n) return &r;
  }
  return nullptr;
}

}  // namespace

// Runs the sections one after another, collecting rows in string streams and figures in vectors,
// then judges the figures against the targets and writes one document. Sections left out by
// --quick or --only leave their figures empty, and the targets built from them do not appear.
int run(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: pavimero_bench PAVIMERO WORKDIR RESULTS.md [--quick | --only WORKLOAD] "
                 "[--previous OLD]\n";
    return 2;
  }
  // Made absolute because each measured command changes its folder before it starts.
  std::string pavimero = fs::absolute(argv[1]).string();
  std::string parallelFloor =
      (fs::absolute(argv[0]).parent_path() / "pavimero_parallel_floor").string();
  std::size_t cores = std::thread::hardware_concurrency();
  {
    // The affinity mask counts the CPUs this process may use: on a machine with 8, restricted to
    // 4, cores becomes 4. If the call fails, the count of hardware threads stands.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  }
  fs::path work = fs::absolute(argv[2]);
  bool quick = false;
  std::string only, previous;
  // Options follow the three fixed arguments. An unknown one is passed over without a word, and so
  // is --only or --previous when nothing comes after it. The ++i steps past the value, so it is
  // not read as an option itself.
  for (int i = 4; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--quick") quick = true;
    if (arg == "--only" && i + 1 < argc) only = argv[++i];
    if (arg == "--previous" && i + 1 < argc) previous = fs::absolute(argv[++i]).string();
  }
  fs::create_directories(work);

  // There are 11 cases in all. --quick drops the three above 10,000 and keeps 8.
  std::vector<std::pair<std::string, std::uint64_t>> cases;
  for (std::uint64_t n : {1000, 10000, 100000, 1000000}) cases.emplace_back("listing", n);
  for (std::uint64_t n : {1000, 10000, 100000}) cases.emplace_back("pages", n);
  for (std::uint64_t n : {1000, 10000}) cases.emplace_back("assets", n);
  for (std::uint64_t n : {1000, 10000}) cases.emplace_back("site", n);

  std::vector<Result> results;
  std::ostringstream table;
  table << "| workload | N | default -j median s | spread s | -j 1 median s | cp -r median s | "
           "parallel floor s | default/cp -r | -j 1/cp -r | default/parallel floor | ns/entry or "
           "MB/s | CPU s | peak RSS MB | output MB | files "
           "|\n|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
  std::ostringstream rebuildTable;
  rebuildTable << "| workload | N | rebuild | median s | cp -rT onto the tree before s | ratio | "
                  "cp -r into an empty folder s | ratio | files written |\n"
                  "|---|---|---|---|---|---|---|---|---|\n";
  std::ostringstream previousTable;
  previousTable << "| workload | N | -j 1 median s | previous -j 1 median s | ratio |\n"
                   "|---|---|---|---|---|\n";
  for (const auto& [workload, n] : cases) {
    // A section name such as editions or blog matches no workload here, so with --only set to one
    // of those the whole loop is passed over.
    if ((quick && n > 10000) || (!only.empty() && workload != only)) continue;
    std::cerr << "bench: " << workload << " " << n << "\n";
    Result r = runCase(pavimero, previous, parallelFloor, work, workload, n, cores);
    results.push_back(r);
    // Assets are rated by volume and the rest by entry: 500 MB of output in 0.5 s is shown as 1000
    // MB/s.
    std::string rate = workload == "assets" ? fixed(r.outputMb / r.wall, 0) + " MB/s"
                                            : fixed(r.nsPerEntry(), 0) + " ns";
    // The fields must stay in the order of the column titles set above, as nothing ties the two
    // together but position.
    table << "| " << workload << " | " << n << " | " << fixed(r.wall, 3) << " | "
          << fixed(r.spread, 3) << " | " << fixed(r.oneThreadWall, 3) << " | "
          << fixed(r.floorWall, 3) << " | " << fixed(r.parallelFloorWall, 3) << " | "
          << fixed(r.ratio(), 2) << " | " << fixed(r.oneThreadWall / r.floorWall, 2) << " | "
          << fixed(r.wall / r.parallelFloorWall, 2) << " | " << rate << " | " << fixed(r.cpu, 3)
          << " | " << fixed(r.rssMb, 1) << " | " << fixed(r.outputMb, 1) << " | " << r.files
          << " |\n";
    if (!previous.empty()) {
      previousTable << "| " << workload << " | " << n << " | " << fixed(r.oneThreadWall, 3) << " | "
                    << fixed(r.previousOneThreadWall, 3) << " | "
                    << fixed(r.oneThreadWall / r.previousOneThreadWall, 2) << " |\n";
    }
    for (const Rebuild& b : r.rebuilds) {
      rebuildTable << "| " << workload << " | " << n << " | " << b.what << " | " << fixed(b.wall, 3)
                   << " | " << fixed(b.floorWall, 3) << " | " << fixed(b.wall / b.floorWall, 2)
                   << " | " << fixed(b.emptyFloorWall, 3) << " | "
                   << fixed(b.wall / b.emptyFloorWall, 2) << " | " << b.written << " |\n";
    }
  }

  // Edition 2 against edition 1 on the same sites, and included headers and
  // footers against the same text pasted into the template.
  std::ostringstream editionTable;
  editionTable << "| workload | N | edition 1 fresh s | edition 2 fresh s | ratio | edition 1 "
                  "unchanged s | edition 2 unchanged s | ratio |\n"
                  "|---|---|---|---|---|---|---|---|\n";
  std::ostringstream includeTable;
  includeTable << "| N | pasted fresh s | included fresh s | ratio | pasted unchanged s | "
                  "included unchanged s | ratio |\n|---|---|---|---|---|---|---|\n";
  // The ratios are kept apart from the printed rows, since the targets near the end need them as
  // numbers.
  std::vector<std::pair<std::string, double>> editionRatios;
  std::vector<std::pair<std::string, double>> includeRatios;
  std::vector<std::pair<std::string, std::uint64_t>> editionCases = {{"pages", 10000},
                                                                     {"pages", 100000},
                                                                     {"listing", 100000},
                                                                     {"listing", 1000000},
                                                                     {"site", 10000}};
  for (const auto& [workload, n] : editionCases) {
    if ((quick && n > 10000) || (!only.empty() && only != "editions")) continue;
    std::cerr << "bench: edition 2 against edition 1, " << workload << " " << n << "\n";
    fs::path one = work / ("edition1-" + workload + "-" + std::to_string(n));
    fs::path two = work / ("edition2-" + workload + "-" + std::to_string(n));
    for (const fs::path& dir : {one, two}) {
      fs::remove_all(dir);
      writeBenchSite(workload, n, 42, dir);
    }
    // Applied to one of two identical sites, before any build, so the configuration is what
    // differs between them.
    makeEditionTwo(two);
    SideBySide s = sideBySide(pavimero, one, two);
    editionTable << "| " << workload << " | " << n << " | " << fixed(s.freshA, 3) << " | "
                 << fixed(s.freshB, 3) << " | " << fixed(s.freshB / s.freshA, 2) << " | "
                 << fixed(s.unchangedA, 3) << " | " << fixed(s.unchangedB, 3) << " | "
                 << fixed(s.unchangedB / s.unchangedA, 2) << " |\n";
    std::string name = workload + " " + std::to_string(n);
    editionRatios.emplace_back(name + " fresh", s.freshB / s.freshA);
    editionRatios.emplace_back(name + " unchanged", s.unchangedB / s.unchangedA);
    fs::remove_all(one);
    fs::remove_all(two);
  }
  // This section has a fixed size of 10,000 and therefore also runs under --quick.
  if (only.empty() || only == "editions") {
    std::uint64_t n = 10000;
    std::cerr << "bench: included header and footer against pasted, " << n << "\n";
    fs::path pasted = work / "pasted";
    fs::path included = work / "includes";
    fs::remove_all(pasted);
    fs::remove_all(included);
    writeBenchSite("pasted", n, 42, pasted);
    writeBenchSite("includes", n, 42, included);
    SideBySide s = sideBySide(pavimero, pasted, included);
    includeTable << "| " << n << " | " << fixed(s.freshA, 3) << " | " << fixed(s.freshB, 3) << " | "
                 << fixed(s.freshB / s.freshA, 2) << " | " << fixed(s.unchangedA, 3) << " | "
                 << fixed(s.unchangedB, 3) << " | " << fixed(s.unchangedB / s.unchangedA, 2)
                 << " |\n";
    includeRatios.emplace_back("fresh", s.freshB / s.freshA);
    includeRatios.emplace_back("unchanged", s.unchangedB / s.unchangedA);
    fs::remove_all(pasted);
    fs::remove_all(included);
  }

  // The link check on and off, on the same site of linked pages.
  std::ostringstream linkTable;
  linkTable
      << "| N | off fresh s | on fresh s | ratio | off unchanged s | on unchanged s | ratio | "
         "off peak RSS MB | on peak RSS MB |\n|---|---|---|---|---|---|---|---|---|\n";
  std::vector<std::pair<std::string, double>> linkRatios;
  // Tells whether any row was measured, which decides if the document gets this section.
  // linkRatios cannot serve for that, because it stays empty when --quick leaves just the 10,000
  // row.
  bool linkRows = false;
  for (std::uint64_t n : {10000, 100000}) {
    if ((quick && n > 10000) || (!only.empty() && only != "links")) continue;
    std::cerr << "bench: link check off and on, " << n << "\n";
    fs::path off = work / "links-off";
    fs::path on = work / "links-on";
    for (const fs::path& dir : {off, on}) {
      fs::remove_all(dir);
      writeBenchSite("links", n, 42, dir);
    }
    turnLinkCheckOff(off);
    SideBySide s = sideBySide(pavimero, off, on);
    // sideBySide() returns times alone, so each site is built afresh once more to learn its peak
    // memory.
    double rss[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      const fs::path& dir = k == 0 ? off : on;
      fs::remove_all(dir / "webOutput");
      rss[k] = measure(dir, {pavimero}).rssMb;
    }
    linkTable << "| " << n << " | " << fixed(s.freshA, 3) << " | " << fixed(s.freshB, 3) << " | "
              << fixed(s.freshB / s.freshA, 2) << " | " << fixed(s.unchangedA, 3) << " | "
              << fixed(s.unchangedB, 3) << " | " << fixed(s.unchangedB / s.unchangedA, 2) << " | "
              << fixed(rss[0], 0) << " | " << fixed(rss[1], 0) << " |\n";
    linkRows = true;
    // The target lines name 100,000 links pages, so the smaller size appears in the table but is
    // not judged.
    if (n == 100000) {
      linkRatios.emplace_back("fresh", s.freshB / s.freshA);
      linkRatios.emplace_back("unchanged", s.unchangedB / s.unchangedA);
    }
    fs::remove_all(off);
    fs::remove_all(on);
  }

  // The link check on and off on the blog, on sites of many broken links,
  // and on a page nested deep (--only linkcheck).
  std::vector<CheckCase> checks;
  // An empty third field means the default -j. The broken site of 200 appears with one thread and
  // with the default, and the targets compare the cost of the check between the two.
  const std::tuple<const char*, std::uint64_t, const char*> checkCases[] = {
      {"blog", 10000, ""},       {"broken", 200, "1"},      {"broken", 200, ""},
      {"broken", 10000, ""},     {"brokenPost", 1000, ""},  {"brokenPost", 2000, ""},
      {"brokenPost", 4000, ""},  {"brokenPost", 8000, ""},  {"brokenPage", 10000, ""},
      {"brokenPage", 20000, ""}, {"brokenPage", 40000, ""}, {"brokenPage", 100000, ""},
      {"deep", 10000, ""},       {"deep", 20000, ""},       {"deep", 40000, ""},
  };
  for (const auto& [workload, n, jobs] : checkCases) {
    if ((quick && n > 10000) || (!only.empty() && only != "linkcheck")) continue;
    std::cerr << "bench: link check of " << workload << " " << n << "\n";
    checks.push_back(checkCase(pavimero, work, workload, n, jobs));
  }
  std::ostringstream checkTable;
  checkTable
      << "| site | N | -j | off fresh s | on fresh s | on - off s | ratio | off unchanged s | "
         "on unchanged s | ratio | warnings |\n"
         "|---|---|---|---|---|---|---|---|---|---|---|\n";
  for (const CheckCase& c : checks) {
    // Shows the difference as well as the ratio: with a build of a few milliseconds, a large ratio
    // may stand for very little time.
    checkTable << "| " << c.workload << " | " << c.n << " | "
               << (c.jobs.empty() ? std::string("default") : c.jobs) << " | "
               << fixed(c.offFresh, 3) << " | " << fixed(c.onFresh, 3) << " | "
               << fixed(c.onFresh - c.offFresh, 3) << " | " << fixed(c.onFresh / c.offFresh, 2)
               << " | " << fixed(c.offUnchanged, 3) << " | " << fixed(c.onUnchanged, 3) << " | "
               << fixed(c.onUnchanged / c.offUnchanged, 2) << " | " << c.warnings << " |\n";
  }

  std::vector<Blog> blogs;
  for (std::uint64_t n : {10000, 100000}) {
    if ((quick && n > 10000) || (!only.empty() && only != "blog")) continue;
    std::cerr << "bench: blog " << n << "\n";
    // Hugo is timed where it is installed.
    bool hugo = n == 10000 && hugoVersion() != "(not found)";
    blogs.push_back(blogCase(pavimero, previous, work, n, hugo));
  }
  std::ostringstream blogTable;
  blogTable << "| posts | fresh s | previous build fresh s | ratio | cp -r s | ratio | Hugo s | "
               "pavimero faster by | unchanged s | "
               "cp -r into an empty folder s | ratio | files written | peak RSS MB |\n"
               "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
  for (const Blog& b : blogs) {
    bool before = b.previousFresh > 0;
    // The columns against a copy divide our time by the other, so less is better. The Hugo column
    // divides Hugo's time by ours, so more is better. A dash marks what was not measured.
    blogTable << "| " << b.n << " | " << fixed(b.fresh, 3) << " | "
              << (before ? fixed(b.previousFresh, 3) : "-") << " | "
              << (before ? fixed(b.fresh / b.previousFresh, 2) : "-") << " | " << fixed(b.floor, 3)
              << " | " << fixed(b.fresh / b.floor, 2) << " | "
              << (b.withHugo ? fixed(b.hugo, 3) : "-") << " | "
              << (b.withHugo ? fixed(b.hugo / b.fresh, 1) + "x" : "-") << " | "
              << fixed(b.unchanged, 3) << " | " << fixed(b.emptyFloor, 3) << " | "
              << fixed(b.unchanged / b.emptyFloor, 2) << " | " << b.written << " | "
              << fixed(b.rssMb, 0) << " |\n";
  }

  std::vector<Tagged> taggedBlogs;
  if (only.empty() || only == "tagged") {
    std::cerr << "bench: tagged 10000\n";
    taggedBlogs.push_back(taggedCase(pavimero, work, 10000, hugoVersion() != "(not found)"));
  }
  std::ostringstream taggedTable;
  taggedTable << "| posts | files | fresh s | Hugo fresh s | faster by | unchanged s | "
                 "Hugo unchanged s | faster by | peak RSS MB | plain blog peak RSS MB | ratio |\n"
                 "|---|---|---|---|---|---|---|---|---|---|---|\n";
  for (const Tagged& t : taggedBlogs) {
    taggedTable << "| " << t.n << " | " << t.files << " | " << fixed(t.fresh, 3) << " | "
                << (t.withHugo ? fixed(t.hugoFresh, 3) : "-") << " | "
                << (t.withHugo ? fixed(t.hugoFresh / t.fresh, 1) + "x" : "-") << " | "
                << fixed(t.unchanged, 3) << " | " << (t.withHugo ? fixed(t.hugoUnchanged, 3) : "-")
                << " | " << (t.withHugo ? fixed(t.hugoUnchanged / t.unchanged, 1) + "x" : "-")
                << " | " << fixed(t.rssMb, 0) << " | " << fixed(t.blogRssMb, 0) << " | "
                << fixed(t.rssMb / t.blogRssMb, 2) << " |\n";
  }

  // Each line compares the unrounded figure with its limit, though the shown figure is rounded: a
  // ratio of 1.504 prints as 1.50x and still misses a limit of 1.5.
  std::ostringstream targets;
  targets << "| target | measured | met |\n|---|---|---|\n";
  for (const Tagged& t : taggedBlogs) {
    std::string name = "tagged " + std::to_string(t.n);
    if (t.withHugo) {
      for (const auto& [what, ours, theirs] :
           {std::tuple{"fresh", t.fresh, t.hugoFresh},
            std::tuple{"unchanged", t.unchanged, t.hugoUnchanged}}) {
        // Hugo's 2.0 s against 0.25 s here gives 8, which meets a target of 5.
        double faster = theirs / ours;
        targets << "| " << name << " " << what << ": >= 5x faster than Hugo | " << fixed(faster, 1)
                << "x | " << (faster >= 5 ? "yes" : "no") << " |\n";
      }
    }
    double grown = t.rssMb / t.blogRssMb;
    targets << "| " << name << ": peak RSS <= 1.5x the plain blog's | " << fixed(grown, 2) << "x | "
            << (grown <= 1.5 ? "yes" : "no") << " |\n";
  }
  for (const Blog& b : blogs) {
    std::string name = "blog " + std::to_string(b.n);
    double ratio = b.fresh / b.floor;
    targets << "| " << name << " fresh: <= 1.5x cp -r | " << fixed(ratio, 2) << "x | "
            << (ratio <= 1.5 ? "yes" : "no") << " |\n";
    if (b.previousFresh > 0) {
      double grown = b.fresh / b.previousFresh;
      targets << "| " << name << " fresh: <= 1.3x the previous build's | " << fixed(grown, 2)
              << "x | " << (grown <= 1.3 ? "yes" : "no") << " |\n";
    }
    if (b.withHugo) {
      double faster = b.hugo / b.fresh;
      targets << "| " << name << " fresh: >= 5x faster than Hugo | " << fixed(faster, 1) << "x | "
              << (faster >= 5 ? "yes" : "no") << " |\n";
    }
    // The limits on memory and on unchanged rebuilds are judged from 100,000 posts up; the smaller
    // blog has no such lines.
    if (b.n >= 100000) {
      // Both conditions must hold: 0.2 s against a copy of 2.0 s is 0.10 and within the limit, but
      // a single file written would still turn the answer to no.
      double rebuilt = b.unchanged / b.emptyFloor;
      targets << "| " << name << ": peak RSS <= 256 MB | " << fixed(b.rssMb, 0) << " MB | "
              << (b.rssMb <= 256 ? "yes" : "no") << " |\n"
              << "| " << name << " nothing changed: <= 0.15x cp -r into an empty folder, 0 "
              << "written | " << fixed(rebuilt, 2) << "x, " << b.written << " written | "
              << (rebuilt <= 0.15 && b.written == 0 ? "yes" : "no") << " |\n";
    }
  }
  for (const auto& [what, ratio] : editionRatios) {
    // Within noise: the spread of five runs of one build is some percent.
    targets << "| " << what << ": edition 2 within 1.10x of edition 1 | " << fixed(ratio, 2)
            << "x | " << (ratio <= 1.10 ? "yes" : "no") << " |\n";
  }
  for (const auto& [what, ratio] : includeRatios) {
    targets << "| 10,000 pages with an included header and footer, " << what
            << ": <= 1.3x pasted | " << fixed(ratio, 2) << "x | " << (ratio <= 1.3 ? "yes" : "no")
            << " |\n";
  }
  for (const CheckCase& c : checks) {
    if ((c.workload == "brokenPost" && c.n == 8000) ||
        (c.workload == "brokenPage" && c.n == 100000)) {
      // The fixed half second leaves room where the build without the check is very short: 0.1 s
      // with it off allows 3 x 0.1 + 0.5 = 0.8 s with it on.
      double limit = 3 * c.offFresh + 0.5;
      targets << "| " << c.workload << " " << c.n
              << " fresh: the check on within 3x off + 0.5 s = " << fixed(limit, 2) << " s | "
              << fixed(c.onFresh, 2) << " s | " << (c.onFresh <= limit ? "yes" : "no") << " |\n";
    }
  }
  {
    const CheckCase* one = nullptr;
    const CheckCase* all = nullptr;
    for (const CheckCase& c : checks) {
      // The conditional yields one of the two pointers itself, so the assignment lands in all for
      // the row at the default -j and in one for the row at -j 1.
      if (c.workload == "broken" && c.n == 200) (c.jobs.empty() ? all : one) = &c;
    }
    if (one != nullptr && all != nullptr) {
      // The cost of the check is the time with it on minus the time with it off. If that is 0.5 -
      // 0.1 = 0.4 s on one thread, the default -j may spend at most 0.2 s on it.
      double cost1 = one->onFresh - one->offFresh;
      double costAll = all->onFresh - all->offFresh;
      targets << "| broken 200: the check at the default -j costs at most half what it costs at "
                 "-j 1 | "
              << fixed(costAll, 3) << " s against " << fixed(cost1, 3) << " s | "
              << (costAll <= cost1 / 2 ? "yes" : "no") << " |\n";
    }
  }
  for (const auto& [what, ratio] : linkRatios) {
    // The ratio is turned into extra cost for display: 1.08 is shown as 8%.
    targets << "| links 100000 " << what << ": the link check costs <= 10% | "
            << fixed((ratio - 1) * 100, 0) << "% | " << (ratio <= 1.10 ? "yes" : "no") << " |\n";
  }
  auto ratioTarget = [&](const std::string& w, std::uint64_t n, double limit) {
    if (const Result* r = find(results, w, n)) {
      targets << "| " << w << " " << n << ": median <= " << fixed(limit, 2) << "x the floor | "
              << fixed(r->ratio(), 2) << "x | " << (r->ratio() <= limit ? "yes" : "no") << " |\n";
    }
  };
  // A limit below 1 asks the build to beat the copy: 0.5 means at most half the time of cp -r.
  ratioTarget("pages", 100000, 0.5);
  ratioTarget("assets", 10000, 0.6);
  ratioTarget("listing", 1000000, 2.0);
  ratioTarget("site", 10000, 0.6);
  if (const Result* r = find(results, "pages", 100000)) {
    double ratio = r->wall / r->parallelFloorWall;
    targets << "| pages 100000: median <= 1.3x the parallel floor | " << fixed(ratio, 2) << "x | "
            << (ratio <= 1.3 ? "yes" : "no") << " |\n";
  }
  // Judges one kind of rebuild of one case. what must match the text set in rebuilds() letter for
  // letter; any other spelling yields no line and no error. againstEmpty picks which floor to
  // divide by, and a negative files means that the number of written files is not judged.
  auto rebuildTarget = [&](const std::string& w, std::uint64_t n, const std::string& what,
                           double limit, bool againstEmpty, long files) {
    const Result* r = find(results, w, n);
    if (r == nullptr) return;
    for (const Rebuild& b : r->rebuilds) {
      if (b.what != what) continue;
      double ratio = b.wall / (againstEmpty ? b.emptyFloorWall : b.floorWall);
      bool met = ratio <= limit && (files < 0 || b.written == static_cast<std::uint64_t>(files));
      targets << "| " << w << " " << n << " rebuilt, " << what << ": <= " << fixed(limit, 1) << "x "
              << (againstEmpty ? "cp -r into an empty folder" : "cp -rT onto the tree")
              << (files >= 0 ? ", " + std::to_string(files) + " files written" : "") << " | "
              << fixed(ratio, 2) << "x, " << b.written << " written | " << (met ? "yes" : "no")
              << " |\n";
    }
  };
  rebuildTarget("pages", 100000, "nothing changed", 0.1, true, 0);
  // Asks for exactly one written file: rewriting two pages after a change to one entry misses the
  // target, however fast the build was.
  rebuildTarget("pages", 100000, "one entry changed", 0.1, true, 1);
  // This is the one rebuild judged against the copy onto the existing tree, which has the same old
  // files to replace. The -1 leaves the file count open.
  rebuildTarget("pages", 100000, "every entry changed", 1.2, false, -1);
  rebuildTarget("assets", 10000, "nothing changed", 0.2, true, 0);
  // Checks that time grows in step with size. 10,000 entries in 0.05 s are 5000 ns each and
  // 100,000 in 0.6 s are 6000 ns each, a growth of 1.2. Both sizes must have been run, so --quick
  // leaves this out.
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
    // The allowance follows the measured sizes: 100 MB of data and a page of 60 MB give 1.5 x 160
    // + 64 = 304 MB.
    double limit = 1.5 * (r->largestDataMb + r->largestPageMb) + 64;
    targets << "| listing 1000000: peak RSS <= 1.5x (data + page) + 64 MB = " << fixed(limit, 0)
            << " MB | " << fixed(r->rssMb, 0) << " MB | " << (r->rssMb <= limit ? "yes" : "no")
            << " |\n";
  }
  if (const Result* r = find(results, "pages", 100000)) {
    targets << "| pages 100000: peak RSS <= 128 MB | " << fixed(r->rssMb, 0) << " MB | "
            << (r->rssMb <= 128 ? "yes" : "no") << " |\n";
  }

  std::ostringstream doc;
  // The prose below describes the number of runs, the order and the cleaning done by the cases
  // above. None of it is derived from the code, so a change to how something is measured has to be
  // made here too.
  doc << "# Benchmark results\n\nMachine: " << machine() << "; the default -j is " << cores
      << " threads (the cores available to the process).\n\n"
      << "Each line: five builds from a fresh output folder, standard output to /dev/null, "
         "interleaved with "
         "five runs of the floor (`cp -r` of the finished output; for listing, `cat` of the data "
         "file and "
         "template plus `cp` of the page). Before every timed run, of either side, the earlier "
         "output is "
         "removed and `sync` waits for pending writeback. Spread is the slowest minus the fastest "
         "build. The parallel floor writes the finished output, held in memory, with as many "
         "threads as the default -j, each file an unnamed file linked into place, and times "
         "only the writing.\n\n"
      << table.str() << "\n## Rebuilds over an existing output\n\n"
      << "Default -j. Each of five runs is interleaved with its floors: `cp -rT` of the "
         "finished tree onto the tree before it, and `cp -r` into an empty folder. Files "
         "written counts the files whose inode or modification time changed.\n\n"
      << rebuildTable.str();
  if (!previous.empty()) {
    doc << "\n## -j 1 against the previous build\n\n"
        << "Each of the five -j 1 runs above is followed by a run of `" << previous
        << " -j1` from a fresh output folder.\n\n"
        << previousTable.str();
  }
  // Unlike the sections behind a condition, this one and the next are written even when their
  // tables hold no rows.
  doc << "\n## Edition 2 against edition 1\n\n"
      << "The same sites, with \"edition\": 2 and \"checkLinks\": false added to the "
         "configuration (the link check has a table of its own), side by side at the "
         "default -j: five fresh builds of each, interleaved (output removed, `sync` before "
         "each), then five rebuilds of each with nothing changed. Edition 1 also writes two "
         "lines per repeated page to standard output (to /dev/null).\n\n"
      << editionTable.str() << "\n## Included header and footer against pasted text\n\n"
      << "Edition 2, 10,000 repeated pages of about 4 KB: a template that includes a header "
         "(1.5 KB) and a footer (0.5 KB) with two tags, against the same template with their "
         "text pasted in; measured as above.\n\n"
      << includeTable.str();
  if (linkRows) {
    doc << "\n## The link check on and off\n\n"
        << "Edition 2, N repeated pages of about 4 KB, each with 20 internal links (8 to the "
           "site's pages and files, 2 of them to fragments, 2 to the posts before and after it, "
           "8 to related posts), all of which lead somewhere; the same site with "
           "\"checkLinks\": false against it as it is, measured as above. Every page made anew "
           "is read whole by the reader of HTML; an unchanged one takes its links from "
           "`.pavimero/links`. Peak RSS: one more fresh build of each.\n\n"
        << linkTable.str();
  }
  if (!checks.empty()) {
    doc << "\n## The link check on and off: the blog, many broken links, deep pages\n\n"
        << "Each site with \"checkLinks\": false against it as it is, side by side: five fresh "
           "builds of each (output and `.pavimero/` removed, `sync` before each), interleaved, "
           "then five rebuilds of each with nothing changed; standard output and error to "
           "/dev/null. blog: the posts of the blog below; broken: the same posts, each with 12 "
           "links to pages that are not there (and 12 that are); brokenPost: one post of N "
           "broken links; brokenPage: one page of N entries through a template, each a link "
           "to a page that is not there (past a megabyte, so read back from its file); deep: "
           "one page of N nested <div>s.\n\n"
        << checkTable.str();
  }
  if (!blogs.empty()) {
    doc << "\n## Blog: Markdown posts, against cp -r and Hugo\n\n"
        << "Edition 2: N posts of about 7 KB of Markdown (headings, two of them h3 with code and "
           "punctuation, lists, links, code, three blocks of it highlighted (14 lines of C++, 11 "
           "of Python, 5 of sh), a table, emphasis, a footnote) with YAML front matter, one page "
           "each through a template that includes a header and a footer and shows the post's "
           "{{toc}}, and a home page of the newest 10 with their {{summary}} (`sort=\"-date\" "
           "limit=\"10\"`). Default -j; five fresh builds, each interleaved with a fresh build "
           "of the same posts by the previous build of pavimero (--previous), with `cp -r` of the "
           "output and, at 10,000 and where it is installed, with Hugo "
        << hugoVersion()
        << " building the same posts as `content/posts/*.md` with layouts of the same pages, "
           "their contents and summaries, and its own highlighting of fenced code, as classes "
           "(`hugo --quiet --destination public`, its output and `resources/` removed first); "
           "then five rebuilds with nothing changed.\n\n"
        << blogTable.str();
  }
  if (!taggedBlogs.empty()) {
    doc << "\n## Tagged blog: tag pages and pagination, against Hugo\n\n"
        << "Edition 2: the blog's N posts with 3 of 50 tags each; a page per post that links "
           "its tags, a page per tag and an archive of the posts, both 20 posts to a page "
           "(`groupBy`, `pageSize`, `firstOutput`), an index of the tags with their counts, "
           "and the home page of the newest 10. Default -j; five fresh builds, each interleaved "
           "with a fresh build of the plain blog of the same posts (for its peak RSS) and, "
           "where it is installed, with Hugo "
        << hugoVersion()
        << " building the same posts with its tags taxonomy, `paginate = 20` and layouts of "
           "the same pages (its output and `resources/` removed first); then five rebuilds of "
           "each with nothing changed.\n\n"
        << taggedTable.str();
  }
  doc << "\n## Targets\n\n" << targets.str();
  // The results file is opened at the very end, so a run that stops early leaves an earlier one
  // untouched. A relative path is resolved from the folder the benchmark was started in, since the
  // children alone change theirs.
  std::ofstream(argv[3]) << doc.str();
  std::cout << doc.str();
  // Missed targets are reported in the document and do not change the exit status.
  return 0;
}

}  // namespace pavimero

int main(int argc, char** argv) { return pavimero::run(argc, argv); }
