#include "dataEntries.h"

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <cstdint>
#include <cstring>

#include "errors.h"
#include "fileOperations.h"
#include "jsonInput.h"
#include "nearNames.h"
#include "onThreads.h"
#include "places.h"
#include "text.h"
#include "yamlEntries.h"

namespace pavimero {

namespace json = boost::json;

const DataField* findField(DataEntry entry, std::string_view key) {
  std::size_t lo = 0;
  std::size_t hi = entry.size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (entry[mid].key < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < entry.size() && entry[lo].key == key ? &entry[lo] : nullptr;
}

namespace {

// The offset after the JSON value at `i` of a well-formed document.
std::size_t skipJsonValue(std::string_view t, std::size_t i) {
  std::size_t depth = 0;
  while (i < t.size()) {
    char c = t[i];
    if (c == '"') {
      for (++i; i < t.size() && t[i] != '"'; ++i) {
        if (t[i] == '\\') ++i;
      }
      ++i;
    } else if (c == '[' || c == '{') {
      ++depth;
      ++i;
    } else if (c == ']' || c == '}') {
      if (depth == 0) return i;
      --depth;
      ++i;
    } else if (c == ',' && depth == 0) {
      return i;
    } else {
      ++i;
    }
    if (depth == 0 && (c == '"' || c == ']' || c == '}')) return i;
  }
  return i;
}

}  // namespace

void addDefaults(DataEntries& entries, DataEntry defaults) {
  if (defaults.empty()) return;
  std::vector<DataField> fields;
  fields.reserve(entries.fields.size() + entries.size() * defaults.size());
  std::vector<std::size_t> ends;
  ends.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    DataEntry entry = entries[i];
    std::size_t d = 0;
    for (const DataField& own : entry) {
      for (; d < defaults.size() && defaults[d].key < own.key; ++d) fields.push_back(defaults[d]);
      if (d < defaults.size() && defaults[d].key == own.key) ++d;
      fields.push_back(own);
    }
    fields.insert(fields.end(), defaults.begin() + static_cast<std::ptrdiff_t>(d), defaults.end());
    ends.push_back(fields.size());
  }
  entries.fields = std::move(fields);
  for (std::size_t i = 0; i < ends.size(); ++i) {
    std::size_t begin = i == 0 ? 0 : ends[i - 1];
    entries.list[i] = {entries.fields.data() + begin, ends[i] - begin};
  }
}

std::size_t entryPlace(const DataEntries& entries, std::size_t index) {
  if (entries.fromYaml) {
    return index < entries.yamlAt.size() ? entries.yamlAt[index] : std::string_view::npos;
  }
  std::string_view t = entries.source.view();
  std::size_t i = skipJsonBlanks(t, byteOrderMarkLength(t));
  if (i >= t.size() || t[i] != '[') return std::string_view::npos;
  i = skipJsonBlanks(t, i + 1);
  for (std::size_t k = 0; k < index; ++k) {
    i = skipJsonBlanks(t, skipJsonValue(t, i));
    if (i >= t.size() || t[i] != ',') return std::string_view::npos;
    i = skipJsonBlanks(t, i + 1);
  }
  return i < t.size() ? i : std::string_view::npos;
}

std::size_t fieldPlace(const DataEntries& entries, const DataField& field) {
  std::string_view source = entries.source.view();
  if (entries.fromYaml) {
    // The entry that holds it, then its value read anew.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      DataEntry entry = entries[i];
      if (entry.empty() || &field < entry.data() || &field >= entry.data() + entry.size()) continue;
      return yamlValuePlace(source, source, 1, i, field.key);
    }
    return std::string_view::npos;
  }
  const char* key = field.key.data();
  if (key <= source.data() || key >= source.data() + source.size()) return std::string_view::npos;
  return static_cast<std::size_t>(key - source.data()) - 1;
}

namespace {

// The number of ':' in `text`, eight bytes at a time.
std::size_t countColons(std::string_view text) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
  std::size_t count = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    std::uint64_t x = word ^ (ones * ':');
    // The high bit of each byte of `nonzero` is set where x has a nonzero byte;
    // the multiplication adds up the bytes of `colons`, each 0 or 1.
    std::uint64_t nonzero = ((x & low7) + low7) | x;
    std::uint64_t colons = (~nonzero & ~low7) >> 7;
    count += static_cast<std::size_t>((colons * ones) >> 56);
  }
  for (; i < text.size(); ++i) count += text[i] == ':';
  return count;
}

