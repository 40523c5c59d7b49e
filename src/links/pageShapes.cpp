#include "pageShapes.h"

#include <algorithm>
#include <boost/container_hash/hash.hpp>
#include <memory>
#include <utility>

#include "nearNames.h"
#include "text.h"

namespace pavimero {

namespace {

// What a filled piece stands in, as the probe shows it.
enum class Context : char { none, data, tight, quoted, unquoted };

constexpr std::size_t markerSize = 12;

// The bytes a page holds before its first piece (a byte-order mark), as a
// file of their own: no TemplateFile's id.
constexpr std::uint64_t beforeFirstPiece = ~std::uint64_t{0};

// The marker of filled piece `k`: letters alone, so that it reads as a
// value of any kind would where a value may stand.
void appendMarker(std::string& to, std::size_t k) {
  to += "pavimero";
  for (int d = 0; d < 4; ++d) {
    to += static_cast<char>('a' + k % 26);
    k /= 26;
  }
}

bool isAlnum(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Whether the text before `at` of `text` (letters and digits passed over)
// ends where a tag, a character reference or a markup declaration begins,
// which a fill there could carry on.
bool opensMarkup(std::string_view text, std::size_t at) {
  while (at > 0 && isAlnum(text[at - 1])) --at;
  if (at == 0) return false;
  char c = text[at - 1];
  char before = at >= 2 ? text[at - 2] : '\0';
  return c == '<' || c == '&' || (c == '#' && before == '&') ||
         ((c == '/' || c == '!' || c == '?') && before == '<');
}

// Whether `bytes`, filled where `context` says, read as its marker did.
bool fitsIn(std::string_view bytes, Context context) {
  // An unquoted value left empty is no value: the next byte is read instead.
  if (context == Context::none || (context == Context::unquoted && bytes.empty())) return false;
  // Text of white space alone, or none, builds another tree than a marker's
  // (formatting elements made again after a tag, text left out of a table
  // or a head): in text, a fill holds something else too.
  if ((context == Context::data || context == Context::tight) &&
      std::all_of(bytes.begin(), bytes.end(), isHtmlSpace)) {
    return false;
  }
  bool ascii = true;
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      ascii = false;
      continue;
    }
    if (ch == '<' || ch == '&' || c == 0x7F ||
        (c < 0x20 && ch != '\t' && ch != '\n' && ch != '\f')) {
      return false;
    }
    switch (context) {
      case Context::tight:
        if (ch == '-' || ch == '!' || ch == '>') return false;
        break;
      case Context::quoted:
        if (ch == '"' || ch == '\'') return false;
        break;
      case Context::unquoted:
        if (isHtmlSpace(ch) || ch == '"' || ch == '\'' || ch == '=' || ch == '>' || ch == '`') {
          return false;
        }
        break;
      default:
        break;
    }
  }
  // Bytes that are no UTF-8 read as U+FFFD, not as written.
  return ascii || firstInvalidUtf8(bytes) == std::string_view::npos;
}

// Whether `text` holds a tag named `name`.
bool holdsTag(std::string_view text, std::string_view name) {
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (equalIgnoringCase(text.substr(at + 1, name.size()), name)) return true;
  }
  return false;
}

