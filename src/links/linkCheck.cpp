#include "linkCheck.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/container_hash/hash.hpp>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "buildReport.h"
#include "dataEntries.h"
#include "fileOperations.h"
#include "hashing.h"
#include "linkTargets.h"
#include "nearNames.h"
#include "onThreads.h"
#include "places.h"
#include "text.h"

namespace pavimero {

namespace {

// Where the text at `at` of the page came from.
struct SourceRef {
  std::string_view path;
  std::size_t at = 0;
  const TextOrigin* value = nullptr;  // a data value's origin
  std::size_t within = 0;             // the bytes to find it in by its text, where not known
  std::size_t piece = 0;              // the origin's number
};

// Where the opening quote of the value of the member whose key's quote is
// at `member` stands in `source`, or npos; the key is written plainly.
std::size_t valueQuote(std::string_view source, std::size_t member, std::size_t keySize) {
  std::size_t i = member + keySize + 2;
  auto space = [&] {
    while (i < source.size() &&
           (source[i] == ' ' || source[i] == '\t' || source[i] == '\n' || source[i] == '\r')) {
      ++i;
    }
  };
  space();
  if (i >= source.size() || source[i] != ':') return std::string_view::npos;
  ++i;
  space();
  return i < source.size() && source[i] == '"' ? i : std::string_view::npos;
}

// Where byte `offset` of the decoded text of the JSON string whose opening
// quote is at `quote` is written in `source`: escapes take more bytes as
// written than as read.
std::size_t writtenOffset(std::string_view source, std::size_t quote, std::size_t offset) {
  std::size_t i = quote + 1;
  for (std::size_t read = 0; read < offset && i < source.size() && source[i] != '"';) {
    if (source[i] != '\\') {
      ++i;
      ++read;
    } else if (i + 1 < source.size() && source[i + 1] != 'u') {
      i += 2;
      ++read;
    } else {
      unsigned code = 0;
      for (std::size_t k = i + 2; k < std::min(i + 6, source.size()); ++k) {
        char c = source[k];
        code = code * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      }
      i += 6;
      if (code >= 0xD800 && code < 0xDC00 && source.substr(i, 2) == "\\u") {
        i += 6;
        read += 4;
      } else {
        read += code < 0x80 ? 1 : code < 0x800 ? 2 : 3;
      }
    }
  }
  return std::min(i, source.size());
}

SourceRef sourceRefAt(std::span<const TextOrigin> origins, std::string_view bytes,
                      std::string_view pagePath, std::size_t at) {
  auto after = std::upper_bound(origins.begin(), origins.end(), at,
                                [](std::size_t a, const TextOrigin& o) { return a < o.outAt; });
  if (after == origins.begin()) return {pagePath, at};
  const TextOrigin& o = *(after - 1);
  auto piece = static_cast<std::size_t>(after - 1 - origins.begin());
  if (o.file != nullptr) {
    return {o.file->path, o.fileAt + (at - o.outAt) + (o.file->byteOrderMark ? 3 : 0), nullptr, 0,
            piece};
  }
  const DataEntries& data = *o.data;
  if (data.fromMarkdown) {
    // The body, rendered, is searched for the link; any other value, in the
    // front matter before it.
    std::size_t body = data.bodyAt[o.entry];
    if (o.field.key == "body")
      return {data.files[o.entry], body, &o, std::string_view::npos, piece};
    return {data.files[o.entry], 0, &o, body, piece};
  }
  std::string_view text = data.source.view();
  std::string_view value = o.field.value;
  std::size_t end = after != origins.end() ? after->outAt : bytes.size();
  bool plain =
      !value.empty() && value.data() > text.data() && value.data() < text.data() + text.size();
  std::size_t member = fieldPlace(data, o.field);
  if (o.outAt <= end && end <= bytes.size() && bytes.substr(o.outAt, end - o.outAt) == value) {
    // Filled as the value reads, so its place in the value is known.
    std::size_t offset = at - o.outAt;
    if (plain)
      return {o.dataPath, static_cast<std::size_t>(value.data() - text.data()) + offset, &o};
    std::size_t quote = member != std::string_view::npos
                            ? valueQuote(text, member, o.field.key.size())
                            : std::string_view::npos;
    if (quote != std::string_view::npos)
      return {o.dataPath, writtenOffset(text, quote, offset), &o};
  } else if (plain) {
    return {o.dataPath, static_cast<std::size_t>(value.data() - text.data()) - 1, &o,
            value.size() + 1, piece};
  }
  return {o.dataPath, member != std::string_view::npos ? member : entryPlace(data, o.entry), &o};
}

// The path `path`, held by `book`.
const std::string* heldPath(LinkBook& book, std::string_view path) {
  return &*book.paths.emplace(path).first;
}

// The pageName of entry `entry` of `data` held by `book`, or nullptr; the
// links of one entry mostly come one after another.
struct PageNameMemo {
  const DataEntries* data = nullptr;
  std::size_t entry = 0;
  const std::string* name = nullptr;
};

const std::string* heldPageName(LinkBook& book, PageNameMemo& memo, const DataEntries* data,
                                std::size_t entry) {
  if (memo.data == data && memo.entry == entry) return memo.name;
  memo = {data, entry, nullptr};
  if (entry < data->size()) {
    const DataField* name = findField((*data)[entry], "pageName");
    if (name != nullptr) memo.name = &book.pageNames.emplace_back(name->value);
  }
  return memo.name;
}

bool isHtmlName(std::string_view path) { return path.ends_with(".html") || path.ends_with(".htm"); }

// The files of the output folder after the build, as the build's record
// has them, relative to the folder; what the record lacks is looked at on
// disk, unless pruning removes it.
struct OutputFiles {
  std::unordered_set<std::string> files;
  std::unordered_set<std::string> folders;
  bool pruned = false;
};

bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `url` with the last segment of its path replaced by `name` (a backslash
// parts segments as a slash does).
std::string withLastSegment(std::string_view url, std::string_view name) {
  std::size_t end = std::min(url.find_first_of("?#"), url.size());
  std::size_t segmentEnd = end;
  if (segmentEnd > 0 && (url[segmentEnd - 1] == '/' || url[segmentEnd - 1] == '\\')) --segmentEnd;
  std::size_t slash = url.substr(0, segmentEnd).find_last_of("/\\");
  std::size_t segmentStart = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(url.substr(0, segmentStart)) + std::string(name) +
         std::string(url.substr(segmentEnd));
}

std::uint64_t nameHash(std::string_view name) { return std::hash<std::string_view>{}(name); }

// The names of the pages, by page, for the fragments: those the build made,
// and those it read for a link (a raw copy, a page already there).
struct PageNames {
  std::span<LinkBook> made;  // their names, by thread
  std::mutex mutex;          // over `read`
  std::unordered_map<std::string, std::vector<std::string>> read;
};

// The checks of one thread's links.
// What is wrong with a link, as the warning groups and words it.
struct LinkProblem {
  enum class Kind : char { none, noFile, folderWithoutIndex, leftOver, noId };
  Kind kind = Kind::none;
  std::string text;  // the words after the link's place and pages
  bool empty() const { return kind == Kind::none; }
};

class Checker {
 public:
  Checker(std::string_view outputFolder, const OutputFiles& files, PageNames& names)
      : output_(outputFolder), files_(files), names_(names) {}

  // What is wrong with the link of `use`, or none.
  LinkProblem problemOf(const LinkBook::Use& use) {
    using K = LinkProblem::Kind;
    std::string_view whole = use.target;
    std::string path(whole.substr(0, use.fragmentAt));
    bool folder = path.empty() || path.back() == '/';
    std::string file;
    There there = There::no;
    if (!folder) there = fileThere(path);
    if (there != There::no) {
      file = path;
    } else if (folder || isFolderThere(path)) {
      file = path + (folder ? "index.html" : "/index.html");
      there = fileThere(file);
      if (there == There::no) {
        if (!folder || isFolderThere(path.substr(0, path.size() - 1))) {
          std::string shown = joinPath(output_, path);
          if (shown.back() == '/') shown.pop_back();
          return {K::folderWithoutIndex,
                  " leads to the folder " + shown + ", which has no index.html"};
        }
        return {K::noFile, " leads to no file" + fileSuggestion(use, path)};
      }
    } else {
      return {K::noFile, " leads to no file" + fileSuggestion(use, path)};
    }
    // A page that a build before wrote, which a reader finds until the
    // output is pruned (and the preview serves), is no page of this site.
    if (there == There::leftOver) {
      return {K::leftOver, " leads to " + joinPath(output_, file) +
                               ", which this build did not write (left from an earlier build; "
                               "build --prune removes it)"};
    }
    if (use.fragmentAt == whole.size()) return {};
    std::string_view fragment = whole.substr(use.fragmentAt + 1);
    if (fragment.empty() || equalIgnoringCase(fragment, "top") || !isHtmlName(file)) return {};
    std::string decoded = percentDecoded(fragment);
    const std::vector<std::uint64_t>* made = nullptr;
    for (const LinkBook& book : names_.made) {
      auto it = book.names.find(file);
      if (it != book.names.end()) made = &it->second;
    }
    if (made != nullptr) {
      const std::vector<std::uint64_t>& hashes = *made;
      for (std::string_view name : {fragment, std::string_view(decoded)}) {
        if (std::binary_search(hashes.begin(), hashes.end(), nameHash(name))) return {};
      }
    }
    std::vector<std::string> names = readNames(file);
    for (const std::string& name : names) {
      if (name == fragment || name == decoded) return {};
    }
    LinkProblem problem{
        K::noId, ": no element with id " + quoted(decoded) + " in " + joinPath(output_, file)};
    std::size_t near = nearestName(decoded, names);
    if (near != std::string_view::npos) {
      problem.text += "; did you mean " + quoted(names[near]) + "?";
    }
    return problem;
  }

 private:
  // Whether a file is there: one the build wrote or kept (raw copies
  // included), or one only the disk has, unless pruning removes it.
  enum class There { no, built, leftOver };
  There fileThere(const std::string& path) {
    if (files_.files.count(path) > 0 && files_.folders.count(path) == 0) return There::built;
    if (files_.pruned) return There::no;
    if (!onDisk(path, false)) return There::no;
    return linksToBuilt(path) ? There::built : There::leftOver;
  }

  // Whether the file at `path` is a link to a file of the output folder that
  // this build wrote: that file is what a reader gets.
  bool linksToBuilt(const std::string& path) const {
    std::string full = joinPath(output_, path);
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    std::string base = resolvedPath(output_);
    std::string resolved = resolvedPath(full);
    if (base.empty() || resolved.size() <= base.size() + 1 ||
        resolved.compare(0, base.size() + 1, base + "/") != 0) {
      return false;
    }
    return files_.files.count(resolved.substr(base.size() + 1)) > 0;
  }

  bool isFolderThere(const std::string& path) {
    if (path.empty() || files_.folders.count(path) > 0) return true;
    if (files_.pruned) return false;
    return onDisk(path, true);
  }

  bool onDisk(const std::string& path, bool folder) {
    // Nothing is in a folder that is not there: the many links into one
    // missing folder look at the disk once.
    std::string_view parent = folderOf(path);
    if (parent.size() > 1 && !isFolderThere(std::string(parent.substr(0, parent.size() - 1)))) {
      return false;
    }
    std::string key = (folder ? "d" : "f") + path;
    auto [it, fresh] = disk_.try_emplace(key, false);
    if (!fresh) return it->second;
    // A folder looked into many times is listed once, rather than asked
    // for each name: many threads asking one large folder for names it
    // lacks wait on each other in the kernel.
    Folder& names = folderNamed(parent, ++looks_[std::string(parent)] > 16);
    if (names.listed) {
      auto entry = names.types.find(std::string_view(path).substr(parent.size()));
      if (entry == names.types.end()) return it->second = false;
      if (entry->second == DT_REG || entry->second == DT_DIR) {
        return it->second = (entry->second == DT_DIR) == folder;
      }
    }
    std::string full = joinPath(output_, path);
    it->second = folder ? isFolder(full) : isFile(full);
    return it->second;
  }

  struct Folder {
    bool listed = false;
    std::vector<std::string> names;
    boost::unordered_flat_map<std::string_view, unsigned char> types;  // by name
    std::vector<std::string> built;                                    // those of the build
    std::unique_ptr<NearNames> near;                                   // of those
  };

  // The folder `folder` (ending in "/", or "" for the top) as listed once,
  // when `list` asks for its names.
  Folder& folderNamed(std::string_view folder, bool list) {
    Folder& names = folders_[std::string(folder)];
    if (list && !names.listed) {
      names.listed = true;
      std::vector<FolderEntry> entries;
      if (listFolder(joinPath(output_, folder.empty() ? "." : folder), entries).empty()) {
        names.names.reserve(entries.size());
        for (FolderEntry& entry : entries) names.names.push_back(std::move(entry.name));
        for (std::size_t k = 0; k < entries.size(); ++k) {
          names.types.emplace(names.names[k], entries[k].type);
        }
      }
    }
    return names;
  }

  // The names of a page as written in the output folder now.
  std::vector<std::string> readNames(const std::string& file) {
    std::lock_guard<std::mutex> lock(names_.mutex);
    auto [it, fresh] = names_.read.try_emplace(file);
    if (fresh) {
      std::string html;
      if (readFile(joinPath(output_, file), html).empty()) it->second = readPageLinks(html).names;
    }
    return it->second;
  }

  std::string fileSuggestion(const LinkBook::Use& use, std::string path) {
    if (!path.empty() && path.back() == '/') path.pop_back();
    std::string_view folder = folderOf(path);
    std::string_view last = std::string_view(path).substr(folder.size());
    if (last.empty()) return {};
    // Listed once, and its names made ready once: many links broken into
    // one folder would list it and compare every name each time. Only the
    // names of the build are near: a file left from an earlier build is
    // none of the site's.
    Folder& names = folderNamed(folder, true);
    if (!names.near) {
      for (const std::string& name : names.names) {
        std::string path = std::string(folder) + name;
        if (files_.files.count(path) > 0 || files_.folders.count(path) > 0) {
          names.built.push_back(name);
        }
      }
      names.near = std::make_unique<NearNames>(names.built);
    }
    std::size_t near = names.near->nearest(last);
    if (near == std::string_view::npos) return {};
    return "; did you mean " + quoted(withLastSegment(use.url, names.built[near])) + "?";
  }

  std::string output_;
  const OutputFiles& files_;
  PageNames& names_;
  std::unordered_map<std::string, bool> disk_;
  std::unordered_map<std::string, Folder> folders_;
  std::unordered_map<std::string, std::size_t> looks_;  // into each folder, on disk
};

}  // namespace

std::size_t LinkBook::KeyHash::operator()(const Key& k) const {
  std::size_t h = 0;
  boost::hash_combine(h, k.target);
  boost::hash_combine(h, k.source);
  return h;
}

namespace {

// The files a page's links were written in, held by the book: a page's
// links come from a few files, each named by one text.
class HeldPaths {
 public:
  explicit HeldPaths(LinkBook& book) : book_(book) {}

