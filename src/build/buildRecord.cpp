#include "buildRecord.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/unordered/unordered_flat_map.hpp>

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
bool inside(std::string_view path, std::string_view folder) {
  std::string p = normalizedPath(path);
  std::string f = normalizedPath(folder);
  return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

template <typename T>
void append(std::vector<T>& into, std::vector<T>& from) {
  into.insert(into.end(), std::make_move_iterator(from.begin()),
              std::make_move_iterator(from.end()));
}

struct EarlierOutput;

struct Walk {
  std::int64_t before;  // fileClockNow before what is walked was last read or written
  std::size_t threads;
  // Files of the output whose identity is known (pages kept as they were),
  // by their paths as the walk joins them: not looked at again.
  const boost::unordered_flat_map<std::string_view, FileIdentity>* known = nullptr;
  const EarlierOutput* earlier = nullptr;  // see walkedBefore
  std::vector<LoggedInput> folders = {};
  std::vector<LoggedInput> files = {};
  std::vector<LoggedOutput> outputs = {};
};

// The output folder as the earlier build's log has it: its folders'
// listings, the files of each, and the folders that hold folders.
struct EarlierOutput {
  const BuildLog* log = nullptr;
  boost::unordered_flat_map<std::string_view, const LoggedInput*> listings = {};
  boost::unordered_flat_map<std::string_view, std::vector<std::string_view>> files = {};
  boost::unordered_flat_map<std::string_view, char> holdFolders = {};
};

std::string_view parentOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

EarlierOutput earlierOutput(const PageTrust& trust, std::string_view output) {
  EarlierOutput e{.log = trust.log};
  for (const LoggedInput& input : trust.record->inputs) {
    if (input.kind != LoggedInput::Kind::listing) continue;
    if (input.path != output && !inside(input.path, output)) continue;
    e.listings.emplace(input.path, &input);
    if (input.path != output) e.holdFolders.emplace(parentOf(input.path), 1);
  }
  for (std::string_view target : trust.log->targets()) {
    if (!target.empty()) e.files[parentOf(target)].push_back(target);
  }
  return e;
}

// A folder of the output with no folders in it that is as the earlier
// build's log has it, its listing settled then and its identity the same
// now: no file was added, removed or put in the place of another since,
// so its files are those logged; a page kept is of the identity the build
// found, any other file is looked at again.
bool walkedBefore(const std::string& folder, const struct stat& st, Walk& w) {
  const EarlierOutput* e = w.earlier;
  if (e == nullptr || e->holdFolders.contains(folder)) return false;
  auto listing = e->listings.find(folder);
  if (listing == e->listings.end() || !listing->second->settled ||
      listing->second->identity != identityOf(st)) {
    return false;
  }
  std::vector<LoggedOutput> files;
  auto named = e->files.find(folder);
  if (named != e->files.end()) {
    for (std::string_view target : named->second) {
      auto known = w.known->find(target);
      FileIdentity identity;
      if (known != w.known->end()) {
        identity = known->second;
      } else {
        struct stat file {};
        std::string path(target);
        if (::lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return false;
        identity = identityOf(file);
      }
      files.push_back(
          {.target = std::string(target), .madeSize = identity.size, .output = identity});
    }
  }
  w.folders.push_back(*listing->second);
  append(w.outputs, files);
  return true;
}

bool walk(const std::string& folder, Walk& w, bool outputs) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (outputs && walkedBefore(folder, st, w)) return true;
  std::vector<FolderEntry> entries;
  if (!listFolder(folder, entries).empty()) return false;
  // A folder of many files is looked at on the build's threads.
  std::vector<struct stat> stats(entries.size());
  std::vector<char> found(entries.size(), 0);
  std::size_t pieces = piecesFor(entries.size(), w.threads, 1024);
  onThreads(pieces, [&](std::size_t k) {
    std::size_t n = entries.size();
    for (std::size_t i = n * k / pieces; i < n * (k + 1) / pieces; ++i) {
      std::string path = joinPath(folder, entries[i].name);
      if (w.known != nullptr && entries[i].type == DT_REG && w.known->contains(path)) {
        found[i] = 2;
        continue;
      }
      found[i] = ::lstat(path.c_str(), &stats[i]) == 0 ? 1 : 0;
    }
  });
  LoggedInput listing{
      .kind = LoggedInput::Kind::listing, .path = folder, .identity = identityOf(st)};
  listing.settled = settled(listing.identity, w.before);
  // A folder read by the build while it changed tells nothing; one of the
  // output, which the build no longer writes, is listed as it is now.
  if (listing.settled || outputs) listing.hash = listingHash(folder, entries);
  w.folders.push_back(std::move(listing));
  // A folder of many folders (a blog's, a folder a post) has them walked on
  // the build's threads, each into a walk of its own, taken in order below.
  std::vector<std::size_t> folders;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (found[i] == 1 && S_ISDIR(stats[i].st_mode)) folders.push_back(i);
  }
  std::vector<Walk> below;
  std::vector<char> walked;
  std::size_t parts = piecesFor(folders.size(), w.threads, 64);
  if (parts > 1) {
    below.assign(folders.size(),
                 Walk{.before = w.before, .threads = 1, .known = w.known, .earlier = w.earlier});
    walked.assign(folders.size(), 0);
    onThreads(parts, [&](std::size_t k) {
      std::size_t n = folders.size();
      for (std::size_t f = n * k / parts; f < n * (k + 1) / parts; ++f) {
        walked[f] = walk(joinPath(folder, entries[folders[f]].name), below[f], outputs) ? 1 : 0;
      }
    });
  }
  std::size_t nextFolder = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string path = joinPath(folder, entries[i].name);
    if (found[i] == 0) return false;
    if (!below.empty() && nextFolder < folders.size() && folders[nextFolder] == i) {
      Walk& part = below[nextFolder];
      if (walked[nextFolder++] == 0) return false;
      append(w.folders, part.folders);
      append(w.files, part.files);
      append(w.outputs, part.outputs);
      continue;
    }
    if (found[i] == 2) {
      FileIdentity identity = w.known->find(path)->second;
      w.outputs.push_back({.target = path, .madeSize = identity.size, .output = identity});
      continue;
    }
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

// Gives the outputs of `outputs` that are pages of `build.trust` what made
// them, the files they read named by their place among the inputs the
// record will list (the folders of `inputs`, then its files); a page that
// read a file the record does not list is logged as any other file. Returns,
// by output, whether its bytes are known from its page.
std::vector<char> logPages(const BuildToRecord& build, std::uint64_t values, const Walk& inputs,
                           Walk& outputs) {
  std::vector<char> known(outputs.outputs.size(), 0);
  if (build.trust == nullptr) return known;
  boost::unordered_flat_map<std::string, std::uint32_t> inputAt;
  auto number = [&](const std::vector<LoggedInput>& list, std::size_t from) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].kind == LoggedInput::Kind::file) {
        auto at = static_cast<std::uint32_t>(from + i);
        inputAt.emplace(list[i].path, at);
        inputAt.emplace(normalizedPath(list[i].path), at);
      }
    }
  };
  number(inputs.files, inputs.folders.size());
  boost::unordered_flat_map<std::string, std::size_t> outputAt;
  outputAt.reserve(outputs.outputs.size());
  for (std::size_t i = 0; i < outputs.outputs.size(); ++i) {
    outputAt.emplace(outputs.outputs[i].target, i);
  }
  // Named otherwise, a page is found by the normal form of its name.
  boost::unordered_flat_map<std::string, std::size_t> normalAt;
  auto find = [&](const std::string& target) {
    auto at = outputAt.find(target);
    if (at != outputAt.end()) return at->second;
    if (normalAt.empty()) {
      for (std::size_t i = 0; i < outputs.outputs.size(); ++i) {
        normalAt.emplace(normalizedPath(outputs.outputs[i].target), i);
      }
    }
    auto normal = normalAt.find(normalizedPath(target));
    return normal == normalAt.end() ? outputs.outputs.size() : normal->second;
  };
  for (const std::vector<LoggedPage>& pages : build.trust->pages) {
    for (const LoggedPage& page : pages) {
      std::size_t at = find(page.target);
      if (at == outputs.outputs.size()) continue;
      LoggedOutput& o = outputs.outputs[at];
      if (o.madeSize != page.size || !o.given.empty()) continue;
      std::vector<std::uint32_t> reads;
      for (const std::string& read : page.reads) {
        auto input = inputAt.find(read);
        if (input == inputAt.end()) input = inputAt.find(normalizedPath(read));
        if (input == inputAt.end()) break;
        reads.push_back(input->second);
      }
      if (reads.size() != page.reads.size()) continue;
      o.values = loggedKey(values, page.key);
      o.reads = std::move(reads);
      o.given = page.places;
      o.madeHash = page.hash;
      known[at] = 1;
    }
  }
  return known;
}