struct NonObject {
  std::size_t index;
  std::string_view kind;
};

// Builds entries from the parser's events. Depth counts the open containers:
// 1 inside the top array, 2 inside an entry's object, one more inside each
// object of its members, which give fields named by their paths; what lies
// inside an array is checked by the parser but does not reach the entries.
class EntryHandler {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  EntryHandler(DataEntries& out, std::string_view source, bool lists = false)
      : out_(out), source_(source), lists_(lists) {}

  bool topIsArray() const { return topIsArray_; }
  std::string_view topKind() const { return topKind_; }
  const std::vector<NonObject>& nonObjects() const { return nonObjects_; }

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

  bool on_array_begin(json::error_code&) {
    if (depth_ == 0) topIsArray_ = true;
    if (atEntryMember()) {
      elementKey(false, {});
      addField({});
      // A list's items are fields of their own, named by their indices.
      if (lists_) open(true);
    } else {
      scalar("an array");
    }
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t, json::error_code&) {
    --depth_;
    if (closes(true)) {
      Array& array = arrays_.back();
      out_.fields[array.field].value = array.flat ? keep(array.joined) : std::string_view();
      arrays_.pop_back();
      close();
    }
    return true;
  }
  bool on_object_begin(json::error_code&) {
    if (depth_ == 0) topKind_ = "an object";
    if (depth_ == 1 && topIsArray_) {
      inEntry_ = true;
      entryStart_ = out_.fields.size();
    }
    if (atEntryMember()) {
      // An object's members are fields of their own, named by their paths.
      elementKey(false, {});
      addField({});
      open(false);
    }
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t, json::error_code&) {
    --depth_;
    if (closes(false)) close();
    if (depth_ == 1 && inEntry_) {
      inEntry_ = false;
      finishEntry();
    }
    return true;
  }

  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    if (atEntryMember()) pending_.append(s.data(), s.size());
    return true;
  }
  bool on_key(json::string_view s, std::size_t n, json::error_code&) {
    if (!atEntryMember()) return true;
    key_ = finishText(s, n);
    if (!prefixes_.empty()) key_ = keep(path_ + std::string(key_));
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    if (atEntryMember()) pending_.append(s.data(), s.size());
    return true;
  }
  bool on_string(json::string_view s, std::size_t n, json::error_code&) {
    if (atEntryMember()) {
      std::string_view text = finishText(s, n);
      elementKey(true, text);
      addField(text);
    } else {
      scalar("a text");
    }
    return true;
  }
  bool on_number_part(json::string_view s, json::error_code&) {
    if (atEntryMember()) pending_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t, json::string_view s, json::error_code&) { return number(s); }
  bool on_uint64(std::uint64_t, json::string_view s, json::error_code&) { return number(s); }
  bool on_double(double, json::string_view s, json::error_code&) { return number(s); }
  bool on_bool(bool b, json::error_code&) {
    if (atEntryMember()) {
      elementKey(true, b ? "true" : writtenNothing[0]);
      addField(b ? "true" : writtenNothing[0]);
    } else {
      scalar(b ? "true" : "false");
    }
    return true;
  }
  bool on_null(json::error_code&) {
    if (atEntryMember()) {
      elementKey(true, {});
      addField({});
    } else {
      scalar("null");
    }
    return true;
  }

 private:
  bool number(json::string_view s) {
    if (atEntryMember()) {
      std::string_view text = finishText(s, pending_.size() + s.size());
      elementKey(true, text);
      addField(text);
    } else {
      scalar("a number");
    }
    return true;
  }

  bool atEntryMember() const {
    return inEntry_ && depth_ == 2 + static_cast<int>(prefixes_.size());
  }

  // A value that is not an object: at the top it decides the file's kind; as
  // an element of the top array it gives an entry without keys.
  void scalar(std::string_view kind) {
    if (depth_ == 0) topKind_ = kind;
    if (depth_ == 1 && topIsArray_) {
      nonObjects_.push_back({out_.ends.size(), kind});
      out_.ends.push_back(out_.fields.size());
    }
  }

  // Opens the object or list whose field was added last, its members or
  // items named below it.
  void open(bool list) {
    if (!nested_) {
      nested_ = true;
      depths_.assign(out_.fields.size() - entryStart_, 0);
    }
    if (list) arrays_.push_back({out_.fields.size() - 1, 0, true, {}});
    prefixes_.push_back(path_.size());
    listsOpen_.push_back(list ? 1 : 0);
    path_.assign(key_);
    path_ += '.';
  }

  // Whether the end just read closes an object or list that open() opened.
  bool closes(bool list) const {
    return inEntry_ && !prefixes_.empty() && depth_ == 1 + static_cast<int>(prefixes_.size()) &&
           (listsOpen_.back() != 0) == list;
  }

  void close() {
    path_.resize(prefixes_.back());
    prefixes_.pop_back();
    listsOpen_.pop_back();
  }

  // An item of a list is named by its index, and a text joins the list's
  // text.
  void elementKey(bool text, std::string_view value) {
    if (listsOpen_.empty() || listsOpen_.back() == 0) return;
    Array& array = arrays_.back();
    key_ = keep(path_ + std::to_string(array.next));
    if (!text) array.flat = false;
    if (array.flat) {
      if (array.next > 0) array.joined += ", ";
      array.joined.append(value);
    }
    ++array.next;
  }

  void addField(std::string_view value) {
    out_.fields.push_back({key_, value});
    if (nested_) depths_.push_back(prefixes_.size());
  }

  // The whole of a key or value whose last piece is `last` and whose length is
  // `n`: a view into the file when it stands there as one plain piece,
  // otherwise a copy kept with the entries.
  std::string_view finishText(json::string_view last, std::size_t n) {
    std::string_view piece(last.data(), last.size());
    if (pending_.empty() && n == piece.size() && isInSource(piece)) return piece;
    pending_.append(piece);
    std::string_view kept = keep(pending_);
    pending_.clear();
    return kept;
  }

  bool isInSource(std::string_view s) const {
    return std::less_equal<>()(source_.data(), s.data()) &&
           std::less_equal<>()(s.data() + s.size(), source_.data() + source_.size());
  }

  std::string_view keep(std::string_view s) {
    if (s.empty()) return {};
    constexpr std::size_t blockSize = std::size_t{64} * 1024;
    if (s.size() > blockSize / 4) {
      out_.decoded.push_back(std::make_unique<char[]>(s.size()));
      std::memcpy(out_.decoded.back().get(), s.data(), s.size());
      return {out_.decoded.back().get(), s.size()};
    }
    if (blockLeft_ < s.size()) {
      out_.decoded.push_back(std::make_unique<char[]>(blockSize));
      block_ = out_.decoded.back().get();
      blockLeft_ = blockSize;
    }
    std::memcpy(block_, s.data(), s.size());
    std::string_view kept(block_, s.size());
    block_ += s.size();
    blockLeft_ -= s.size();
    return kept;
  }

  // Puts the entry's fields in ascending order of their keys and keeps the
  // last of each run of equal keys. Entries of one file mostly list the same
  // keys in the same order, so the order worked out for one entry is reused
  // for the next one with the same keys.
  void finishEntry() {
    std::vector<DataField>& f = out_.fields;
    if (nested_) {
      finishNestedEntry();
      return;
    }
    std::size_t n = f.size() - entryStart_;
    bool same = n == orderKeys_.size();
    for (std::size_t i = 0; same && i < n; ++i) same = f[entryStart_ + i].key == orderKeys_[i];
    if (!same) makeOrder(n);
    scratch_.assign(f.begin() + static_cast<std::ptrdiff_t>(entryStart_), f.end());
    f.resize(entryStart_);
    for (std::size_t k : order_) f.push_back(scratch_[k]);
    out_.ends.push_back(f.size());
  }

  // finishEntry for an entry that holds objects, whose fields stand in the
  // order of the file with how deep in them each is: of a key given again
  // in one object the later counts, the members of the earlier gone with
  // it; of the fields left with one name, the one of fewest objects counts
  // (a key written whole over a path), then the later.
  void finishNestedEntry() {
    std::vector<DataField>& f = out_.fields;
    std::size_t n = f.size() - entryStart_;
    const DataField* fields = f.data() + entryStart_;
    std::vector<char> gone(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n && gone[i] == 0; ++j) {
        if (depths_[j] == depths_[i] && fields[j].key == fields[i].key) gone[i] = 1;
      }
      if (gone[i] == 0) continue;
      for (std::size_t k = i + 1; k < n && depths_[k] > depths_[i]; ++k) gone[k] = 1;
    }
    scratch_.clear();
    std::vector<std::size_t> depths;
    for (std::size_t i = 0; i < n; ++i) {
      if (gone[i] != 0) continue;
      scratch_.push_back(fields[i]);
      depths.push_back(depths_[i]);
    }
    std::vector<std::size_t> order(scratch_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return scratch_[a].key < scratch_[b].key;
    });
    f.resize(entryStart_);
    for (std::size_t k = 0; k < order.size(); ++k) {
      std::size_t best = order[k];
      for (; k + 1 < order.size() && scratch_[order[k + 1]].key == scratch_[best].key; ++k) {
        if (depths[order[k + 1]] <= depths[best]) best = order[k + 1];
      }
      f.push_back(scratch_[best]);
    }
    out_.ends.push_back(f.size());
    nested_ = false;
    depths_.clear();
  }

  // The order for the fields now standing at the entry's end: a stable
  // insertion sort by key (entries are small), then the last of equal keys.
  void makeOrder(std::size_t n) {
    const DataField* f = out_.fields.data() + entryStart_;
    orderKeys_.clear();
    for (std::size_t i = 0; i < n; ++i) orderKeys_.push_back(f[i].key);
    std::vector<std::size_t> sorted;
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t j = sorted.size();
      sorted.push_back(i);
      while (j > 0 && f[i].key < f[sorted[j - 1]].key) {
        sorted[j] = sorted[j - 1];
        --j;
      }
      sorted[j] = i;
    }
    order_.clear();
    for (std::size_t j = 0; j < sorted.size(); ++j) {
      if (j + 1 < sorted.size() && f[sorted[j + 1]].key == f[sorted[j]].key) continue;
      order_.push_back(sorted[j]);
    }
  }

  DataEntries& out_;
  std::string_view source_;
  int depth_ = 0;
  bool topIsArray_ = false;
  bool inEntry_ = false;
  std::string_view topKind_;
  std::size_t entryStart_ = 0;
  std::string_view key_;
  std::string pending_;
  char* block_ = nullptr;
  std::size_t blockLeft_ = 0;
  std::vector<NonObject> nonObjects_;
  std::vector<std::string_view> orderKeys_;  // the keys, in file order, that order_ is for
  std::vector<std::size_t> order_;
  std::vector<DataField> scratch_;
  // While an entry's object holds objects (and lists, read as lists): the
  // path of the innermost one ("author.links."), where each path before it
  // ended, whether each is a list, and how deep in them each field of the
  // entry is; of each list open, its field, its next index, and its text.
  bool lists_;
  bool nested_ = false;
  std::string path_;
  std::vector<std::size_t> prefixes_;
  std::vector<char> listsOpen_;
  std::vector<std::size_t> depths_;
  struct Array {
    std::size_t field;
    std::size_t next;
    bool flat;
    std::string joined;
  };
  std::vector<Array> arrays_;
};

