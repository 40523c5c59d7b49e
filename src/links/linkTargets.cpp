#include "linkTargets.h"

#include <algorithm>
#include <vector>

#include "text.h"

namespace pavimero {

namespace {

bool hasScheme(std::string_view url) {
  if (url.empty() || !((url[0] | 0x20) >= 'a' && (url[0] | 0x20) <= 'z')) return false;
  for (char c : url.substr(1)) {
    if (c == ':') return true;
    bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    if (!letter && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

bool leadsOut(std::string_view url) { return url.substr(0, 2) == "//" || hasScheme(url); }

// Where the query or the fragment of `url` begins, or its size: a loop of
// its own, as find_first_of looks for each byte of the set in turn.
std::size_t pathEnd(std::string_view url) {
  std::size_t i = 0;
  while (i < url.size() && url[i] != '?' && url[i] != '#') ++i;
  return i;
}

// `url` as a browser reads it over http: a backslash before the query or
// the fragment is a slash (\\host leads out, sub\b.html into sub/).
std::string_view withSlashes(std::string_view url, std::string& scratch) {
  std::size_t end = pathEnd(url);
  if (url.substr(0, end).find('\\') == std::string_view::npos) return url;
  scratch.assign(url);
  std::replace(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(end), '\\', '/');
  return scratch;
}

}  // namespace

std::string_view folderOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string withoutDots(std::string_view path) {
  std::vector<std::string_view> kept;
  bool folder = path.empty() || path.back() == '/';
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = std::min(path.find('/', start), path.size());
    std::string_view segment = path.substr(start, end - start);
    bool last = end == path.size();
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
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
  if (folder && !out.empty()) out += '/';
  return out;
}

namespace {

// Whether `path` names what it spells: no escape, and no ".", ".." or
// empty segment (but the last, of a folder's trailing "/").
bool spelledPlainly(std::string_view path) {
  if (path.find('%') != std::string_view::npos) return false;
  for (std::size_t start = 0; start < path.size();) {
    std::size_t end = std::min(path.find('/', start), path.size());
    std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

// Sets `out` to the path `url` names against `base` (a path as this makes
// them), its query and fragment left off. Most links spell their path
// plainly, and are joined to the base's folder as they are.
void resolvePath(std::string_view url, std::string_view base, std::string& out) {
  std::string_view written = url.substr(0, pathEnd(url));
  bool absolute = !written.empty() && written[0] == '/';
  if (spelledPlainly(absolute ? written.substr(1) : written)) {
    if (written.empty()) {
      out.assign(base);
    } else if (absolute) {
      out.assign(written.substr(1));
    } else {
      out.assign(folderOf(base));
      out.append(written);
    }
    return;
  }
  std::string path = percentDecoded(written);
  if (path.empty()) {
    out.assign(base);
  } else if (path[0] == '/') {
    out = withoutDots(std::string_view(path).substr(1));
  } else {
    out = withoutDots(std::string(folderOf(base)) + path);
  }
}

}  // namespace

bool linkBase(const PageLinks& links, std::string_view page, std::string& base) {
  if (!links.hasBase || links.base.empty()) {
    base = page;
    return true;
  }
  std::string scratch;
  std::string_view href = withSlashes(links.base, scratch);
  if (leadsOut(href)) return false;
  resolvePath(href, page, base);
  return true;
}

bool internalTarget(std::string_view url, std::string_view base, LinkTarget& target) {
  std::string scratch;
  url = withSlashes(url, scratch);
  if (leadsOut(url)) return false;
  std::size_t hash = url.find('#');
  target.hasFragment = hash != std::string_view::npos;
  if (target.hasFragment) {
    target.fragment.assign(url.substr(hash + 1));
  } else {
    target.fragment.clear();
  }
  resolvePath(url.substr(0, hash), base, target.path);
  return true;
}

}  // namespace pavimero
