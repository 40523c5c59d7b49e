/*
 * Reads one page twice, through gumbo's tree and through the program's own readHtml, into two
 * lists of OracleValue, and tells in words where the lists differ. On gumbo's side a walker visits
 * the finished tree and also notes where each element's tag was written; on the reader's side a
 * visitor collects values as tags are met. Both ask attributeRole which attributes matter, so they
 * can differ only in how the page was read. The comparison sorts both lists, evens out the
 * differences that are allowed and reports the rest. It does not ask heldToGumbo, which is left to
 * the caller.
 */
#include "gumboOracle.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <iterator>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "htmlReader.h"
#include "pageLinks.h"

namespace pavimero {

namespace {

// Places are distances from start, so start must be the very buffer gumbo parsed. The two vectors
// belong to the caller and are only added to.
struct GumboWalker {
  const char* start;
  std::vector<OracleValue>& out;
  std::vector<std::size_t>& tags;

  std::size_t offsetOf(const char* p) const {
    return p == nullptr ? 0 : static_cast<std::size_t>(p - start);
  }

  // The tag is noted even when none of its attributes is a link, because differences needs to know
  // which tags have an element at all. Elements the parser adds by itself, such as a missing body,
  // have no written tag and are not noted.
  void element(const GumboElement& e) {
    if (e.original_tag.data != nullptr) tags.push_back(offsetOf(e.original_tag.data));
    std::string_view tag = gumbo_normalized_tagname(e.tag);
    for (unsigned k = 0; k < e.attributes.length; ++k) {
      const auto& a = *static_cast<const GumboAttribute*>(e.attributes.data[k]);
      LinkRole role = attributeRole(tag, a.name);
      if (role == LinkRole::other) continue;
      std::string_view raw(a.original_value.data, a.original_value.length);
      OracleValue v{static_cast<int>(role), 0, "", a.value, offsetOf(e.original_tag.data)};
      // Without a value, gumbo points its written value at its name.
      if (a.original_value.data == nullptr || a.original_value.data == a.original_name.data) {
        v.at = offsetOf(a.original_name.data);
      } else {
        bool quoted = !raw.empty() && (raw.front() == '"' || raw.front() == '\'');
        // The quotes are part of gumbo's written value but not of the reader's: "x.html" with its
        // quotes is 8 bytes and becomes the 6 from offset 1. A lone quote becomes an empty text.
        // The place is taken afterwards, so it is that of the first byte inside the quotes.
        if (quoted) raw = raw.substr(1, raw.size() >= 2 ? raw.size() - 2 : 0);
        v.at = offsetOf(raw.data());
        v.raw = raw;
      }
      out.push_back(std::move(v));
    }
  }

  void tree(const GumboNode* document) {
    // A stack of its own, with each node and the index of its next child, takes the place of
    // recursion, so a deeply nested page cannot use up the call stack.
    std::vector<std::pair<const GumboNode*, unsigned>> stack{{document, 0}};
    while (!stack.empty()) {
      // These are references into the stack, so next++ is remembered there. The emplace_back below
      // may move the stack and leave them dangling; nothing may use them after it in the same
      // round.
      auto& [node, next] = stack.back();
      const GumboVector& children =
          node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
      if (next == children.length) {
        stack.pop_back();
        continue;
      }
      const auto* child = static_cast<const GumboNode*>(children.data[next++]);
      // Text and comments have no children and are passed over. A template node keeps its data in
      // v.element, like an ordinary element.
      if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) {
        element(child->v.element);
        stack.emplace_back(child, 0);
      }
    }
  }
};

class ReaderValues : public HtmlVisitor {
 public:
  explicit ReaderValues(std::vector<OracleValue>& out) : out_(out) {}

  void startTag(std::size_t at, std::string_view tag,
                std::span<const HtmlAttribute> attributes) override {
    for (const HtmlAttribute& a : attributes) {
      LinkRole role = attributeRole(tag, a.name);
      if (role == LinkRole::other) continue;
      // The scratch text lasts for one attribute, so the decoded value is copied into a string
      // before the next one is read.
      std::string scratch;
      out_.push_back({static_cast<int>(role), a.at, a.hasValue ? std::string(a.value) : "",
                      std::string(htmlValue(a.value, scratch)), at, a.hasValue && !a.quoted});
    }
  }

 private:
  std::vector<OracleValue>& out_;
};

std::string shown(const OracleValue& v) {
  // The array is indexed by the role's number, so its words must stay in the order of LinkRole's
  // values.
  static const char* const roles[] = {"other", "url", "srcset", "name", "base"};
  return std::string(roles[v.role]) + " @" + std::to_string(v.at) + " [" + v.raw + "] read [" +
         v.decoded + "] in the tag @" + std::to_string(v.tagAt);
}

bool containsIgnoringCase(std::string_view text, std::string_view word) {
  // Only the text is folded to lower case, so the word must be given in lower case. Setting bit
  // 0x20 turns "S" into "s" and leaves "<", which has the bit already, as it is.
  auto it = std::search(text.begin(), text.end(), word.begin(), word.end(),
                        [](char a, char b) { return (a | 0x20) == b; });
  return it != text.end();
}

}  // namespace