// The parser's options: UTF-8 is checked over the whole file at once
// before, which is faster than the parser's check string by string.
json::parse_options decodeOptions() {
  json::parse_options options = jsonParseOptions();
  options.allow_invalid_utf8 = true;
  return options;
}

// Where a file of `size` bytes is split for decoding on `threads` threads:
// after a "}," that a '{' follows, the likely end of an element of the top
// array, near each equal share of the file. A guess that is wrong (inside a
// text, or deeper) shows when its pieces are decoded, and the file is then
// decoded whole on one thread.
std::vector<std::size_t> splitGuesses(std::string_view elements, std::size_t threads) {
  std::vector<std::size_t> splits;
  std::size_t from = 0;
  for (std::size_t k = 1; k < threads; ++k) {
    std::size_t at = std::max(from, elements.size() * k / threads);
    for (;;) {
      at = elements.find("},", at);
      if (at == std::string_view::npos) return splits;
      std::size_t next = elements.find_first_not_of(" \t\r\n", at + 2);
      if (next != std::string_view::npos && elements[next] == '{') break;
      at += 2;
    }
    splits.push_back(at + 1);  // the comma
    from = at + 2;
  }
  return splits;
}

// Writes the entries decoded into `decoded.fields`, as its ends mark them,
// to `out`.
void listInto(const DataEntries& decoded, DataEntry* out) {
  for (std::size_t i = 0; i < decoded.ends.size(); ++i) {
    std::size_t begin = i == 0 ? 0 : decoded.ends[i - 1];
    out[i] = {decoded.fields.data() + begin, decoded.ends[i] - begin};
  }
}

