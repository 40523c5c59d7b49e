#include "buildRecord.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "hashing.h"
#include "onThreads.h"
#include "paths.h"

namespace pavimero {

namespace {

// The output that holds the build itself: its inputs, values and what it
// gave. No file of the output folder has an empty path.
constexpr std::string_view buildKey = "";

void putValue(std::string& all, std::uint64_t v) {
  all += std::to_string(v);
  all += '\0';
}

std::string encodedGiven(const BuildGiven& given) {
  std::string out;
  putLogNumber(out, given.namesBuildTime ? 1 : 0);
  putLogNumber(out, given.written.size());
  for (const auto& [fd, bytes] : given.written) {
    putLogNumber(out, static_cast<std::uint64_t>(fd));
    putLogText(out, bytes);
  }
  putLogNumber(out, given.warnings);
  putLogNumber(out, given.tallies.size());
  for (const Tally& t : given.tallies) {
    putLogNumber(out, static_cast<std::uint64_t>(t.kind));
    putLogText(out, t.name);
    putLogNumber(out, t.written);
    putLogNumber(out, t.kept);
    putLogNumber(out, t.dropped);
    putLogNumber(out, t.copied);
  }
  putLogNumber(out, given.draftsLeftOut);
  putLogNumber(out, given.draftPages.size());
  for (const std::string& page : given.draftPages) putLogText(out, page);
  return out;
}

bool decodedGiven(std::string_view bytes, BuildGiven& given) {
  LogReader r{bytes};
  given.namesBuildTime = r.number() != 0;
  given.written.resize(r.count(16));
  for (auto& [fd, text] : given.written) {
    fd = static_cast<int>(r.number());
    text = r.text();
  }
  given.warnings = r.number();
  given.tallies.resize(r.count(48));
  for (Tally& t : given.tallies) {
    std::uint64_t kind = r.number();
    if (kind > static_cast<std::uint64_t>(Tally::Kind::raw)) return false;
    t.kind = static_cast<Tally::Kind>(kind);
    t.name = r.text();
    t.written = r.number();
    t.kept = r.number();
    t.dropped = r.number();
    t.copied = r.number();
  }
  given.draftsLeftOut = r.number();
  given.draftPages.resize(r.count(8));
  for (std::string& page : given.draftPages) page = r.text();
  return r.ok && r.rest.empty();
}

// Splits `n` things into pieces for `threads` threads, at least `least` each.
std::size_t piecesFor(std::size_t n, std::size_t threads, std::size_t least) {
  return std::max<std::size_t>(1, std::min(threads, n / least));
}

// Every folder and file beneath `root`, its folders as listings and its
// files as inputs or outputs; false where anything else is there (a link
// may lead anywhere).
struct Walk {
  std::int64_t before;  // fileClockNow before what is walked was last read or written
  std::size_t threads;
  std::vector<LoggedInput> folders = {};
  std::vector<LoggedInput> files = {};
  std::vector<LoggedOutput> outputs = {};
};

bool walk(const std::string& folder, Walk& w, bool outputs) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::vector<FolderEntry> entries;
  if (!listFolder(folder, entries).empty()) return false;
  // A folder of many files is looked at on the build's threads.
  std::vector<struct stat> stats(entries.size());
  std::vector<char> found(entries.size(), 0);
  std::size_t pieces = piecesFor(entries.size(), w.threads, 1024);
  onThreads(pieces, [&](std::size_t k) {
    std::size_t n = entries.size();
    for (std::size_t i = n * k / pieces; i < n * (k + 1) / pieces; ++i) {
      found[i] = ::lstat(joinPath(folder, entries[i].name).c_str(), &stats[i]) == 0 ? 1 : 0;
    }
  });
  LoggedInput listing{
      .kind = LoggedInput::Kind::listing, .path = folder, .identity = identityOf(st)};
  listing.settled = settled(listing.identity, w.before);
  // A folder read by the build while it changed tells nothing; one of the
  // output, which the build no longer writes, is listed as it is now.
  if (listing.settled || outputs) listing.hash = listingHash(folder);
  w.folders.push_back(std::move(listing));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string path = joinPath(folder, entries[i].name);
    if (found[i] == 0) return false;
    st = stats[i];
    if (S_ISDIR(st.st_mode)) {
      if (!walk(path, w, outputs)) return false;
      continue;
    }
    if (!S_ISREG(st.st_mode)) return false;
    FileIdentity identity = identityOf(st);
    if (outputs) {
      w.outputs.push_back({.target = path, .madeSize = identity.size, .output = identity});
      continue;
    }
    // An input not settled when the build began may have changed while it
    // read it: logged unread, it is never taken as unchanged.
    w.files.push_back({.path = path, .identity = identity, .settled = settled(identity, w.before)});
  }
  return true;
}

bool inside(std::string_view path, std::string_view folder) {
  std::string p = normalizedPath(path);
  std::string f = normalizedPath(folder);
  return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

}  // namespace

