/*
 * Splits paths at slashes and drops empty and "." parts, in one walk that the normalized text, the
 * list of parts and the hash all share. The hash therefore mixes just the bytes the normalized
 * text would hold. A ".." is kept as an ordinary part.
 */
#include "paths.h"

namespace pavimero {

namespace {

// Calls `each` with every part of `path` that names something: not empty,
// not ".".
template <typename Each>
void forEachPart(std::string_view path, Each&& each) {
  std::size_t pos = 0;
  // When pos equals the size, the last part is empty and skipped, and pos then passes the size,
  // which ends the loop.
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (!part.empty() && part != ".") each(part);
  }
}

void normalizeInto(std::string_view path, std::string& out) {
  out.clear();
  if (!path.empty() && path.front() == '/') out += '/';
  forEachPart(path, [&](std::string_view part) {
    // A leading slash already ends out, so "/a//./b/" gives "/a/b".
    if (!out.empty() && out.back() != '/') out += '/';
    out.append(part);
  });
}

}  // namespace

std::string normalizedPath(std::string_view path) {
  std::string out;
  normalizeInto(path, out);
  return out;
}

std::vector<std::string_view> namedParts(std::string_view path) {
  std::vector<std::string_view> parts;
  forEachPart(path, [&](std::string_view part) { parts.push_back(part); });
  return parts;
}

std::uint64_t normalizedHash(std::string_view path) {
  std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
  auto mix = [&](char c) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  };
  if (!path.empty() && path.front() == '/') mix('/');
  bool first = true;
  forEachPart(path, [&](std::string_view part) {
    if (!first) mix('/');
    first = false;
    for (char c : part) mix(c);
  });
  return h;
}

}  // namespace pavimero