// Lists the entries decoded into `entries.fields`, and lets go of their ends.
void listEntries(DataEntries& entries) {
  entries.list.resize(entries.ends.size());
  listInto(entries, entries.list.data());
  entries.ends = std::vector<std::size_t>();
}

// Decodes the elements in `piece` (of the top array, without its brackets)
// into `out`; false unless they are whole elements, and only they.
bool decodePiece(std::string_view piece, std::string_view document, bool lists, DataEntries& out,
                 std::vector<NonObject>& nonObjects) {
  if (isJsonBlank(piece)) return false;  // ",," or a trailing comma: the whole decode says where
  json::parse_options options = decodeOptions();
  out.fields.reserve(countColons(piece));
  json::basic_parser<EntryHandler> parser(options, out, document, lists);
  json::error_code ec;
  for (std::string_view part : {std::string_view("["), piece, std::string_view("]")}) {
    std::size_t used = parser.write_some(part != "]", part.data(), part.size(), ec);
    if (ec || used != part.size()) return false;
  }
  nonObjects = parser.handler().nonObjects();
  return parser.done();
}

// The top array of `document` decoded in pieces on threads, or false when
// it cannot be (no array, a split that is no element boundary, any error),
// leaving `entries` and `nonObjects` untouched for the whole decode.
bool decodeInPieces(std::string_view document, std::size_t threads, bool lists,
                    DataEntries& entries, std::vector<NonObject>& nonObjects) {
  std::size_t open = skipJsonBlanks(document, 0);
  std::size_t close = document.find_last_not_of(" \t\r\n");
  if (open >= document.size() || document[open] != '[' || close == std::string_view::npos ||
      document[close] != ']' || close <= open) {
    return false;
  }
  std::string_view elements = document.substr(open + 1, close - open - 1);
  std::vector<std::size_t> splits = splitGuesses(elements, threads);
  if (splits.empty()) return false;
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  for (std::size_t at : splits) {
    pieces.push_back(elements.substr(from, at - from));
    from = at + 1;
  }
  pieces.push_back(elements.substr(from));

  std::vector<DataEntries> parts(pieces.size());
  std::vector<std::vector<NonObject>> partNonObjects(pieces.size());
  std::vector<int> good(pieces.size(), 0);  // not vector<bool>: each thread sets its own
  onThreads(pieces.size(), [&](std::size_t i) {
    good[i] = decodePiece(pieces[i], document, lists, parts[i], partNonObjects[i]) ? 1 : 0;
  });
  if (std::find(good.begin(), good.end(), 0) != good.end()) return false;

  // The entries of each piece are listed where its fields were decoded, on
  // its thread: copying every field into one list, on one thread, took three
  // times as long as decoding.
  std::vector<std::size_t> entryBase(parts.size());
  std::size_t ends = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    entryBase[k] = ends;
    ends += parts[k].ends.size();
  }
  entries.list.resize(ends);
  onThreads(parts.size(),
            [&](std::size_t k) { listInto(parts[k], entries.list.data() + entryBase[k]); });
  for (DataEntries& part : parts) {
    // Moved, the fields and decoded texts stay where the entries point.
    entries.pieceFields.push_back(std::move(part.fields));
    for (auto& block : part.decoded) entries.decoded.push_back(std::move(block));
  }
  for (std::size_t k = 0; k < parts.size(); ++k) {
    for (NonObject element : partNonObjects[k]) {
      element.index += entryBase[k];
      nonObjects.push_back(element);
    }
  }
  return true;
}