// The folders and files of the input folder as the earlier build's record
// has them, where its pages could be kept: every folder lists what it did,
// and a file found unchanged is as it was; a file that changed is looked at
// again. False where that cannot be told (the input is walked instead).
bool inputsAsBefore(const PageTrust& trust, const BuildValues& v, std::int64_t startedAt,
                    Walk& inputs) {
  const std::vector<LoggedInput>& all = trust.record->inputs;
  // The record's last two inputs are the configuration and the drafts' list.
  if (all.size() < 2 || trust.unchanged.size() != all.size()) return false;
  for (std::size_t i = 0; i + 2 < all.size(); ++i) {
    const LoggedInput& input = all[i];
    if (input.path != v.input && !inside(input.path, v.input)) continue;
    if (input.kind == LoggedInput::Kind::listing) {
      if (trust.unchanged[i] == 0) return false;
      inputs.folders.push_back(input);
      continue;
    }
    if (trust.unchanged[i] != 0) {
      inputs.files.push_back(input);
      continue;
    }
    struct stat st {};
    if (::lstat(input.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    FileIdentity identity = identityOf(st);
    inputs.files.push_back(
        {.path = input.path, .identity = identity, .settled = settled(identity, startedAt)});
  }
  return true;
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

void checkLog(const BuildLog& log, const BuildValues& values, std::int64_t startedAt,
              std::size_t threads, LogCheck& check, PageTrust& trust) {
  LoggedOutput& build = check.record;
  BuildGiven& given = check.given;
  if (!log.find(buildKey, build) || !decodedGiven(build.given, given) ||
      build.values != valuesHash(values, given.namesBuildTime)) {
    return;
  }
  // Every input is looked at: those that changed tell which pages are made.
  InputsNow now(startedAt);
  std::vector<char> unchanged(build.inputs.size(), 0);
  std::size_t inputPieces = piecesFor(build.inputs.size(), threads, 512);
  onThreads(inputPieces, [&](std::size_t k) {
    std::size_t n = build.inputs.size();
    for (std::size_t i = n * k / inputPieces; i < n * (k + 1) / inputPieces; ++i) {
      LoggedInput input = build.inputs[i];
      unchanged[i] = now.unchanged(input) ? 1 : 0;
      // Told by its bytes, it is kept as it is now, for a log written anew.
      if (unchanged[i] != 0 && input != build.inputs[i]) {
        build.inputs[i] = std::move(input);
        check.refresh = true;
      }
    }
  });
  bool inputsHold = std::all_of(unchanged.begin(), unchanged.end(), [](char c) { return c != 0; });
  if (inputsHold) {
    std::vector<std::string_view> targets = log.targets();
    std::atomic<bool> holds = true;
    std::size_t outputPieces = piecesFor(targets.size(), threads, 512);
    onThreads(outputPieces, [&](std::size_t k) {
      std::size_t n = targets.size();
      LoggedOutput output;
      for (std::size_t i = n * k / outputPieces; i < n * (k + 1) / outputPieces && holds; ++i) {
        if (targets[i] == buildKey) continue;
        if (!log.find(targets[i], output) || !outputInPlace(output)) holds = false;
        if (!output.outputSettled) check.refresh = true;
      }
    });
    check.holds = holds;
  }
  // Pages may be kept where every folder of the input lists what it did
  // (globs match alike) and the configuration and the list of drafts'
  // pages, the record's last two inputs, are as they were; the output's
  // folders are no input of a page.
  bool same = build.inputs.size() >= 2 && unchanged[build.inputs.size() - 1] != 0 &&
              unchanged[build.inputs.size() - 2] != 0;
  for (std::size_t i = 0; same && i < build.inputs.size(); ++i) {
    const LoggedInput& input = build.inputs[i];
    bool ofInput = input.path == values.input || inside(input.path, values.input);
    same = input.kind != LoggedInput::Kind::listing || !ofInput || unchanged[i] != 0;
  }
  check.pagesMayHold = same;
  if (!same) return;
  trust.log = &log;
  trust.record = &build;
  trust.unchanged = std::move(unchanged);
  trust.lastValues = valuesHash(values, given.namesBuildTime);
  trust.lastNamedBuildTime = given.namesBuildTime;
}

void refreshLog(const std::string& path, const BuildLog& log, const LogCheck& check,
                std::int64_t startedAt, std::string_view version, const WriteOptions& how) {
  if (!check.holds || !check.refresh) return;
  std::vector<LoggedOutput> all;
  all.reserve(log.size());
  for (std::string_view target : log.targets()) {
    LoggedOutput& o = all.emplace_back();
    if (target == buildKey) {
      o = check.record;
      continue;
    }
    if (!log.find(target, o)) return;
    // Found in place by its bytes: what is there now is what was written.
    if (!o.outputSettled) takeOutputIdentity(o, startedAt);
  }
  (void)writeBuildLog(path, version, all, how);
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
  boost::unordered_flat_map<std::string_view, FileIdentity> kept;
  const PageTrust* trust = build.trust;
  if (trust != nullptr) {
    for (const std::vector<LoggedPage>& pages : trust->pages) {
      for (const LoggedPage& page : pages) {
        if (page.output.known) kept.emplace(page.target, page.output);
      }
    }
  }
  // Where the earlier build's log let pages be kept, what it found as it
  // was is taken from it rather than looked at again.
  bool earlier = trust != nullptr && trust->log != nullptr && trust->record != nullptr;
  EarlierOutput before;
  if (earlier) before = earlierOutput(*trust, v.output);
  Walk inputs{.before = build.startedAt, .threads = threads};
  Walk outputs{.before = fileClockNow(),
               .threads = threads,
               .known = &kept,
               .earlier = earlier ? &before : nullptr};
  bool inputsWalked = earlier && inputsAsBefore(*trust, v, build.startedAt, inputs);
  if (!inputsWalked && !walk(std::string(v.input), inputs, false)) return none();
  // A folder of the input that changed as the build began (an editor's
  // save by rename, the moment before) is logged unread, so the next build
  // could keep nothing by it: the log before, which holds its pages as
  // truly, is left in place instead, for the next build to keep them.
  for (const LoggedInput& folder : inputs.folders) {
    if (!folder.settled && folder.hash == 0) return;
  }
  if (!walk(std::string(v.output), outputs, true)) return none();
  std::uint64_t values = valuesHash(v, build.given.namesBuildTime);
  std::vector<char> hashKnown = logPages(build, values, inputs, outputs);
  // Outputs written too lately for their identity to tell are told by
  // their bytes, read now: the last few the build wrote that are no page
  // it knows the bytes of.
  std::atomic<bool> readable = true;
  std::size_t pieces = piecesFor(outputs.outputs.size(), threads, 512);
  onThreads(pieces, [&](std::size_t k) {
    std::size_t n = outputs.outputs.size();
    for (std::size_t i = n * k / pieces; i < n * (k + 1) / pieces; ++i) {
      LoggedOutput& o = outputs.outputs[i];
      o.outputSettled = settled(o.output, outputs.before);
      if (o.outputSettled || hashKnown[i] != 0) continue;
      std::string bytes;
      FileIdentity read;
      if (!readFile(o.target, bytes, &read).empty() || read != o.output) readable = false;
      o.madeHash = stableHash(bytes);
    }
  });
  if (!readable) return none();
  LoggedOutput record{
      .target = std::string(buildKey), .values = values, .given = encodedGiven(build.given)};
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
