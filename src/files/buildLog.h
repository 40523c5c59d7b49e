// buildLog: what each output file of a build was made from, kept in
// ".pavimero/log" beside the output folder, so that a rebuild makes again
// only what changed.
//
// For each output file the log keeps the inputs it was made from (files,
// each with its identity (fileIdentity.h) and the hash of its bytes, and
// the folder listings a glob matched, each with the folder's identity and
// the hash of its names), the hash of the values that reach it and are no
// file (the build's own business), what making it gave (opaque bytes, for
// the build to give again), and the hash, size and identity of what it
// wrote. An input is unchanged when its identity is the same and was
// settled when it was read, or else when its bytes hash the same now; an
// output is in place when its file's identity is the one logged, or else
// its bytes hash as written.
//
// The log is a cache, never a source of truth: one that is missing, cut
// short, of another version of the program, or that cannot be read, is no
// log. It is written whole and put in place in one step, so a build that
// stops leaves the log before it, or none. Builds of one site take turns by
// a lock beside it (BuildLock).
#pragma once

#include <boost/unordered/unordered_flat_map.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "fileDescriptor.h"
#include "fileIdentity.h"
#include "fileOperations.h"
#include "threadSafety.h"

namespace pavimero {

// An input that an output file was made from.
struct LoggedInput {
  enum class Kind : std::uint8_t { file, listing };
  Kind kind = Kind::file;
  std::string path = {};       // the file, or the folder listed
  FileIdentity identity = {};  // as it was read
  bool settled = false;        // whether the identity alone told its bytes (fileIdentity.h)
  std::uint64_t hash = 0;      // of its bytes, or of the listing's names (listingHash)
  bool operator==(const LoggedInput&) const = default;
};

// One output file as the log keeps it.
struct LoggedOutput {
  std::string target;        // the output file's path as the build names it
  std::uint64_t values = 0;  // the hash of what reaches it that is no file
  std::vector<LoggedInput> inputs = {};
  // Inputs named by their place among those of another output the build
  // logs (its record of itself), rather than again here.
  std::vector<std::uint32_t> reads = {};
  std::string given = {};      // what making it gave, for the build to give again
  std::uint64_t madeHash = 0;  // of the bytes written
  std::uint64_t madeSize = 0;
  FileIdentity output = {};  // of its file once written
  bool outputSettled = false;
  bool operator==(const LoggedOutput&) const = default;
};

// The log read back: each output found by its target, decoded on demand.
class BuildLog {
 public:
  BuildLog() = default;
  BuildLog(const BuildLog&) = delete;
  BuildLog& operator=(const BuildLog&) = delete;

  // Reads the log at `path` if it is whole and of `version`; else there is
  // no log. Returns whether there is.
  bool load(std::string_view path, std::string_view version);
  // The same of a log's bytes.
  bool take(std::string text, std::string_view version);

  bool present() const { return present_; }
  std::size_t size() const { return outputs_.size(); }

  // The output logged for `target`, or false when there is none.
  bool find(std::string_view target, LoggedOutput& output) const;
  // The targets of every output logged, in no order.
  std::vector<std::string_view> targets() const;

 private:
  bool parse(std::string_view version);

  bool present_ = false;
  std::string text_;  // what outputs_ refers to
  boost::unordered_flat_map<std::string_view, std::string_view> outputs_;
};

// Numbers and texts as the log writes them, for what a build keeps in
// `LoggedOutput::given`.
void putLogNumber(std::string& out, std::uint64_t v);
void putLogText(std::string& out, std::string_view text);

// Reads what putLogNumber and putLogText wrote, never past the end; `ok`
// turns false at the first thing that is not there.
struct LogReader {
  std::string_view rest;
  bool ok = true;
  std::uint64_t number();
  std::string_view text();
  // A count of things of at least `least` bytes each, which the rest can hold.
  std::uint64_t count(std::size_t least);
};

// The log of `outputs`, of `version`, as bytes (in the order given).
std::string encodeBuildLog(std::string_view version, std::span<const LoggedOutput> outputs);

// Puts the log of `outputs` at `path` in place of the one before, whole and
// in one step (making ".pavimero/" when needed).
Error writeBuildLog(std::string_view path, std::string_view version,
                    std::span<const LoggedOutput> outputs, const WriteOptions& how);

// The hash of the names in the folder `path` and of which of them are
// folders, as a glob sees them; 0 when it cannot be listed.
std::uint64_t listingHash(std::string_view path);
// The same of the folder's `entries`, as listFolder gives them.
std::uint64_t listingHash(std::string_view path, const std::vector<FolderEntry>& entries);

// What each input of a build is now, each looked at and read at most once,
// from any thread.
class InputsNow {
 public:
  // `startedAt`: fileClockNow before the build read any input.
  explicit InputsNow(std::int64_t startedAt);
  ~InputsNow();
  InputsNow(const InputsNow&) = delete;
  InputsNow& operator=(const InputsNow&) = delete;

  // Whether `input` is as it was logged; if so, it is brought up to what it
  // is now (its identity and whether that is settled), for the next log. A
  // file logged without an identity is one that was not there, unchanged
  // while there still is none; one logged unsettled with the hash 0 was
  // not read, and is never unchanged.
  bool unchanged(LoggedInput& input);

  std::int64_t startedAt() const { return startedAt_; }

 private:
  struct Now;
  Now& now(const LoggedInput& input);

  std::int64_t startedAt_;
  Mutex mutex_;
  boost::unordered_flat_map<std::string, std::unique_ptr<Now>> inputs_ GUARDED_BY(mutex_);
};

// Whether the file at `output.target` is what the log says was written
// there: a regular file, of the same identity when that was settled (a
// change of its mode changes it too), else of the same size and hash.
bool outputInPlace(const LoggedOutput& output);

// The identity of the output file at `target` as a log keeps it, and
// whether it is settled at `now` (fileClockNow, after the file was written).
void takeOutputIdentity(LoggedOutput& output, std::int64_t now);

// The lock that keeps the builds of one site apart: held from take to the
// end of the BuildLock, by the file at `path` (".pavimero/lock").
class BuildLock {
 public:
  // Takes the lock, first calling `waiting` once when another build holds
  // it, then waiting for it to end. A folder that cannot hold the lock
  // leaves the build without one, as without a log.
  void take(const std::string& path, const std::function<void()>& waiting);
  bool held() const { return fd_.get() >= 0; }

 private:
  UniqueFd fd_;
};

}  // namespace pavimero