// Files smaller than this are decoded on one thread: starting threads
// would cost more than they save.
constexpr std::size_t piecesFrom = std::size_t{8} << 20;

// firstInvalidUtf8 of `text`, its pieces checked on `threads` threads. Each
// piece starts at a byte that no sequence continues, so every sequence lies
// whole in one piece and the first fault is the one of a check in one go.
std::size_t firstInvalidUtf8OnThreads(std::string_view text, std::size_t threads) {
  std::vector<std::size_t> starts{0};
  for (std::size_t k = 1; k < threads; ++k) {
    std::size_t at = std::max(starts.back(), text.size() * k / threads);
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    starts.push_back(at);
  }
  starts.push_back(text.size());
  std::vector<std::size_t> found(threads, std::string_view::npos);
  auto check = [&](std::size_t k) {
    std::size_t at = firstInvalidUtf8(text.substr(starts[k], starts[k + 1] - starts[k]));
    if (at != std::string_view::npos) found[k] = starts[k] + at;
  };
  onThreads(threads, check);
  for (std::size_t at : found) {
    if (at != std::string_view::npos) return at;
  }
  return std::string_view::npos;
}

}  // namespace

bool namesYamlFile(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view extension = name.substr(dot);
  return equalIgnoringCase(extension, ".yaml") || equalIgnoringCase(extension, ".yml");
}