  const std::string* of(std::string_view path) {
    for (const auto& [text, held] : recent_) {
      if (text.data() == path.data() && text.size() == path.size()) return held;
    }
    const std::string* held = heldPath(book_, path);
    recent_[next_++ % std::size(recent_)] = {path, held};
    return held;
  }

 private:
  LinkBook& book_;
  std::pair<std::string_view, const std::string*> recent_[4] = {};
  std::size_t next_ = 0;
};

// Notes `page` and the names it holds, for the fragments; its number.
std::uint32_t notePageNames(LinkBook& book, std::string_view page,
                            const std::vector<std::string>& names) {
  auto serial = static_cast<std::uint32_t>(book.pages.size());
  book.pages.emplace_back(page);
  std::vector<std::uint64_t> hashes;
  hashes.reserve(names.size());
  for (const std::string& name : names) hashes.push_back(nameHash(name));
  std::sort(hashes.begin(), hashes.end());
  book.names[std::string(page)] = std::move(hashes);
  return serial;
}

// The use of `book` of the link to `whole` written at `source` (of `url`,
// for a link found by its text), by `key`; a new one, told by `fresh`,
// when there is none yet.
LinkBook::Use& useOf(LinkBook& book, LinkBook::Key key, const std::string& whole,
                     const LinkSource& source, std::string_view url, bool& fresh) {
  for (;; ++key.target) {
    auto [it, inserted] =
        book.numbers.try_emplace(key, static_cast<std::uint32_t>(book.uses.size()));
    if (inserted) {
      fresh = true;
      return book.uses.emplace_back();
    }
    LinkBook::Use& seen = book.uses[it->second];
    if (seen.target == whole && seen.source.path == source.path && seen.source.at == source.at &&
        seen.source.entry == source.entry &&
        (source.within == 0 || (seen.url == url && seen.source.nth == source.nth))) {
      fresh = false;
      return seen;
    }
  }
}

// Counts `use` on page `serial` (once a page), `page` by name, whose `url`
// it has: a link's page and URL are those of its first page in byte order.
void countPage(LinkBook& book, LinkBook::Use& use, bool fresh, std::uint32_t serial,
               std::string_view page, std::string& url) {
  if (!fresh && use.lastPage == serial) return;
  if (fresh || page < book.pages[use.page]) {
    use.page = serial;
    use.url = std::move(url);
  }
  use.lastPage = serial;
  ++use.pages;
}

// The hash of where a link's text was written; `byText` tells apart the
// links found by their text at one place.
std::size_t placeHash(const LinkSource& source, std::uint64_t byText) {
  std::size_t place = 0;
  boost::hash_combine(place, source.path);
  boost::hash_combine(place, source.at);
  boost::hash_combine(place, source.entry);
  boost::hash_combine(place, byText);
  return place;
}

}  // namespace

namespace {

// Notes one internal link of the page numbered `serial` at `source`, whose
// path the book holds already; `byText` as for placeHash; `pageName` the
// entry's, where the link's text is a data value.
void noteLink(LinkBook& book, std::uint32_t serial, std::string_view page, const LinkTarget& target,
              std::string url, LinkSource source, std::uint64_t byText,
              const std::function<const std::string*()>& pageName) {
  std::string whole = target.path;
  if (target.hasFragment) {
    whole += '#';
    whole += target.fragment;
  }
  bool fresh = false;
  LinkBook::Use& use = useOf(book, {std::hash<std::string>{}(whole), placeHash(source, byText)},
                             whole, source, url, fresh);
  ++use.times;
  if (fresh) {
    use.target = whole;
    use.fragmentAt = static_cast<std::uint32_t>(target.path.size());
    if (source.entry != LinkSource::noEntry) source.pageName = pageName();
    use.source = source;
  }
  countPage(book, use, fresh, serial, page, url);
}

// The hash that tells apart the links found by their text at one place.
std::uint64_t byTextHash(const LinkSource& source, std::string_view url) {
  if (source.within == 0) return 0;
  std::uint64_t byText = std::hash<std::string_view>{}(url);
  boost::hash_combine(byText, source.nth);
  return byText;
}

}  // namespace

void notePage(LinkBook& book, std::string_view outputFolder, std::string_view page,
              std::string_view bytes, PageLinks links, std::span<const TextOrigin> origins,
              std::vector<LinkPlace>* places) {
  std::uint32_t serial = notePageNames(book, page, links.names);
  std::string base;
  if (!linkBase(links, page, base)) return;
  std::string pagePath = joinPath(outputFolder, page);
  LinkTarget target;
  HeldPaths held(book);
  PageNameMemo names;
  // How many links of each URL each piece found by its text has had so far.
  boost::unordered_flat_map<std::pair<std::size_t, std::string>, std::uint32_t,
                            boost::hash<std::pair<std::size_t, std::string>>>
      seenByText;
  for (FoundLink& link : links.links) {
    if (!internalTarget(link.url, base, target)) continue;
    SourceRef ref = origins.empty() ? SourceRef{pagePath, link.at}
                                    : sourceRefAt(origins, bytes, pagePath, link.at);
    LinkSource source{held.of(ref.path), nullptr, ref.at, 0, 0, LinkSource::noEntry};
    if (ref.value != nullptr) {
      source.entry = static_cast<std::uint32_t>(ref.value->entry);
      source.within = static_cast<std::uint32_t>(std::min<std::size_t>(ref.within, 0xFFFFFFFF));
    }
    // Links found in a value by their text have places of their own: the
    // second link of a URL in a body is where its text is written again.
    if (source.within > 0) source.nth = seenByText[{ref.piece, link.url}]++;
    const std::string* pageName = nullptr;
    auto heldName = [&] {
      pageName = heldPageName(book, names, ref.value->data, ref.value->entry);
      return pageName;
    };
    std::uint64_t byText = byTextHash(source, link.url);
    if (places != nullptr) {
      // The entry's pageName is kept whether or not this link is the first.
      if (source.entry != LinkSource::noEntry) heldName();
      places->push_back({*source.path, source.at, source.within, source.nth, source.entry,
                         pageName != nullptr, pageName != nullptr ? *pageName : std::string()});
      noteLink(book, serial, page, target, std::move(link.url), source, byText,
               [&] { return pageName; });
      continue;
    }
    noteLink(book, serial, page, target, std::move(link.url), source, byText, heldName);
  }
}

namespace {

// The page's name below the output folder, as the book notes it.
std::string notedName(std::string_view outputFolder, std::string_view target) {
  std::string_view page = target;
  if (page.substr(0, outputFolder.size()) == outputFolder && page.size() > outputFolder.size() &&
      page[outputFolder.size()] == '/') {
    page.remove_prefix(outputFolder.size() + 1);
  }
  return withoutDots(page);
}

}  // namespace

void notePageMade(LinkBook& book, std::string_view outputFolder, std::string_view target,
                  std::string_view bytes, bool streamed, std::span<const TextOrigin> origins,
                  const LinkRecords& records, std::vector<LinkPlace>* places) {
  std::string name = notedName(outputFolder, target);
  // A feed or a robots.txt that edition 2 builds as a page is no HTML.
  if (!isHtmlName(name)) return;
  if (streamed) {
    book.streamed.push_back(std::move(name));
    return;
  }
  PageLinks links;
  std::uint64_t hash = stableHash(bytes);
  std::string_view found;
  if (records.find(name, hash, bytes.size(), links, found)) {
    book.records.push_back({name, {}, found});
  } else {
    links = readPageLinks(bytes);
    book.records.push_back({name, encodedPageLinks(links, hash, bytes.size()), {}});
  }
  notePage(book, outputFolder, name, bytes, std::move(links), origins, places);
}

bool notePageKept(LinkBook& book, std::string_view outputFolder, std::string_view target,
                  std::uint64_t hash, std::size_t size, std::span<const LinkPlace> places,
                  const LinkRecords& records) {
  std::string name = notedName(outputFolder, target);
  if (!isHtmlName(name)) return places.empty();
  PageLinks links;
  std::string_view found;
  if (!records.find(name, hash, size, links, found)) return false;
  std::string base;
  LinkTarget to;
  // The page's internal links, in order, are the places' links.
  std::size_t internal = 0;
  bool based = linkBase(links, name, base);
  for (const FoundLink& link : links.links) internal += based && internalTarget(link.url, base, to);
  if (internal != places.size()) return false;
  book.records.push_back({name, {}, found});
  std::uint32_t serial = notePageNames(book, name, links.names);
  if (!based) return true;
  HeldPaths held(book);
  std::size_t k = 0;
  for (FoundLink& link : links.links) {
    if (!internalTarget(link.url, base, to)) continue;
    const LinkPlace& place = places[k++];
    LinkSource source{held.of(place.path), nullptr, place.at, place.within, place.nth, place.entry};
    std::uint64_t byText = byTextHash(source, link.url);
    noteLink(book, serial, name, to, std::move(link.url), source, byText,
             [&]() -> const std::string* {
               return place.named ? &book.pageNames.emplace_back(place.pageName) : nullptr;
             });
  }
  return true;
}

namespace {

// Records of another version, whose hashes were made otherwise, are none.
constexpr std::string_view recordsMark = "pavimero link records 2\n";

}  // namespace

void LinkRecords::load(std::string path) {
  path_ = std::move(path);
  // A large site's records take a while to read, as long as its data
  // files do: both are read at once.
  try {
    reading_ = std::jthread([this] {
      read();
      read_.count_down();
    });
  } catch (const std::system_error&) {
    read();  // the system refused a thread: read here, and wait for none
  }
}

void LinkRecords::read() {
  text_.clear();
  byPage_.clear();
  if (!readFile(path_, text_).empty()) text_.clear();
  std::string_view rest = text_;
  if (rest.substr(0, recordsMark.size()) != recordsMark) return;
  rest.remove_prefix(recordsMark.size());
  std::string_view page;
  std::string_view record;
  while (takeSized(rest, page) && takeSized(rest, record)) byPage_[page] = record;
}

void LinkRecords::waitForRecords() const {
  if (reading_.joinable()) read_.wait();
}

bool LinkRecords::find(std::string_view page, std::uint64_t hash, std::size_t size,
                       PageLinks& links, std::string_view& record) const {
  waitForRecords();
  auto it = byPage_.find(page);
  if (it == byPage_.end() || !decodePageLinks(it->second, hash, size, links)) return false;
  record = it->second;
  return true;
}

void LinkRecords::save(std::span<LinkBook> books, const WriteOptions& how) const {
  waitForRecords();
  // A new file put in the place of the old, so that a build that reads it
  // meanwhile reads one of them whole; written in pieces, so that the
  // records are never held twice. Failing, it leaves the old one.
  OutputRecord none;
  OutputFile out(path_, how, none);
  Error e;
  std::string text(recordsMark);
  auto put = [&](std::string_view piece) {
    appendSized(text, piece);
    if (text.size() >= (std::size_t{1} << 20)) {
      if (e.empty()) e = out.write(text);
      text.clear();
    }
  };
  // In the order of their pages, whichever thread made each, so that the
  // records of an unchanged build are the bytes in place, which are kept.
  std::vector<std::pair<std::string_view, std::string_view>> records;
  for (const LinkBook& book : books) {
    for (const LinkBook::Record& record : book.records) {
      records.emplace_back(record.page,
                           record.found.empty() ? std::string_view(record.made) : record.found);
    }
  }
  std::sort(records.begin(), records.end());
  for (std::size_t k = 0; k < records.size(); ++k) {
    // A page written twice (a warning) keeps one of its records.
    if (k > 0 && records[k].first == records[k - 1].first) continue;
    put(records[k].first);
    put(records[k].second);
  }
  for (LinkBook& book : books) book.records = {};
  if (e.empty()) e = out.write(text);
  if (e.empty()) (void)out.commit();
}

std::string linkRecordsPath(std::string_view outputFolder) {
  std::string_view folder = outputFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return std::string(folderOf(folder)) + ".pavimero/links";
}

namespace {

// The texts a link found by its text may be written as: as it reads, with
// "&" as a reference (in HTML, and as rendered Markdown writes it), and
// with its escapes decoded (rendered Markdown escapes what it writes).
std::vector<std::string> writtenForms(std::string_view url) {
  std::vector<std::string> forms{std::string(url)};
  std::string referenced;
  for (char c : url) {
    if (c == '&') {
      referenced += "&amp;";
    } else {
      referenced += c;
    }
  }
  std::string decoded = percentDecoded(url);
  for (std::string* form : {&referenced, &decoded}) {
    if (std::find(forms.begin(), forms.end(), *form) == forms.end()) {
      forms.push_back(std::move(*form));
    }
  }
  return forms;
}

// Where some texts are written as URLs in a text: each after an opening
// "(", "<", quote, "=" or ": " (a Markdown link's destination or a
// reference's, an HTML attribute's value, a YAML value) and white space,
// up to the white space, quote, "<", ">", ")" or "`" that ends it. A text
// written elsewhere (in prose, as a link's words) is not one.
class WrittenUrls {
 public:
  void want(std::string form) {
    longest_ = std::max(longest_, form.size());
    spots_.try_emplace(std::move(form));
  }

