/*
 * Warns of links within the built site that lead to a missing file, to a folder without index.html
 * or to an id that is not there. While pages are made, notePageMade and notePage resolve their
 * links to paths relative to the output folder and gather them in a LinkBook with the source place
 * they came from; streamed pages are put down by name alone. checkLinks runs after the files are
 * written, since it looks at the disk: it reads the streamed pages, merges and empties the books,
 * judges the uses through one Checker and folds like problems into one warning.
 */
#include "linkCheck.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "buildReport.h"
#include "dataEntries.h"
#include "fileDescriptor.h"
#include "fileOperations.h"
#include "nearNames.h"
#include "places.h"

namespace pavimero {

namespace {

// True for a letter followed by letters, digits, "+", "-" or "." up to a colon: "mailto:x" has a
// scheme, while "a/b:c" has none because the slash comes first.
bool hasScheme(std::string_view url) {
  if (url.empty() || !((url[0] | 0x20) >= 'a' && (url[0] | 0x20) <= 'z')) return false;
  for (char c : url.substr(1)) {
    if (c == ':') return true;
    bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    if (!letter && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// A URL starting with "//" takes its scheme from the page but names its own host, so it leaves the
// site too.
bool leadsOut(std::string_view url) { return url.substr(0, 2) == "//" || hasScheme(url); }

// Setting bit 0x20 turns an upper case letter into its lower case, so "F" and "f" both give 15; -1
// means no hex digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist and be valid, otherwise the "%" stays as written: "%41" becomes "A"
    // (4 * 16 + 1 = 65), while "%4" and "%zz" are kept.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The folder part of `path`, its last "/" included.
std::string_view folderOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// `path` with its "." and ".." segments worked out as a browser does, never
// above the top; a folder keeps its trailing "/".
std::string withoutDots(std::string_view path) {
  std::vector<std::string_view> kept;
  bool folder = path.empty() || path.back() == '/';
  std::size_t start = 0;
  // "<=" lets the empty segment after a final "/" have its turn. Empty segments are dropped, so
  // "a//b" gives "a/b".
  while (start <= path.size()) {
    std::size_t end = std::min(path.find('/', start), path.size());
    std::string_view segment = path.substr(start, end - start);
    bool last = end == path.size();
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
      // A final "." or ".." names a folder even without a slash after it: "a/b/.." gives "a/".
      folder = folder || last;
    } else if (segment == ".") {
      folder = folder || last;
    } else if (!segment.empty()) {
      kept.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k > 0) out += '/';
    out += kept[k];
  }
  // The top folder comes out as the empty string, not "/", and stateOf takes an empty path for a
  // folder.
  if (folder && !out.empty()) out += '/';
  return out;
}

// The path `url` names against `base`, its query and fragment left off.
std::string resolvedPath(std::string_view url, std::string_view base) {
  // The cut comes before decoding, so an escaped "%3F" or "%23" stays part of the file name
  // instead of starting a query or fragment.
  std::size_t end = url.find_first_of("?#");
  std::string path = percentDecoded(url.substr(0, end));
  // A URL of just a query or fragment, such as "#top", means the base itself.
  if (path.empty()) return std::string(base);
  if (path[0] == '/') return withoutDots(std::string_view(path).substr(1));
  // With base "docs/a.html", "../b.html" becomes "docs/../b.html" and then "b.html".
  return withoutDots(std::string(folderOf(base)) + path);
}

// Where the text at `at` of the page came from.
struct SourceRef {
  std::string_view path;
  std::size_t at = 0;
  const TextOrigin* value = nullptr;  // a data value's origin
  std::size_t within = 0;             // the bytes of the value as written, where known
};

SourceRef sourceRefAt(std::span<const TextOrigin> origins, std::string_view pagePath,
                      std::size_t at) {
  // The origins must be sorted by outAt: the search finds the first run that starts after `at`, so
  // the run before it is the one that holds `at`. With no run before it, the place is given in the
  // page itself.
  auto after = std::upper_bound(origins.begin(), origins.end(), at,
                                [](std::size_t a, const TextOrigin& o) { return a < o.outAt; });
  if (after == origins.begin()) return {pagePath, at};
  const TextOrigin& o = *(after - 1);
  if (o.file != nullptr) {
    // The offset into the run is carried over to the file, with 3 added for a byte order mark,
    // which fileAt does not count.
    return {o.file->path, o.fileAt + (at - o.outAt) + (o.file->byteOrderMark ? 3 : 0)};
  }
  const DataEntries& data = *o.data;
  if (data.fromMarkdown) {
    // The body, or else the front matter, holds the link.
    bool body = o.field.key == "body";
    // The exact place is not known here, so `within` has no limit and checkLinks searches for the
    // URL from this point to the end of the file.
    return {data.files[o.entry], body ? data.bodyAt[o.entry] : 0, &o, std::string_view::npos};
  }
  std::string_view text = data.source.view();
  std::string_view value = o.field.value;
  // The value's address tells whether it is a view into the data source. If so, the place is one
  // byte before it: a value of 20 bytes at offset 100 gives place 99 and 21 bytes to search.
  if (!value.empty() && value.data() > text.data() && value.data() < text.data() + text.size()) {
    return {o.dataPath, static_cast<std::size_t>(value.data() - text.data()) - 1, &o,
            value.size() + 1};
  }
  // The value lies elsewhere in memory, so its address gives no offset. The field's place is used,
  // or else the entry's, and `within` 0 means no search for the URL.
  std::size_t place = fieldPlace(data, o.field);
  return {o.dataPath, place != std::string_view::npos ? place : entryPlace(data, o.entry), &o, 0};
}

LinkSource sourceOf(const SourceRef& ref, std::string_view url) {
  LinkSource source{std::string(ref.path), ref.at, {}, {}, 0};
  if (ref.value == nullptr) return source;
  const TextOrigin& o = *ref.value;
  source.entry = "entry " + std::to_string(o.entry);
  // The entry number is checked before it is used as an index; the name is an addition that is
  // left out when the entry has none.
  if (o.entry < o.data->size()) {
    const DataField* name = findField((*o.data)[o.entry], "pageName");
    if (name != nullptr) source.entry += " (" + quoted(name->value) + ")";
  }
  if (ref.within > 0) {
    source.lookFor = url;
    source.within = ref.within;
  }
  return source;
}

bool isHtmlName(std::string_view path) { return path.ends_with(".html") || path.ends_with(".htm"); }

// What a link's target is found to be.
struct TargetState {
  enum class Kind { file, folderWithoutIndex, none } kind = Kind::none;
  std::string file;  // the file it leads to, relative to the output folder
};

bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TargetState stateOf(std::string_view outputFolder, const std::string& path) {
  std::string full = joinPath(outputFolder, path);
  bool folder = path.empty() || path.back() == '/';
  if (!folder && isFile(full)) return {TargetState::Kind::file, path};
  // A path without a final "/" may still name a folder, so "docs" goes on to try "docs/index.html"
  // just as "docs/" does.
  if (!folder && !isFolder(full)) return {};
  std::string index = folder ? path + "index.html" : path + "/index.html";
  if (isFile(joinPath(outputFolder, index))) return {TargetState::Kind::file, index};
  // Only a path with a final "/" still needs this check, as one without it was found to be a
  // folder above.
  if (folder && !isFolder(full)) return {};
  return {TargetState::Kind::folderWithoutIndex, path};
}

std::vector<std::string> namesInFolder(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir.get())) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // readdir promises no order, so sorting gives the search for a near name the same list on each
  // run.
  std::sort(names.begin(), names.end());
  return names;
}

// `url` with the last segment of its path replaced by `name`.
std::string withLastSegment(std::string_view url, std::string_view name) {
  std::size_t end = std::min(url.find_first_of("?#"), url.size());
  std::size_t segmentEnd = end;
  // A final "/" belongs to what is kept: "doc/#x" with "docs" becomes "docs/#x".
  if (segmentEnd > 0 && url[segmentEnd - 1] == '/') --segmentEnd;
  std::size_t slash = url.substr(0, segmentEnd).rfind('/');
  std::size_t segmentStart = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(url.substr(0, segmentStart)) + std::string(name) +
         std::string(url.substr(segmentEnd));
}

// One broken link, as warned of.
struct Broken {
  LinkSource source;
  std::string url;
  std::string page;
  std::size_t pages = 0;
  std::string problem;  // what follows the pages in the message
};

// The checks of one build: each target looked at once.
class Checker {
 public:
  // `names` is borrowed, must outlive the checker, and grows as namesOf reads further pages.
  Checker(std::string_view outputFolder,
          std::unordered_map<std::string, std::vector<std::string>>& names)
      : output_(outputFolder), names_(names) {}

