// fileOperations: whole-file reading and writing for the build, the record
// of what a build wrote, and the rules for the names of output files.
//
// Every operation that can fail returns an Error whose text names the
// operation, the path and the system's reason, and never stops the program.
// Every file the build reads must be a regular file once links are followed:
// a folder, a FIFO or a device is refused at once instead of hanging or
// reading forever. Every file the build writes takes the place of its path
// only when it is whole, so that no reader ever sees it partly written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "fileDescriptor.h"
#include "fileIdentity.h"
#include "stopSignals.h"

namespace pavimero {

// `a` + "/" + `b`: paths are joined as text, never normalised.
std::string joinPath(std::string_view a, std::string_view b);

// How a build writes its output files.
struct WriteOptions {
  // Rewrite every file, even one whose bytes are already in place.
  bool alwaysWrite = false;
  // The mode a new file gets (0644 less the umask): a file already in place
  // is kept only when it is a regular file of this mode.
  unsigned newFileMode = 0644;
};

// What a build wrote, for pruning the output folder: while `on`, the path of
// every committed file (kept ones included) and of every folder made or met
// on the way to one, as the build spelled it.
struct OutputRecord {
  bool on = false;
  std::vector<std::string> paths;

  void add(std::string_view path) {
    if (on) paths.emplace_back(path);
  }

  // A record that records as this one does and has recorded nothing.
  OutputRecord emptyLikeThis() const {
    OutputRecord same;
    same.on = on;
    return same;
  }
};

// A file being written that takes the place of its path only when it is
// committed. A file whose bytes equal those of the regular file already at
// the path, of the mode a new file would get, is not written at all: the
// file in place is kept, with its inode, mode and modification time, unless
// the record asks to always write. Until the bytes differ nothing is
// written; from the first difference on, the new file is written as below. Where the file system
// allows, it is an unnamed file, which leaves no trace if the build ends before the commit;
// elsewhere it is a named temporary file, temporaryPathFor(path, TAG) with a random TAG that the
// write claims for itself. It is opened on first use, in the nearest folder of the path that
// exists; missing folders are made at the commit. An OutputFile that goes without a commit, or
// whose operation failed, leaves nothing behind: no file, no folder, and the earlier file at the
// path as it was. A temporary name is never one the write did not make, and a stop signal removes
// it (stopSignals.h), so only SIGKILL or a crash can leave one behind.
class OutputFile {
 public:
  // `record` learns the path at the commit, and the folders made for it.
  OutputFile(std::string path, const WriteOptions& how, OutputRecord& record);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends `bytes` to the new file.
  Error write(std::string_view bytes);
  // Appends the rest of the open file `in` (named `from` in messages).
  Error copyFrom(int in, std::string_view from);
  // Puts the new file in the place of the path: linked in, or renamed over
  // an earlier file (a link standing there is replaced, not written through);
  // or keeps the file in place when its bytes are the same.
  Error commit();

  // Whether the commit kept the file in place instead of writing it.
  bool kept() const { return kept_; }

  // Compares the whole new content, `bytes` or the rest of the open file
  // `in`, with the file in place before anything is written, so that the
  // writing can come later, and only where they differ. The file in place
  // is closed again once the whole content matched.
  void compare(std::string_view bytes);
  void compareFile(int in);
  // Whether the file in place holds exactly what was compared or written.
  bool matchesInPlace() const;
  // Whether a file is open: the file in place or the new file.
  bool holdsFiles() const { return inPlace_.get() >= 0 || fd_.get() >= 0; }

  // The stop that putting the new file in place would meet in the tree as
  // it stands, so that it is known before anything of the build is placed:
  // a folder at its path ("replace PATH: Is a directory"), or a file where
  // one of its folders must go (as makeFolders says). Empty when none, or
  // when the file in place is kept.
  Error placingProblem();

 private:
  void lookAtPlace();
  Error differs();
  Error open();
  Error failed(Error e);
  void discard();
  std::string folder() const;