  // Looks for them in `text`, which begins at `offset` of its file, in one
  // pass over it.
  void find(std::string_view text, std::size_t offset) {
    auto ends = [](char c) {
      return isHtmlSpace(c) || c == '"' || c == '\'' || c == '<' || c == '>' || c == ')' ||
             c == '`';
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      bool opens = c == '(' || c == '<' || c == '"' || c == '\'' || c == '=' ||
                   (c == ':' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t'));
      if (!opens) continue;
      std::size_t start = i + 1;
      while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
      // No longer than the longest text looked for, so that each byte is
      // looked at a bounded number of times.
      std::size_t end = start;
      std::size_t last = std::min(text.size(), start + longest_ + 1);
      while (end < last && !ends(text[end])) ++end;
      if (end == start || end - start > longest_) continue;
      auto it = spots_.find(text.substr(start, end - start));
      if (it != spots_.end()) it->second.push_back(offset + start);
    }
  }

  // Where the `nth` link of `forms` is written (the last one found when
  // fewer are, as when one reference serves many links), or `otherwise`.
  std::size_t place(const std::vector<std::string>& forms, std::size_t nth,
                    std::size_t otherwise) const {
    std::vector<std::size_t> spots;
    for (const std::string& form : forms) {
      auto it = spots_.find(form);
      if (it != spots_.end()) spots.insert(spots.end(), it->second.begin(), it->second.end());
    }
    if (spots.empty()) return otherwise;
    std::sort(spots.begin(), spots.end());
    spots.erase(std::unique(spots.begin(), spots.end()), spots.end());
    return spots[std::min(nth, spots.size() - 1)];
  }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return boost::hash<std::string_view>{}(text);
    }
  };
  boost::unordered_flat_map<std::string, std::vector<std::size_t>, TextHash, std::equal_to<>>
      spots_;
  std::size_t longest_ = 0;
};

// A link found broken on one thread, with what its warning needs.
struct Found {
  std::string path;      // the source's
  std::string pageName;  // the source's entry's, if it has one
  LinkSource source;
  std::string url;
  std::string page;
  std::size_t pages = 0;
  std::uint64_t times = 0;
  LinkProblem problem;
};

// The output folder's files as `written` records them.
OutputFiles outputFiles(const OutputRecord& written, bool pruned, std::string_view outputFolder) {
  OutputFiles files;
  files.pruned = pruned;
  for (const std::string& path : written.paths) {
    std::string_view name = path;
    if (name.substr(0, outputFolder.size()) != outputFolder) continue;
    name.remove_prefix(outputFolder.size());
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    std::string relative = withoutDots(name);
    if (!relative.empty() && relative.back() == '/') relative.pop_back();
    for (std::size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
      files.folders.insert(relative.substr(0, slash));
    }
    files.files.insert(std::move(relative));
  }
  return files;
}

// Checks the uses [from, to) of `book`.
void checkUses(const LinkBook& book, std::size_t from, std::size_t to, Checker& checker,
               std::vector<Found>& found) {
  for (std::size_t k = from; k < to; ++k) {
    const LinkBook::Use& use = book.uses[k];
    LinkProblem problem = checker.problemOf(use);
    if (problem.empty()) continue;
    found.push_back(
        {*use.source.path, use.source.pageName != nullptr ? *use.source.pageName : std::string(),
         use.source, use.url, book.pages[use.page], use.pages, use.times, std::move(problem)});
  }
}

// Piece `k` of `pieces` of `count` things.
std::pair<std::size_t, std::size_t> pieceOf(std::size_t count, std::size_t k, std::size_t pieces) {
  return {count * k / pieces, count * (k + 1) / pieces};
}

// A link broken one way from one place is one warning, however many pages
// or times it is there; the first page in byte order tells it. The links
// found are grouped where they are, each group by the one that tells it.
std::vector<Found*> groupedFound(std::vector<std::vector<Found>>& found) {
  struct Key {
    std::string_view path;
    std::uint64_t at;
    std::uint32_t entry, nth;
    std::string_view url;
    LinkProblem::Kind kind;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = boost::hash<std::string_view>{}(k.url);
      boost::hash_combine(h, k.path);
      boost::hash_combine(h, k.at);
      boost::hash_combine(h, k.entry);
      boost::hash_combine(h, k.nth);
      boost::hash_combine(h, static_cast<int>(k.kind));
      return h;
    }
  };
  boost::unordered_flat_map<Key, std::size_t, KeyHash> groupOf;
  std::vector<Found*> broken;
  std::size_t count = 0;
  for (const std::vector<Found>& list : found) count += list.size();
  groupOf.reserve(count);
  broken.reserve(count);
  for (std::vector<Found>& list : found) {
    for (Found& f : list) {
      Key key{f.path, f.source.at, f.source.entry, f.source.nth, f.url, f.problem.kind};
      auto [it, fresh] = groupOf.try_emplace(key, broken.size());
      if (fresh) {
        broken.push_back(&f);
        continue;
      }
      Found*& b = broken[it->second];
      f.pages += b->pages;
      f.times += b->times;
      if (f.page < b->page) {
        b = &f;
      } else {
        b->pages = f.pages;
        b->times = f.times;
      }
    }
  }
  return broken;
}

// A file that holds broken links, read once, its lines found once.
struct SourceText {
  std::string text;
  LineStarts lines;
  std::size_t order = 0;  // of its path among the others
};

struct Warning {
  const Found* found;
  std::size_t file;  // its path's order
  std::size_t at;
  Error message;
};

// The warnings of `broken`, placed in `texts` on `threads` threads, in the
// order of their places; where the links found by their text are written,
// each of their texts looked for once.
std::vector<Warning> placedWarnings(const std::vector<Found*>& broken,
                                    std::string_view outputFolder, std::size_t threads,
                                    std::unordered_map<std::string, SourceText>& texts) {
  using Extent = std::tuple<std::string_view, std::size_t, std::uint32_t>;
  struct Searched {
    std::vector<const Found*> links;
    WrittenUrls urls;
  };
  boost::unordered_flat_map<Extent, Searched, boost::hash<Extent>> searched;
  for (const Found* b : broken) {
    auto it = texts.try_emplace(b->path).first;
    if (b->source.within > 0) {
      searched[{it->first, b->source.at, b->source.within}].links.push_back(b);
    }
  }
  std::vector<std::pair<const std::string*, SourceText*>> toRead;
  toRead.reserve(texts.size());
  for (auto& [path, source] : texts) toRead.emplace_back(&path, &source);
  std::sort(toRead.begin(), toRead.end(),
            [](const auto& a, const auto& b) { return *a.first < *b.first; });
  for (std::size_t k = 0; k < toRead.size(); ++k) toRead[k].second->order = k;
  onThreads(threads, [&](std::size_t k) {
    auto [from, to] = pieceOf(toRead.size(), k, threads);
    for (std::size_t i = from; i < to; ++i) {
      (void)readFile(*toRead[i].first, toRead[i].second->text);
      toRead[i].second->lines = lineStartsOf(toRead[i].second->text);
    }
  });
  std::vector<std::pair<const Extent*, Searched*>> toSearch;
  toSearch.reserve(searched.size());
  for (auto& [extent, links] : searched) toSearch.emplace_back(&extent, &links);
  onThreads(threads, [&](std::size_t k) {
    auto [from, to] = pieceOf(toSearch.size(), k, threads);
    for (std::size_t i = from; i < to; ++i) {
      const auto& [path, start, within] = *toSearch[i].first;
      Searched& links = *toSearch[i].second;
      for (const Found* b : links.links) {
        for (std::string& form : writtenForms(b->url)) links.urls.want(std::move(form));
      }
      std::string_view text = texts.find(std::string(path))->second.text;
      std::size_t at = std::min(start, text.size());
      links.urls.find(text.substr(at, within), at);
    }
  });
  std::vector<Warning> warnings(broken.size());
  onThreads(threads, [&](std::size_t k) {
    auto [from, to] = pieceOf(broken.size(), k, threads);
    for (std::size_t i = from; i < to; ++i) {
      const Found& b = *broken[i];
      auto text = texts.find(b.path);
      std::size_t at = std::min<std::size_t>(b.source.at, text->second.text.size());
      if (b.source.within > 0) {
        at = searched.find({text->first, b.source.at, b.source.within})
                 ->second.urls.place(writtenForms(b.url), b.source.nth, at);
      }
      std::string message;
      if (b.source.entry != LinkSource::noEntry) {
        message += "entry " + std::to_string(b.source.entry);
        if (b.source.pageName != nullptr) message += " (" + quoted(b.pageName) + ")";
        message += ": ";
      }
      // What the counts count: the pages that have the link, and the times
      // they have it where that is more.
      std::string page = joinPath(outputFolder, b.page);
      std::string times = b.times > b.pages ? " (" + withThousands(b.times) + " times)" : "";
      message += "link " + quoted(b.url) + " in " +
                 (b.pages == 1 ? page + times
                               : withThousands(b.pages) + " pages" + times + ", the first " + page +
                                     (b.problem.kind == LinkProblem::Kind::noId ? "" : ","));
      message += b.problem.text;
      warnings[i] = {
          &b, text->second.order, at,
          errorAt(Kind::brokenLink, b.path, lineColumnAt(text->second.lines, at), message)};
    }
  });
  std::sort(warnings.begin(), warnings.end(), [](const Warning& a, const Warning& b) {
    return std::tie(a.file, a.at, a.found->source.entry, a.message.text) <
           std::tie(b.file, b.at, b.found->source.entry, b.message.text);
  });
  return warnings;
}

}  // namespace