std::uint64_t valuesHash(const BuildValues& values, bool namesBuildTime) {
  std::string all(values.version);
  all += '\0';
  // The program itself: another build of one version is another program.
  FileIdentity program = identityAt("/proc/self/exe");
  for (std::uint64_t v : {program.device, program.inode, program.size,
                          static_cast<std::uint64_t>(program.modified)}) {
    putValue(all, v);
  }
  for (std::string_view text : {values.input, values.output, values.config}) {
    all += text;
    all += '\0';
  }
  const Diagnostics::Options& r = values.report;
  for (bool b : {values.drafts, r.colored, r.quiet, r.strict, r.verbose, r.outputTerminal,
                 r.errorTerminal}) {
    all += b ? '1' : '0';
  }
  putValue(all, static_cast<std::uint64_t>(r.messages));
  putValue(all, values.newFileMode);
  if (namesBuildTime) putValue(all, static_cast<std::uint64_t>(values.buildTime) + 1);
  return stableHash(all);
}

bool recordHolds(const BuildLog& log, const BuildValues& values, std::int64_t startedAt,
                 std::size_t threads, BuildGiven& given) {
  LoggedOutput build;
  if (!log.find(buildKey, build) || !decodedGiven(build.given, given) ||
      build.values != valuesHash(values, given.namesBuildTime)) {
    return false;
  }
  std::vector<std::string_view> targets = log.targets();
  InputsNow now(startedAt);
  std::atomic<bool> holds = true;
  std::size_t inputPieces = piecesFor(build.inputs.size(), threads, 512);
  std::size_t outputPieces = piecesFor(targets.size(), threads, 512);
  onThreads(inputPieces + outputPieces, [&](std::size_t k) {
    if (k < inputPieces) {
      std::size_t n = build.inputs.size();
      for (std::size_t i = n * k / inputPieces; i < n * (k + 1) / inputPieces && holds; ++i) {
        if (!now.unchanged(build.inputs[i])) holds = false;
      }
      return;
    }
    k -= inputPieces;
    std::size_t n = targets.size();
    LoggedOutput output;
    for (std::size_t i = n * k / outputPieces; i < n * (k + 1) / outputPieces && holds; ++i) {
      if (targets[i] == buildKey) continue;
      if (!log.find(targets[i], output) || !outputInPlace(output)) holds = false;
    }
  });
  return holds;
}

std::vector<Tally> allKept(std::vector<Tally> tallies) {
  for (Tally& t : tallies) {
    t.kept += t.written;
    t.written = 0;
    t.copied = 0;
  }
  return tallies;
}

void recordBuild(const std::string& path, const BuildToRecord& build, std::size_t threads,
                 const WriteOptions& how) {
  auto none = [&] { (void)::unlink(path.c_str()); };
  const BuildValues& v = build.values;
  bool recordable = build.configText.find("..") == std::string_view::npos &&
                    inside(v.config, v.input) && !v.report.verbose && !v.report.outputTerminal &&
                    !v.report.errorTerminal;
  for (const std::string& read : build.inputsRead) recordable = recordable && inside(read, v.input);
  for (const Tally& t : build.given.tallies) recordable = recordable && t.dropped == 0;
  if (!recordable) return none();
  Walk inputs{.before = build.startedAt, .threads = threads};
  Walk outputs{.before = fileClockNow(), .threads = threads};
  if (!walk(std::string(v.input), inputs, false) || !walk(std::string(v.output), outputs, true)) {
    return none();
  }
  // Outputs written too lately for their identity to tell are told by
  // their bytes, read now: the last few the build wrote.
  std::atomic<bool> readable = true;
  std::size_t pieces = piecesFor(outputs.outputs.size(), threads, 512);
  onThreads(pieces, [&](std::size_t k) {
    std::size_t n = outputs.outputs.size();
    for (std::size_t i = n * k / pieces; i < n * (k + 1) / pieces; ++i) {
      LoggedOutput& o = outputs.outputs[i];
      o.outputSettled = settled(o.output, outputs.before);
      if (o.outputSettled) continue;
      std::string bytes;
      FileIdentity read;
      if (!readFile(o.target, bytes, &read).empty() || read != o.output) readable = false;
      o.madeHash = stableHash(bytes);
    }
  });
  if (!readable) return none();
  LoggedOutput record{.target = std::string(buildKey),
                      .values = valuesHash(v, build.given.namesBuildTime),
                      .given = encodedGiven(build.given)};
  record.inputs = std::move(inputs.folders);
  for (LoggedInput& file : inputs.files) record.inputs.push_back(std::move(file));
  for (LoggedInput& folder : outputs.folders) record.inputs.push_back(std::move(folder));
  // The configuration and the list of drafts' pages, wherever they are; a
  // list that is not there is logged as none.
  FileIdentity config = identityAt(v.config);
  record.inputs.push_back({.path = std::string(v.config),
                           .identity = config,
                           .settled = settled(config, build.startedAt)});
  // The list this build just wrote is told by its bytes.
  std::string drafts;
  FileIdentity draftsRead;
  if (readFile(build.keptDrafts, drafts, &draftsRead).empty()) {
    record.inputs.push_back(
        {.path = build.keptDrafts, .identity = draftsRead, .hash = stableHash(drafts) | 1});
  } else {
    record.inputs.push_back({.path = build.keptDrafts});
  }
  std::vector<LoggedOutput> all;
  all.reserve(outputs.outputs.size() + 1);
  all.push_back(std::move(record));
  for (LoggedOutput& o : outputs.outputs) all.push_back(std::move(o));
  if (!writeBuildLog(path, v.version, all, how).empty()) none();
}

}  // namespace pavimero