namespace {

// parseDataEntries for a YAML file: each item's fields in key order, their
// texts in one block.
Error parseYamlEntries(std::string_view path, DataEntries& entries) {
  entries.fromYaml = true;
  std::string_view text = entries.source.view();
  std::size_t bad = firstInvalidUtf8(text);
  if (bad != std::string_view::npos) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(text[bad]));
    Error e =
        errorAt(Kind::malformed, path, text, bad, std::string("invalid UTF-8, found byte ") + hex);
    return looksLikeUtf16(text) ? std::move(e).hint(utf16Hint) : e;
  }
  std::vector<YamlFields> read;
  YamlReader reader;
  Error e = reader.readDataFile(path, text, read, entries.warnings);
  if (!e.empty()) return e;
  std::size_t size = 0;
  std::size_t count = 0;
  for (YamlFields& item : read) {
    std::stable_sort(item.fields.begin(), item.fields.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, value] : item.fields) size += key.size() + value.size();
    count += item.fields.size();
  }
  entries.decoded.push_back(std::make_unique<char[]>(std::max<std::size_t>(size, 1)));
  char* p = entries.decoded.back().get();
  auto put = [&](const std::string& t) {
    std::copy_n(t.data(), t.size(), p);
    std::string_view kept(p, t.size());
    p += t.size();
    return kept;
  };
  entries.fields.reserve(count);
  for (const YamlFields& item : read) {
    for (const auto& [key, value] : item.fields) {
      std::string_view k = put(key);
      entries.fields.push_back({k, put(value)});
      if (item.saysNothing(key)) entries.fields.back().value = nothingWritten(value);
    }
    entries.ends.push_back(entries.fields.size());
    entries.yamlAt.push_back(item.at);
  }
  listEntries(entries);
  return {};
}

}  // namespace

Error parseDataEntries(FileText text, std::string_view path, DataEntries& entries,
                       std::size_t threads, bool lists) {
  entries = DataEntries();
  entries.source = std::move(text);
  if (namesYamlFile(path)) return parseYamlEntries(path, entries);
  std::string_view whole = entries.source.view();
  std::size_t start = byteOrderMarkLength(whole);
  std::string_view document = whole.substr(start);
  if (isJsonBlank(document)) return {};

  // UTF-8 is checked over the whole file at once, which is faster than the
  // parser's check string by string; the first fault in the file is told.
  std::size_t invalidUtf8 = threads > 1 && document.size() >= piecesFrom
                                ? firstInvalidUtf8OnThreads(document, threads)
                                : firstInvalidUtf8(document);
  std::vector<NonObject> nonObjects;
  bool decoded = invalidUtf8 == std::string_view::npos && threads > 1 &&
                 document.size() >= piecesFrom &&
                 decodeInPieces(document, std::min(threads, document.size() / (piecesFrom / 2)),
                                lists, entries, nonObjects);
  if (!decoded) {
    json::parse_options options = decodeOptions();
    // Every field follows a ':', so their count bounds the fields: reserving
    // it spares the copies of a growing list.
    entries.fields.reserve(countColons(document));
    adviseHugePages(entries.fields.data(), entries.fields.capacity() * sizeof(DataField));
    json::basic_parser<EntryHandler> parser(options, entries, document, lists);
    json::error_code ec;
    std::size_t used = parser.write_some(false, document.data(), document.size(), ec);
    if (!ec && used < document.size()) ec = json::error::extra_data;
    if (ec && used <= invalidUtf8) return jsonError(path, whole, start, start + used, ec);
    if (invalidUtf8 != std::string_view::npos) {
      return jsonError(path, whole, start, start + invalidUtf8, json::error::syntax);
    }
    const EntryHandler& handler = parser.handler();
    if (!handler.topIsArray()) {
      std::size_t at = skipJsonBlanks(whole, start);
      return errorAt(Kind::malformed, path, whole, at,
                     "a data file must hold a JSON array, found " + std::string(handler.topKind()));
    }
    nonObjects = handler.nonObjects();
    listEntries(entries);
  }
  for (const NonObject& element : nonObjects) {
    entries.warnings.push_back(errorIn(Kind::malformed, path,
                                       "element " + std::to_string(element.index) + " is " +
                                           std::string(element.kind) +
                                           ", not an object; its entry has no keys"));
  }
  return {};
}