  // What is wrong with `use`, or empty.
  std::string problemOf(const LinkBook::Use& use) {
    // Returns the text that follows the link in the message. Its beginning matters to checkLinks,
    // which groups problems by their first 12 characters and punctuates by whether the first is
    // ":".
    const LinkTarget& target = use.target;
    auto [it, fresh] = states_.try_emplace(target.path);
    if (fresh) it->second = stateOf(output_, target.path);
    const TargetState& state = it->second;
    std::string shown = joinPath(output_, state.file);
    if (state.kind == TargetState::Kind::folderWithoutIndex) {
      std::string folder = joinPath(output_, target.path);
      if (folder.back() == '/') folder.pop_back();
      return " leads to the folder " + folder + ", which has no index.html";
    }
    if (state.kind == TargetState::Kind::none) return " leads to no file" + fileSuggestion(use);
    // An empty fragment and "top" in any case lead to the top of a page without an id, and a file
    // not named as HTML has no ids to look up.
    if (!target.hasFragment || target.fragment.empty() ||
        equalIgnoringCase(target.fragment, "top") || !isHtmlName(state.file)) {
      return {};
    }
    const std::vector<std::string>& names = namesOf(state.file);
    std::string decoded = percentDecoded(target.fragment);
    for (const std::string& name : names) {
      // The fragment is tried as written and then decoded, so an id that itself holds a "%41" is
      // found as well as one that was escaped in the link.
      if (name == target.fragment || name == decoded) return {};
    }
    std::string problem = ": no element with id " + quoted(decoded) + " in " + shown;
    std::size_t near = nearestName(decoded, names);
    if (near != std::string_view::npos) problem += "; did you mean " + quoted(names[near]) + "?";
    return problem;
  }

