/*
 * Decides from the earlier log whether a page can stand as it is, and packs what the next log
 * needs to decide the same. A page goes to the log through logPageMade when it is made, or through
 * keepPage when it is kept, and both add to the list of their own thread, so no lock is taken.
 * Link places are packed as short numbers that name files by their position in the page's list of
 * reads, so that list must keep its order from encoding to decoding.
 */
#include "pageTrust.h"

#include <algorithm>

#include "hashing.h"

namespace pavimero {

namespace {

// Numbers in as few bytes as they need: a page of many links keeps many.
void putShort(std::string& out, std::uint64_t v) {
  // Seven bits go out at a time, the lowest first, with the top bit set while more follow: 300
  // becomes 0xAC 0x02, and anything below 128 takes one byte.
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

// Once `ok` is false it stays so, and failed reads give 0 or an empty text, so a caller may read
// on and check once at the end. A number that has not ended after ten bytes fails.
struct ShortReader {
  std::string_view rest;
  bool ok = true;
  std::uint64_t number() {
    std::uint64_t v = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
      if (rest.empty()) break;
      auto byte = static_cast<unsigned char>(rest.front());
      rest.remove_prefix(1);
      v |= std::uint64_t{byte & 0x7Fu} << shift;
      if ((byte & 0x80) == 0) return v;
    }
    ok = false;
    return 0;
  }
  std::string_view text() {
    std::uint64_t n = number();
    if (!ok || n > rest.size()) {
      ok = false;
      return {};
    }
    std::string_view t = rest.substr(0, n);
    rest.remove_prefix(n);
    return t;
  }
};

// A place's file is one the page read, by its number among `reads`, or the
// output page itself.
constexpr std::uint64_t ownPage = 0;

}  // namespace

bool encodeLinkPlaces(const std::vector<LinkPlace>& places, const std::vector<std::string>& reads,
                      std::string_view pagePath, std::string& out) {
  // When this returns false, `out` already holds part of the encoding and must be thrown away.
  putShort(out, places.size());
  const std::string* lastName = nullptr;
  for (const LinkPlace& p : places) {
    std::uint64_t file = ownPage;
    if (p.path != pagePath) {
      auto it = std::find(reads.begin(), reads.end(), p.path);
      if (it == reads.end()) return false;  // a place no unchanged file keeps
      file = static_cast<std::uint64_t>(it - reads.begin()) + 1;
    }
    putShort(out, file);
    putShort(out, p.at);
    putShort(out, p.within);
    putShort(out, p.nth);
    // No entry in one byte; the links of one entry mostly come together.
    putShort(out, static_cast<std::uint32_t>(p.entry + 1));
    // 0 stands for no name, 1 for a name that follows, 2 for the last name written, even where
    // unnamed places came between.
    if (!p.named) {
      putShort(out, 0);
    } else if (lastName != nullptr && *lastName == p.pageName) {
      putShort(out, 2);
    } else {
      putShort(out, 1);
      putShort(out, p.pageName.size());
      out += p.pageName;
      lastName = &p.pageName;
    }
  }
  return true;
}

bool decodeLinkPlaces(std::string_view bytes, const std::vector<std::string>& reads,
                      const std::string& pagePath, std::vector<LinkPlace>& places) {
  ShortReader r{bytes};
  std::uint64_t n = r.number();
  // Each place takes at least six bytes, so a larger count is damage, refused before memory is
  // taken for it.
  if (n > bytes.size()) return false;
  // Sized once, so that `lastName` can point into an element while later ones are filled.
  places.resize(n);
  const std::string* lastName = nullptr;
  for (LinkPlace& p : places) {
    std::uint64_t file = r.number();
    if (file > reads.size()) return false;
    p.path = file == ownPage ? pagePath : reads[file - 1];
    p.at = r.number();
    p.within = static_cast<std::uint32_t>(r.number());
    p.nth = static_cast<std::uint32_t>(r.number());
    // A stored 0 wraps round to the largest 32-bit value, undoing the encoder's + 1.
    p.entry = static_cast<std::uint32_t>(r.number()) - 1;
    std::uint64_t named = r.number();
    p.named = named != 0;
    if (named == 2 && lastName == nullptr) return false;
    if (named == 2) p.pageName = *lastName;
    if (named == 1) {
      p.pageName = r.text();
      lastName = &p.pageName;
    }
    if (named > 2) return false;
  }
  // Bytes left over are refused just as missing ones are.
  return r.ok && r.rest.empty();
}

void PageKey::add(std::string_view text) {
  // The length goes first so that "ab", "c" and "a", "bc" give different keys.
  add(static_cast<std::uint64_t>(text.size()));
  bytes_ += text;
}

void PageKey::add(std::uint64_t number) {
  bytes_.append(reinterpret_cast<const char*>(&number), sizeof number);
}

void PageKey::add(DataEntry entry) {
  add(static_cast<std::uint64_t>(entry.size()));
  for (const DataField& field : entry) {
    add(field.key);
    add(field.value);
  }
}

// The lowest bit is set so that a key is never 0, which makePage takes as no key.
std::uint64_t PageKey::value() const { return stableHash(bytes_) | 1; }

std::size_t keptPages(const PageTrust& trust) {
  std::size_t n = 0;
  for (std::size_t k : trust.kept) n += k;
  return n;
}

std::uint64_t loggedKey(std::uint64_t values, std::uint64_t key) {
  std::string both(reinterpret_cast<const char*>(&values), sizeof values);
  both.append(reinterpret_cast<const char*>(&key), sizeof key);
  return stableHash(both);
}

bool keepPage(PageTrust& trust, WorkItem& item, std::size_t thread, std::uint64_t key,
              std::string_view outputFolder, LinkBook* book, const LinkRecords* records) {
  // Nothing in `trust` or `item` changes until every check has passed, so after a false the page
  // can be made as if this had not been called.
  if (trust.log == nullptr || item.superseded) return false;
  LoggedOutput logged;
  if (!trust.log->find(item.target, logged) || logged.values != loggedKey(trust.lastValues, key) ||
      logged.given.empty()) {
    return false;
  }
  LoggedPage page{
      .target = item.target, .key = key, .hash = logged.madeHash, .size = logged.madeSize};
  // The order of `logged.reads` is kept, because the places count files by it: with reads 4 and 1,
  // file number 2 is the record's input 1.
  for (std::uint32_t read : logged.reads) {
    if (read >= trust.unchanged.size() || trust.unchanged[read] == 0) return false;
    page.reads.push_back(trust.record->inputs[read].path);
  }
  // The log keeps "p" and the places; a page logged otherwise is made.
  std::string_view given = logged.given;
  if (given.front() != 'p') return false;
  given.remove_prefix(1);
  std::vector<LinkPlace> places;
  if (!decodeLinkPlaces(given, page.reads, item.target, places) || !outputInPlace(logged))
    return false;
  // Comes last of the checks, since it notes links in the book, which a page that is then made
  // would note again.
  if (book != nullptr && !notePageKept(*book, outputFolder, item.target, logged.madeHash,
                                       logged.madeSize, places, *records)) {
    return false;
  }
  item.trusted = true;
  ++trust.kept[thread];
  // `toldByBytes` may be left empty by a caller that does not need the count; `kept` must have a
  // slot for the thread.
  if (!logged.outputSettled && thread < trust.toldByBytes.size()) ++trust.toldByBytes[thread];
  if (trust.logging) {
    page.places = std::string(logged.given);
    if (logged.outputSettled) page.output = logged.output;
    trust.pages[thread].push_back(std::move(page));
  }
  return true;
}

void logPageMade(PageTrust& trust, const WorkItem& item, std::size_t thread, std::uint64_t key,
                 const PageReads& reads, std::string_view bytes,
                 const std::vector<LinkPlace>* places) {
  if (!trust.logging || reads.untold || item.superseded || item.file) return;
  LoggedPage page{.target = item.target, .key = key};
  // Repeats are dropped before the places are encoded, as their numbers refer to this shorter
  // list.
  for (const std::string& read : reads.files) {
    if (std::find(page.reads.begin(), page.reads.end(), read) == page.reads.end()) {
      page.reads.push_back(read);
    }
  }
  page.places = "p";
  if (places != nullptr && !encodeLinkPlaces(*places, page.reads, item.target, page.places)) return;
  // A count of zero, so that keepPage decodes an empty list and not a damaged one.
  if (places == nullptr) putShort(page.places, 0);
  page.hash = stableHash(bytes);
  page.size = bytes.size();
  trust.pages[thread].push_back(std::move(page));
}

}  // namespace pavimero
