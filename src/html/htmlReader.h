// htmlReader: the tags and text of a page as a browser reads its HTML, in
// one pass over the bytes, in time linear in them however deeply the page
// nests.
//
// It follows HTML's tokenizer: comments (and the bogus ones that "<!",
// "<?" and "</" before a non-letter begin), the doctype, CDATA inside svg
// and math, the text of <script> (its escapes with "<!--" included), of
// <style>, <xmp>, <iframe>, <noembed> and <noframes>, of <textarea> and
// <title>, and all that follows <plaintext>; tags cut off by the end of
// the page are none; attributes double-quoted, single-quoted or bare, each
// name in lower case and only its first time. Of what the tree builder
// makes of the tags, it follows what decides which start tags a page keeps
// and how the text after them is read: inside svg and math, <style>,
// <script> and the others hold markup and xlink:href is href, until their
// end or a tag that HTML always reads as its own; <image> is <img>;
// <select> keeps only its options and scripts; a <form> inside a form, a
// second <head>, the parts of a table outside one, and a second <html> or
// <body> (but for the attributes the first lacks) are left out, and
// after a <frameset> that takes the page, all but its frames. What the tree
// builder makes on its own (formatting elements opened again, an <isindex>'s
// form) is not told. Attribute values are given as written; htmlValue reads
// one as the browser does.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace pavimero {

struct HtmlAttribute {
  std::string_view name;   // in lower case; xlink:href of svg and math as href
  std::string_view value;  // as written, its quotes left off
  std::size_t at = 0;      // where the value begins; where the name does when it has none
  bool quoted = false;
  bool hasValue = false;  // false for a name alone, or "=" with nothing before ">"
};

class HtmlVisitor {
 public:
  // What a run of text is: text (of the page, or of an element whose text
  // is not markup), the text of a <script>, a comment, CDATA.
  enum class Text { data, script, comment, cdata };

  virtual ~HtmlVisitor() = default;
  // A start tag the page keeps, written from `at`: its name in lower case,
  // its attributes.
  virtual void startTag(std::size_t at, std::string_view name,
                        std::span<const HtmlAttribute> attributes) = 0;
  // An end tag, written from `at` ("</"), its name in lower case: every
  // one the tokenizer reads, whatever the tree builder makes of it;
  // `inTemplate` when it stands in a template's content, which is not the
  // page's.
  virtual void endTag(std::size_t /*at*/, std::string_view /*name*/, bool /*inTemplate*/) {}
  // Whether runs of text are told; when not, they are passed over.
  virtual bool wantsText() const { return false; }
  // A run of text: `size` bytes written from `at`, a comment's delimiters
  // included.
  virtual void text(std::size_t /*at*/, std::size_t /*size*/, Text /*kind*/) {}
};

// How a page is read.
struct HtmlReading {
  // As a browser that runs scripts reads it: the content of <noscript> is
  // text; else it is markup, as gumbo reads it.
  bool scripting = false;
  // As XML: a comment ends only at "-->", "<?" at "?>", CDATA anywhere, a
  // tag ending in "/>" holds nothing; no element's text is raw, and of the
  // tree builder only a template's content is kept apart. For XHTML.
  bool xml = false;
};

// Reads `html` and tells `visitor` what it meets, in the order of the page.
void readHtml(std::string_view html, HtmlVisitor& visitor, HtmlReading how = {});

// An attribute's value as written, as the browser reads it: character
// references decoded as in an attribute, a NUL, a control byte and bytes
// that are no UTF-8 as U+FFFD, CR LF and a lone CR as LF. `value` itself
// when it holds none of these, else a view of `scratch`.
std::string_view htmlValue(std::string_view value, std::string& scratch);

// A run of the page's text as written, as the browser reads it: as
// htmlValue reads a value, but its character references decoded as in text
// ("&copy2024" is "©2024", where a value keeps it).
std::string_view textAsRead(std::string_view text, std::string& scratch);

}  // namespace pavimero