// Whether the fixed pieces of `page` hold the word markers are made of.
bool holdsMarkerName(std::string_view page, std::span<const std::size_t> starts,
                     std::span<const char> filled) {
  for (std::size_t k = 0; k < starts.size(); ++k) {
    if (filled[k] != 0) continue;
    std::size_t end = k + 1 < starts.size() ? starts[k + 1] : page.size();
    if (page.substr(starts[k], end - starts[k]).find("avimero") != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

// A probe of a shape: where its pieces stand in it, what each filled piece
// stands in, and each attribute value the links are read from.
struct ShapeMemo::Probe {
  struct Value {
    PageVisitor::Role role;
    std::size_t begin, end;  // its written text in the probe
    bool quoted;
    bool filled;          // holds a marker, so is read from each page's text
    std::string decoded;  // as the probe reads it, when not filled
  };
  std::vector<std::size_t> starts;  // of each piece in the probe
  std::vector<Context> contexts;    // of each piece; none for a fixed one
  std::vector<Value> values;
};

namespace {

// Reads a probe: the values that matter to the links, the places of text.
class ProbeReader : public PageVisitor {
 public:
  explicit ProbeReader(std::string_view probe) : probe_(probe) {}

  void value(Role role, std::size_t at, std::string_view raw, bool quoted,
             std::string_view decoded) override {
    spans.push_back({at, at + raw.size(), quoted ? Context::quoted : Context::unquoted,
                     std::string(decoded), false});
    if (role == Role::other) return;
    // With no "&" a value holds no reference, whatever is filled into it.
    bool exact = raw == decoded && raw.find('&') == std::string_view::npos;
    values.push_back({role, at, at + raw.size(), quoted, false, std::string(decoded), exact});
  }
  bool wantsAll() const override { return true; }

  // A marker in text is read as written: none follows an "&" that could
  // make it a reference (opensMarkup).
  void text(std::size_t at, std::size_t size, Text kind) override {
    if (kind == Text::cdata) return;
    spans.push_back({at, at + size, kind == Text::data ? Context::data : Context::tight,
                     std::string(probe_.substr(at, size)), true});
  }

  struct Span {
    std::size_t begin, end;
    Context context;
    std::string decoded;
    bool text;
  };
  struct Read {
    Role role;
    std::size_t begin, end;
    bool quoted;
    bool filled;
    std::string decoded;
    bool exact;
  };
  std::vector<Span> spans;
  std::vector<Read> values;

 private:
  std::string_view probe_;
};

// What the marker `marker` written at [begin, end) of the probe `text`
// stands in: the span that holds it as written and as read (a piece of
// text is written over the tags the tree leaves out in its midst, and a
// marker in one of those is no text), or none.
Context contextOf(const std::vector<ProbeReader::Span>& spans, std::string_view text,
                  std::size_t begin, std::size_t end, std::string_view marker) {
  for (const ProbeReader::Span& s : spans) {
    if (begin < s.begin || end > s.end || s.decoded.find(marker) == std::string::npos) continue;
    if (s.text && opensMarkup(text, begin)) return Context::none;
    return s.context;
  }
  return Context::none;
}

std::shared_ptr<const ShapeMemo::Probe> probeOf(std::string_view page,
                                                std::span<const std::size_t> starts,
                                                std::span<const char> filled) {
  auto probe = std::make_shared<ShapeMemo::Probe>();
  std::string text;
  std::size_t pieces = starts.size();
  for (std::size_t k = 0; k < pieces; ++k) {
    probe->starts.push_back(text.size());
    if (filled[k] != 0) {
      appendMarker(text, k);
    } else {
      std::size_t end = k + 1 < pieces ? starts[k + 1] : page.size();
      text.append(page.substr(starts[k], end - starts[k]));
    }
  }
  // Whether a <frameset> takes the place of the body depends on whether any
  // text came before it, and whether math's annotation-xml holds HTML on
  // its encoding, which the fills decide: such a page is parsed. So is a
  // page whose own text could pass for a marker.
  if (holdsTag(text, "frameset") || holdsTag(text, "annotation-xml") ||
      holdsMarkerName(page, starts, filled)) {
    return nullptr;
  }
  ProbeReader read(text);
  walkPage(text, read);
  probe->contexts.assign(pieces, Context::none);
  std::string marker;
  for (std::size_t k = 0; k < pieces; ++k) {
    if (filled[k] == 0) continue;
    std::size_t begin = probe->starts[k];
    marker.clear();
    appendMarker(marker, k);
    Context context = contextOf(read.spans, text, begin, begin + markerSize, marker);
    if (context == Context::none) return nullptr;
    probe->contexts[k] = context;
  }
  for (ProbeReader::Read& value : read.values) {
    bool holds = false;
    for (std::size_t k = 0; k < pieces; ++k) {
      if (filled[k] != 0 && probe->starts[k] < value.end &&
          probe->starts[k] + markerSize > value.begin) {
        holds = true;
      }
    }
    // A filled value is read from each page's written text, which is what
    // the browser reads only when the probe's is too.
    if (holds && !value.exact) return nullptr;
    probe->values.push_back(
        {value.role, value.begin, value.end, value.quoted, holds, holds ? "" : value.decoded});
  }
  return probe;
}

}  // namespace

bool ShapeMemo::linksOf(std::string_view page, std::span<const TextOrigin> origins,
                        PageLinks& links) {
  // The page's pieces, and its shape.
  std::vector<Piece>& pieces = scratch_;
  std::vector<std::size_t>& starts = starts_;
  pieces.clear();
  starts.clear();
  std::vector<char> filled;
  if (!origins.empty() && origins.front().outAt > 0) {
    pieces.push_back({beforeFirstPiece, 0, origins.front().outAt});
    starts.push_back(0);
    filled.push_back(0);
  }
  std::size_t hash = 0;
  for (std::size_t k = 0; k < origins.size(); ++k) {
    const TextOrigin& o = origins[k];
    std::size_t end = k + 1 < origins.size() ? origins[k + 1].outAt : page.size();
    if (end < o.outAt || end > page.size()) return false;
    starts.push_back(o.outAt);
    if (o.variable || o.file == nullptr) {
      pieces.push_back({0, 0, 0});
      filled.push_back(1);
    } else {
      pieces.push_back({o.file->id, o.fileAt, end - o.outAt});
      filled.push_back(0);
    }
  }
  if (pieces.empty()) return false;
  for (const Piece& piece : pieces) {
    boost::hash_combine(hash, piece.file);
    boost::hash_combine(hash, piece.fileAt);
    boost::hash_combine(hash, piece.size);
  }
  std::vector<Shape>& bucket = shapes_[hash];
  Shape* shape = nullptr;
  for (Shape& s : bucket) {
    if (s.pieces == pieces) shape = &s;
  }
  if (shape == nullptr) {
    // A page made from a text seen once is parsed as it is; the probe comes
    // with a second page of the same shape.
    if (count_ >= 4096) {
      shapes_.clear();
      count_ = 0;
    }
    ++count_;
    shapes_[hash].push_back({pieces, 1, nullptr});
    return false;
  }
  if (shape->seen++ == 1) shape->probe = probeOf(page, starts, filled);
  const Probe* probe = shape->probe.get();
  if (probe == nullptr) return false;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (filled[k] == 0) continue;
    std::size_t end = k + 1 < pieces.size() ? starts[k + 1] : page.size();
    if (!fitsIn(page.substr(starts[k], end - starts[k]), probe->contexts[k])) {
      return false;
    }
  }
  // Where a place of the probe is in the page: its piece's place there,
  // moved by as much; a place at a marker's end is its fill's end.
  auto inPage = [&](std::size_t at) {
    auto after = std::upper_bound(probe->starts.begin(), probe->starts.end(), at);
    auto k = static_cast<std::size_t>(after - probe->starts.begin()) - 1;
    if (filled[k] != 0 && at > probe->starts[k]) {
      return k + 1 < starts.size() ? starts[k + 1] : page.size();
    }
    return starts[k] + (at - probe->starts[k]);
  };
  links = PageLinks();
  for (const Probe::Value& value : probe->values) {
    std::size_t begin = inPage(value.begin);
    std::size_t end = inPage(value.end);
    std::string_view raw = page.substr(begin, end - begin);
    collectValue(links, value.role, begin, raw, value.quoted,
                 value.filled ? raw : std::string_view(value.decoded));
  }
  ++fromProbes_;
  return true;
}

}  // namespace pavimero