Error startProblem(std::string_view path, std::string_view start) {
  if (namesYamlFile(path)) return {};
  std::size_t mark = byteOrderMarkLength(start);
  // The cut may split a sequence: check only whole ones.
  std::size_t end = start.size();
  for (std::size_t back = 1; back <= 3 && back <= end; ++back) {
    auto b = static_cast<unsigned char>(start[end - back]);
    if ((b & 0xC0) == 0xC0) {
      end -= back;  // a lead byte whose sequence may go on past the cut
      break;
    }
    if ((b & 0x80) == 0) break;
  }
  std::string_view document = start.substr(mark, end - mark);
  // What lies near the cut may be the cut's own doing, or be shown cut.
  constexpr std::size_t margin = 128;
  if (document.size() <= margin) return {};
  std::size_t invalidUtf8 = firstInvalidUtf8(document);
  DataEntries scratch;
  json::parse_options options = decodeOptions();
  json::basic_parser<EntryHandler> parser(options, scratch, document);
  json::error_code ec;
  std::size_t used = parser.write_some(true, document.data(), document.size(), ec);
  std::size_t limit = document.size() - margin;
  if (ec && used <= invalidUtf8 && used < limit) {
    return jsonError(path, start.substr(0, end), mark, mark + used, ec);
  }
  if (invalidUtf8 != std::string_view::npos && invalidUtf8 < limit && (!ec || invalidUtf8 < used)) {
    return jsonError(path, start.substr(0, end), mark, mark + invalidUtf8, json::error::syntax);
  }
  return {};
}

Error getDataFromJson(std::string_view path, Diagnostics& diagnostics, DataEntries& entries,
                      std::size_t threads, bool lists) {
  FileText text;
  Error e = readFileText(path, text, threads,
                         [&](std::string_view start) { return startProblem(path, start); });
  if (e.empty()) e = parseDataEntries(std::move(text), path, entries, threads, lists);
  if (!e.empty()) return e;
  for (const Error& w : entries.warnings) {
    e = diagnostics.warn(w);
    if (!e.empty()) return e;
  }
  return {};
}

Error DataFileMemo::load(std::string_view path, Diagnostics& diagnostics,
                         std::shared_ptr<const DataEntries>& entries) {
  if (inputs != nullptr && noted_.find(path) == noted_.end()) {
    noted_.emplace(path);
    inputs->note(path);
  }
  FileText text;
  Error e = readFileText(path, text, threads,
                         [&](std::string_view start) { return startProblem(path, start); });
  if (!e.empty()) return e;
  auto kept =
      std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.path == path; });
  if (kept == kept_.end() || text.view() != kept->entries->source.view()) {
    auto decoded = std::make_shared<DataEntries>();
    e = parseDataEntries(std::move(text), path, *decoded, threads, lists);
    if (!e.empty()) return e;
    if (kept == kept_.end()) {
      if (kept_.size() < remembered) {
        kept = kept_.insert(kept_.end(), Kept{std::string(path), nullptr, 0});
      } else {
        kept = std::min_element(kept_.begin(), kept_.end(),
                                [](const Kept& a, const Kept& b) { return a.used < b.used; });
        kept->path = path;
      }
    }
    kept->entries = std::move(decoded);
  }
  kept->used = ++loads_;
  entries = kept->entries;
  for (const Error& w : entries->warnings) {
    e = diagnostics.warn(w);
    if (!e.empty()) return e;
  }
  return {};
}

}  // namespace pavimero