 private:
  const std::vector<std::string>& namesOf(const std::string& file) {
    auto it = names_.find(file);
    if (it != names_.end()) return it->second;
    // A page the build did not make (a raw copy, or one already there).
    std::string html;
    // The entry is made before the file is read, so a file that cannot be read keeps an empty list
    // and is not tried again.
    std::vector<std::string>& names = names_[file];
    if (readFile(joinPath(output_, file), html).empty()) names = readPageLinks(html).names;
    return names;
  }

  std::string fileSuggestion(const LinkBook::Use& use) {
    std::string path = use.target.path;
    if (!path.empty() && path.back() == '/') path.pop_back();
    std::string_view folder = folderOf(path);
    std::string_view last = std::string_view(path).substr(folder.size());
    if (last.empty()) return {};
    std::string key(folder);
    auto [it, fresh] = folders_.try_emplace(key);
    // A folder is listed once, however many broken links point into it. One that cannot be opened
    // gives an empty list.
    if (fresh) it->second = namesInFolder(joinPath(output_, key.empty() ? "." : key));
    std::size_t near = nearestName(last, it->second);
    if (near == std::string_view::npos) return {};
    return "; did you mean " + quoted(withLastSegment(use.url, it->second[near])) + "?";
  }

  std::string output_;
  std::unordered_map<std::string, std::vector<std::string>>& names_;
  std::unordered_map<std::string, TargetState> states_;
  std::unordered_map<std::string, std::vector<std::string>> folders_;
};

}  // namespace

// Sets `base` to the path that relative links start from: the page itself, or its base href
// resolved against the page. False means the base leads out of the site, and `base` is then left
// as it was.
bool linkBase(const PageLinks& links, std::string_view page, std::string& base) {
  if (!links.hasBase || links.base.empty()) {
    base = page;
    return true;
  }
  if (leadsOut(links.base)) return false;
  base = resolvedPath(links.base, page);
  return true;
}

// `target` is changed only when the link stays inside the site. The fragment is kept as written,
// while the path is decoded.
bool internalTarget(std::string_view url, std::string_view base, LinkTarget& target) {
  if (leadsOut(url)) return false;
  std::size_t hash = url.find('#');
  target.hasFragment = hash != std::string_view::npos;
  target.fragment = target.hasFragment ? std::string(url.substr(hash + 1)) : std::string();
  target.path = resolvedPath(url.substr(0, hash), base);
  return true;
}

void notePage(LinkBook& book, std::string_view outputFolder, std::string_view page,
              std::string_view html, std::span<const TextOrigin> origins) {
  PageLinks links = readPageLinks(html);
  std::size_t serial = ++book.serial;
  // The names are stored before the base is looked at, because other pages may link to ids here
  // even when this page's own links are not checked.
  book.names[std::string(page)] = std::move(links.names);
  std::string base;
  if (!linkBase(links, page, base)) return;
  std::string pagePath = joinPath(outputFolder, page);
  LinkTarget target;
  for (FoundLink& link : links.links) {
    if (!internalTarget(link.url, base, target)) continue;
    SourceRef ref =
        origins.empty() ? SourceRef{pagePath, link.at} : sourceRefAt(origins, pagePath, link.at);
    // The key joins target, fragment and source place, so one template link with one target on
    // many pages is a single use. The zero bytes keep neighbouring parts from running together,
    // and the "#" tells an empty fragment from none.
    std::string& key = book.key;
    key = target.path;
    key += '\0';
    if (target.hasFragment) key += '#' + target.fragment;
    key += '\0';
    key += ref.path;
    key += '\0';
    key += std::to_string(ref.at);
    if (ref.value != nullptr) key += '\0' + std::to_string(ref.value->entry) + '\0';
    if (ref.value != nullptr) key += ref.value->field.key;
    auto [it, fresh] = book.uses.try_emplace(key);
    LinkBook::Use& use = it->second;
    if (fresh) {
      // sourceOf has to come before the move, as it copies the URL into lookFor.
      use.source = sourceOf(ref, link.url);
      use.url = std::move(link.url);
      use.page = page;
      use.target = target;
    } else if (use.lastSerial == serial) {
      continue;
    } else if (page < use.page) {
      // Keeping the smallest page name makes the page shown independent of the order in which
      // pages were noted.
      use.page = page;
      use.url = std::move(link.url);
    }
    use.lastSerial = serial;
    ++use.pages;
  }
}

void notePageMade(LinkBook& book, std::string_view outputFolder, std::string_view target,
                  std::string_view bytes, bool streamed, std::span<const TextOrigin> origins) {
  std::string_view page = target;
  // The prefix is taken off only when a "/" follows it, so with output folder "out" the path
  // "out2/a.html" is left whole.
  if (page.substr(0, outputFolder.size()) == outputFolder && page.size() > outputFolder.size() &&
      page[outputFolder.size()] == '/') {
    page.remove_prefix(outputFolder.size() + 1);
  }
  std::string name = withoutDots(page);
  if (streamed) {
    // The links of a streamed page are read from its file later, so neither `bytes` nor `origins`
    // is used here.
    book.streamed.push_back(std::move(name));
  } else {
    notePage(book, outputFolder, name, bytes, origins);
  }
}

Error checkLinks(std::span<LinkBook> books, std::string_view outputFolder, Diagnostics& d) {
  BuildStep step("checking the links of the pages in " + std::string(outputFolder));
  for (LinkBook& book : books) {
    std::vector<std::string> streamed = std::move(book.streamed);
    for (const std::string& page : streamed) {
      std::string html;
      if (readFile(joinPath(outputFolder, page), html).empty()) {
        // Without origins, a link from a streamed page is placed in the page file itself.
        notePage(book, outputFolder, page, html, {});
      }
    }
  }
  std::unordered_map<std::string, LinkBook::Use> uses;
  std::unordered_map<std::string, std::vector<std::string>> names;
  for (LinkBook& book : books) {
    for (auto& [key, use] : book.uses) {
      // try_emplace leaves `use` unmoved when the key is already there, so its pages, page and url
      // can still be read below.
      auto [it, fresh] = uses.try_emplace(key, std::move(use));
      if (fresh) continue;
      LinkBook::Use& kept = it->second;
      kept.pages += use.pages;
      if (use.page < kept.page) {
        kept.page = std::move(use.page);
        kept.url = std::move(use.url);
      }
    }
    book.uses.clear();
    for (auto& [page, list] : book.names) names[page] = std::move(list);
    book.names.clear();
  }
  // The links broken the same way from one place, as one.
  Checker checker(outputFolder, names);
  // The outer key is the source place and the inner one the kind of problem. Ordered maps give the
  // warnings a fixed order, which the unordered `uses` would not.
  std::map<std::pair<std::string, std::size_t>, std::map<std::string, Broken>> broken;
  for (auto& [key, use] : uses) {
    std::string problem = checker.problemOf(use);
    if (problem.empty()) continue;
    // Problems of one kind from one place are one; the first page tells.
    std::string kind = problem.substr(0, 12);
    std::string place = use.source.path;
    place += '\0' + use.source.entry + '\0' + use.source.lookFor;
    Broken& b = broken[{place, use.source.at}][kind];
    if (b.pages == 0 || use.page < b.page) {
      b.source = use.source;
      b.url = use.url;
      b.page = use.page;
      b.problem = std::move(problem);
    }
    b.pages += use.pages;
  }
  std::unordered_map<std::string, std::string> texts;
  for (auto& [place, kinds] : broken) {
    for (auto& [kind, b] : kinds) {
      auto [it, fresh] = texts.try_emplace(b.source.path);
      // A failed read does not stop the check; the warning is still given, with its offset limited
      // to the text at hand.
      if (fresh) (void)readFile(b.source.path, it->second);
      const std::string& text = it->second;
      std::size_t at = b.source.at;
      if (!b.source.lookFor.empty()) {
        // The URL looked for is the decoded one, so it may be absent from the source or lie beyond
        // the value; the place then stays where it was.
        std::size_t found = text.find(b.source.lookFor, at);
        if (found != std::string::npos && found - at < b.source.within) at = found;
      }
      at = std::min(at, text.size());
      std::string message = placeText(b.source.path, text, at);
      if (!b.source.entry.empty()) message += ": " + b.source.entry;
      std::string page = joinPath(outputFolder, b.page);
      // A problem that starts with ":" follows the page name directly, while " leads to" after a
      // count of pages needs a comma to close "the first ...".
      message += ": link " + quoted(b.url) + " in " +
                 (b.pages == 1 ? page
                               : withThousands(b.pages) + " pages, the first " + page +
                                     (b.problem[0] == ':' ? "" : ","));
      message += b.problem;
      Error e = d.warn(message);
      // An error handed back by warn ends the check at once, so the links after it are not
      // reported.
      if (!e.empty()) return std::move(e).at(text, at);
    }
  }
  return {};
}

}  // namespace pavimero