std::vector<OracleValue> gumboValues(std::string_view html, std::vector<std::size_t>& tagsAt) {
  std::vector<OracleValue> out;
  // Gumbo's pieces are all given back with the parse, here, for it loses
  // some of them when it frees them itself.
  std::vector<std::unique_ptr<std::max_align_t[]>> pieces;
  GumboOptions options = kGumboDefaultOptions;
  options.userdata = &pieces;
  options.allocator = [](void* kept, std::size_t size) -> void* {
    auto& all = *static_cast<std::vector<std::unique_ptr<std::max_align_t[]>>*>(kept);
    // Rounds up to whole units of the strictest alignment: with units of 32 bytes, a request for
    // 40 gets 2 of them, and a request for 0 still gets one.
    all.push_back(std::make_unique<std::max_align_t[]>(size / sizeof(std::max_align_t) + 1));
    return all.back().get();
  };
  options.deallocator = [](void*, void*) {};
  GumboOutput* parsed = gumbo_parse_with_options(&options, html.data(), html.size());
  // The walker copies what it keeps into strings, so the values outlive the pieces, which go when
  // this function returns.
  if (parsed != nullptr) GumboWalker{html.data(), out, tagsAt}.tree(parsed->document);
  return out;
}

std::vector<OracleValue> readerValues(std::string_view html) {
  std::vector<OracleValue> out;
  ReaderValues values(out);
  readHtml(html, values);
  return out;
}

bool heldToGumbo(std::string_view html) {
  // This is a plain search of the text, so a page with one of these words in a comment or an
  // attribute is left out as well.
  for (std::string_view word : {"<svg", "<math", "<frameset", "<isindex"}) {
    if (containsIgnoringCase(html, word)) return false;
  }
  // A numeric reference of more digits than 32 bits hold, leading zeros
  // left off.
  for (std::size_t at = html.find("&#"); at != std::string_view::npos;
       at = html.find("&#", at + 1)) {
    std::size_t i = at + 2;
    bool hex = i < html.size() && (html[i] | 0x20) == 'x';
    if (hex) ++i;
    while (i < html.size() && html[i] == '0') ++i;
    auto isDigit = [hex](char c) {
      auto b = static_cast<unsigned char>(c);
      return hex ? std::isxdigit(b) != 0 : std::isdigit(b) != 0;
    };
    std::size_t digits = 0;
    while (i + digits < html.size() && isDigit(html[i + digits])) ++digits;
    // What passes has at most 7 hexadecimal digits (0x0FFFFFFF) or 9 decimal ones (999,999,999),
    // which surely fit in 32 bits. With its zeros skipped, &#0000000065; counts as 2 digits.
    if (digits >= (hex ? 8 : 10)) return false;
  }
  return true;
}

std::string differences(std::string_view html) {
  std::vector<std::size_t> tagsAt;
  std::vector<OracleValue> expected = gumboValues(html, tagsAt);
  std::vector<OracleValue> read = readerValues(html);
  // The tag's place is the reader's own; gumbo's made-again elements are
  // one value.
  auto key = [](const OracleValue& v) { return std::tie(v.role, v.at, v.raw, v.decoded); };
  auto less = [&](const OracleValue& a, const OracleValue& b) { return key(a) < key(b); };
  auto same = [&](const OracleValue& a, const OracleValue& b) { return key(a) == key(b); };
  std::sort(expected.begin(), expected.end(), less);
  // Sorting comes first because unique drops only equal neighbours.
  expected.erase(std::unique(expected.begin(), expected.end(), same), expected.end());
  // Moves a bare value that starts with "&" to gumbo's place when role and decoded text agree. For
  // <a href=&amp;x> the reader's value starts at 8 and is 6 bytes long, so a gumbo value placed
  // from 9 to 14 is taken for the same one.
  for (OracleValue& r : read) {
    if (!r.bare || r.raw.empty() || r.raw[0] != '&') continue;
    for (const OracleValue& g : expected) {
      if (g.role == r.role && g.decoded == r.decoded && g.at > r.at &&
          g.at <= r.at + r.raw.size()) {
        r.at = g.at;
        r.raw = g.raw;
      }
    }
  }
  // The loop above changes places, which are part of the order, so this sort must follow it;
  // set_difference needs both lists sorted by less.
  std::sort(read.begin(), read.end(), less);
  std::set<std::size_t> kept(tagsAt.begin(), tagsAt.end());
  std::string out;
  std::vector<OracleValue> missing;
  std::set_difference(expected.begin(), expected.end(), read.begin(), read.end(),
                      std::back_inserter(missing), less);
  for (const OracleValue& v : missing) out += "not read: " + shown(v) + "\n";
  std::vector<OracleValue> extra;
  std::set_difference(read.begin(), read.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra), less);
  for (const OracleValue& v : extra) {
    // A value gumbo lacks is reported only if gumbo's tree has an element for its tag; otherwise
    // the tree builder left the tag out, which is allowed.
    if (kept.count(v.tagAt) > 0) out += "read besides: " + shown(v) + "\n";
  }
  return out;
}

}  // namespace pavimero