  std::string target_;
  const WriteOptions& how_;
  OutputRecord& record_;
  std::string home_;  // the folder the new file is in until the commit
  std::string tmp_;   // the named temporary file while it exists
  UniqueFd fd_;
  TemporaryName name_;  // tmp_, for a stop signal to remove
  // The file in place while the new bytes may still equal its own.
  bool looked_ = false;
  bool occupied_ = false;       // something stood at the path when it was looked at
  bool folderInPlace_ = false;  // and it was a folder
  int lookedErrno_ = 0;         // why nothing could be opened there
  UniqueFd inPlace_;
  std::uint64_t inPlaceSize_ = 0;
  std::uint64_t matched_ = 0;  // the new bytes so far, all equal to the file in place
  bool same_ = false;          // the whole content compared equal, and the file closed
  bool kept_ = false;
};

// Asks the kernel to back the large buffer at `data` with huge pages, which
// makes filling a buffer of many megabytes much cheaper; does nothing for a
// small one, or where the kernel declines.
void adviseHugePages(void* data, std::size_t size);

// One entry of a folder: its name and its d_type (DT_REG, DT_DIR, DT_LNK,
// ..., or DT_UNKNOWN where the file system does not tell).
struct FolderEntry {
  std::string name;
  unsigned char type;
  bool operator<(const FolderEntry& other) const { return name < other.name; }
};

// The entries of the folder at `path`, but "." and "..", in ascending byte
// order of their names; on failure returns the error ("open folder PATH:
// reason" or "list folder PATH: reason") and leaves `entries` unspecified.
Error listFolder(std::string_view path, std::vector<FolderEntry>& entries);

// The absolute path of `path` with every link resolved, or the empty text
// when it does not exist.
std::string resolvedPath(std::string_view path);

// The name in the folder of `path` that is near its last part (nearNames.h),
// for a file that does not exist; empty when there is none.
std::string nearNameInFolder(std::string_view path);

// `e`, an error of reading the file at `path`, which the input names as
// `written` (relative to the folder it was joined to): where the file does
// not exist, its "did you mean NAME?" names the near file as `written`
// would, with its folders ("partials/header.html", not "header.html").
Error nearNameAsWritten(Error e, std::string_view path, std::string_view written);

// Reads the whole regular file at `path` into `content`; on failure leaves
// `content` unspecified. A file that does not exist, beside one whose name is
// near, is told with "; did you mean NAME?"; one larger than the memory the
// process has available (what the kernel or the control group allows) is
// told before it is read. `identity`, where given, learns the identity of
// the file whose bytes were read, taken as it was opened.
Error readFile(std::string_view path, std::string& content, FileIdentity* identity = nullptr);

// The bytes of a file read whole, in memory that is not cleared first.
struct FileText {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;

  FileText() = default;
  explicit FileText(std::string_view text);  // a copy of `text`
  std::string_view view() const { return {bytes.get(), size}; }
};

// readFile for a large file: read on up to `threads` threads, into memory
// that no one clears before the bytes come. The same errors as readFile; a
// file of 64 MB or more first has its first 64 KB given to `checkStart`,
// whose error stops the reading there.
Error readFileText(std::string_view path, FileText& text, std::size_t threads,
                   const std::function<Error(std::string_view start)>& checkStart = {},
                   FileIdentity* identity = nullptr);

// Replaces the file at `path` with exactly `newContent` (mode 0644, umask
// applies) through an OutputFile, creating missing parent folders (0777,
// umask applies) first, so a failed or killed write leaves the earlier file
// whole. Names the folder that could not be made where that was the cause.
Error writeFile(std::string_view path, std::string_view newContent, const WriteOptions& how,
                OutputRecord& record);

// Opens the regular file at `from` for a copy.
Error openForCopy(std::string_view from, UniqueFd& in);

// Replaces the file at `to` with a copy of the regular file at `from`, in the
// same way as writeFile, copying in the kernel where it can.
Error copyFile(std::string_view from, std::string_view to, const WriteOptions& how,
               OutputRecord& record);

// A temporary name of a write to `path`: ".<name>.pavimero-<tag>" beside it.
std::string temporaryPathFor(std::string_view path, std::string_view tag);

// Creates every missing folder of `dir` and `dir` itself, adding each to
// `record`; an existing folder is not a failure, a file standing where a
// folder must go is.
Error makeFolders(std::string_view dir, OutputRecord& record);

// The error makeFolders(dir) would give for a file standing where one of
// the folders must go, found without making any; empty when none does.
Error foldersProblem(std::string_view dir);

// Why `name` cannot name a file inside the output folder `newDir`: it is
// absolute, has a ".." component or holds a NUL byte. Empty when it can.
std::string outputNameProblem(std::string_view name, std::string_view newDir);

// A name of the kind of file at `mode` (st_mode), for messages: "a folder",
// "a FIFO", "a socket", "a device", "a file".
std::string_view fileKindName(unsigned mode);

}  // namespace pavimero