Error checkLinks(std::span<LinkBook> books, const OutputRecord& written, bool pruned,
                 std::string_view outputFolder, Diagnostics& d) {
  BuildStep step("checking the links of the pages in " + std::string(outputFolder));
  // Each part on every thread: the pages too large to keep read back, the
  // links checked, the warnings placed; only giving them is done on one.
  std::size_t threads = std::max<std::size_t>(books.size(), 1);
  onThreads(books.size(), [&](std::size_t k) {
    LinkBook& book = books[k];
    std::vector<std::string> streamed = std::move(book.streamed);
    for (const std::string& page : streamed) {
      std::string html;
      if (readFile(joinPath(outputFolder, page), html).empty()) {
        notePage(book, outputFolder, page, html, readPageLinks(html), {});
      }
    }
  });
  OutputFiles files = outputFiles(written, pruned, outputFolder);
  PageNames names;
  names.made = books;
  // A page made on one thread may hold most links: each thread checks a
  // piece of every book.
  std::vector<std::vector<Found>> found(threads);
  onThreads(threads, [&](std::size_t k) {
    Checker checker(outputFolder, files, names);
    for (const LinkBook& book : books) {
      auto [from, to] = pieceOf(book.uses.size(), k, threads);
      checkUses(book, from, to, checker, found[k]);
    }
  });
  // Emptied on many threads rather than all on one.
  onThreads(books.size(), [&](std::size_t k) {
    LinkBook& book = books[k];
    book.numbers = {};
    book.uses = {};
    book.paths = {};
    book.pageNames = {};
    book.pages = {};
  });
  std::vector<Found*> broken = groupedFound(found);
  std::unordered_map<std::string, SourceText> texts;
  std::vector<Warning> warnings = placedWarnings(broken, outputFolder, threads, texts);
  d.hold();
  for (const Warning& w : warnings) {
    Error e = d.warn(w.message);
    if (!e.empty()) {
      // Made on another thread: what the build was doing is this one's.
      e.steps = liveBuildSteps();
      d.release();
      return std::move(e).at(texts.find(w.found->path)->second.text, w.at);
    }
  }
  d.release();
  return {};
}

}  // namespace pavimero
