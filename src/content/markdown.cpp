/*
 * Renders Markdown to HTML through md4c's callbacks and collects what goes with a page: contents,
 * summary and the code left without highlighting. renderMarkdown gives a text with footnote
 * definitions to renderWithFootnotes; otherwise md_parse drives a Renderer, whose callbacks append
 * to the string out_ points to, and finish() then derives contents and summary from what they
 * noted. nestedPast stands apart: it scans the source line by line, without the parser, for the
 * place where quotes and lists nest deeper than a limit.
 */
#include "markdown.h"

#include <md4c-html.h>
#include <md4c.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "footnotes.h"
#include "highlighting.h"
#include "slugs.h"

namespace pavimero {

namespace {

// U+FFFD in UTF-8, written wherever md4c reports a NUL.
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

void appendEscaped(std::string& out, std::string_view text) {
  // The first byte not yet copied. Plain runs are appended whole: for "a<b" the loop appends "a"
  // and the escape and sets from to 2, and the last append adds "b".
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view escaped;
    switch (text[i]) {
      case '&':
        escaped = "&amp;";
        break;
      case '<':
        escaped = "&lt;";
        break;
      case '>':
        escaped = "&gt;";
        break;
      case '"':
        escaped = "&quot;";
        break;
      default:
        continue;
    }
    out.append(text, from, i - from);
    out += escaped;
    from = i + 1;
  }
  out.append(text, from);
}

// A URL's bytes as md4c writes them in href and src: letters, digits and
// URL punctuation as they are, & as a reference, every other byte
// percent-encoded.
void appendUrlEscaped(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (char c : text) {
    // The percent sign counts as plain, so a URL already encoded is not encoded twice: "%20"
    // stays, while a space becomes "%20" and the two bytes of é become "%C3%A9".
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::strchr("~-_.+!*(),%#@?=;:/$", c) != nullptr;
    if (plain) {
      out += c;
    } else if (c == '&') {
      out += "&amp;";
    } else {
      auto b = static_cast<unsigned char>(c);
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
}

// md_html hands over its output in pieces, so this has to append and not assign.
void appendPiece(const MD_CHAR* text, MD_SIZE size, void* out) {
  static_cast<std::string*>(out)->append(text, size);
}

// The text a character reference stands for, as md4c decodes it (an
// unknown name stays as written): its own renderer knows the names.
std::string decodedEntity(std::string_view entity) {
  std::string html;
  if (md_html(entity.data(), static_cast<MD_SIZE>(entity.size()), appendPiece, &html,
              MD_DIALECT_GITHUB, 0) != 0) {
    throw std::bad_alloc();
  }
  // "<p>" + the text escaped + "</p>\n"
  std::string_view inner(html);
  // The 8 bytes are "<p>" (3) and "</p>" with its line break (5). For "&amp;" the output is 13
  // bytes, which leaves the 5 of "&amp;" to be unescaped below.
  if (inner.size() < 8 || inner.substr(0, 3) != "<p>") return std::string(entity);
  inner = inner.substr(3, inner.size() - 8);
  std::string text;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] != '&') {
      text += inner[i];
      continue;
    }
    for (auto [escaped, c] :
         {std::pair{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}}) {
      if (inner.compare(i, std::strlen(escaped), escaped) == 0) {
        text += c;
        // Stops on the last byte of the reference, as the loop's own ++i takes the step past it.
        i += std::strlen(escaped) - 1;
        break;
      }
    }
  }
  return text;
}

// The text of an attribute (a link's destination, a title, a language).
std::string attributeText(const MD_ATTRIBUTE& a) {
  std::string text;
  // md4c closes the offsets with one equal to the size, so the element at i + 1 can be read for
  // the last piece too. The optional attributes, title and language, are tested for a null text
  // before they come here.
  for (int i = 0; a.substr_offsets[i] < a.size; ++i) {
    std::string_view piece(a.text + a.substr_offsets[i],
                           a.substr_offsets[i + 1] - a.substr_offsets[i]);
    switch (a.substr_types[i]) {
      case MD_TEXT_NULLCHAR:
        text += replacementCharacter;
        break;
      case MD_TEXT_ENTITY:
        text += decodedEntity(piece);
        break;
      default:
        text += piece;
    }
  }
  return text;
}

// The renderer md_parse calls: md4c-html's HTML, with ids for headings,
// highlighted code, and what the contents and the summary need.
class Renderer {
 public:
  // Keeps a view and a reference, so both the input and the result must outlive the renderer.
  Renderer(std::string_view input, RenderedMarkdown& result)
      : input_(input), result_(result), out_(&result.html) {}

  // These static functions are the C callbacks: self is the pointer given to md_parse, and
  // returning 0 lets the parse go on.
  static int enterBlock(MD_BLOCKTYPE type, void* detail, void* self) {
    static_cast<Renderer*>(self)->enter(type, detail);
    return 0;
  }
  static int leaveBlock(MD_BLOCKTYPE type, void* detail, void* self) {
    static_cast<Renderer*>(self)->leave(type, detail);
    return 0;
  }
  static int enterSpan(MD_SPANTYPE type, void* detail, void* self) {
    static_cast<Renderer*>(self)->enterSpan(type, detail);
    return 0;
  }
  static int leaveSpan(MD_SPANTYPE type, void* detail, void* self) {
    static_cast<Renderer*>(self)->leaveSpan(type, detail);
    return 0;
  }
  static int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
    static_cast<Renderer*>(self)->text(type, std::string_view(text, size));
    return 0;
  }

  // To be called once, after md_parse has succeeded. A "more" marker wins over the first
  // paragraph; with neither, the summary stays as it was.
  void finish() {
    result_.toc = contentsOf(headings_);
    if (moreAt_ != std::string::npos) {
      result_.summary = trimmedEnd(std::string_view(result_.html).substr(0, moreAt_));
    } else if (paragraphEnd_ > paragraphAt_) {
      result_.summary = trimmedEnd(
          std::string_view(result_.html).substr(paragraphAt_, paragraphEnd_ - paragraphAt_));
    }
  }

 private:
  void enter(MD_BLOCKTYPE type, void* detail) {
    // The document block itself is entered at depth 0, so its direct children see 1. leave()
    // counts down before it compares, which gives the same answer for the same block.
    bool top = depth_++ == 1;
    std::string& out = *out_;
    switch (type) {
      case MD_BLOCK_DOC:
        break;
      case MD_BLOCK_QUOTE:
        out += "<blockquote>\n";
        break;
      case MD_BLOCK_UL:
        out += "<ul>\n";
        break;
      case MD_BLOCK_OL: {
        // The number is written only where it differs from the default of 1.
        unsigned start = static_cast<const MD_BLOCK_OL_DETAIL*>(detail)->start;
        if (start == 1) {
          out += "<ol>\n";
        } else {
          out += "<ol start=\"" + std::to_string(start) + "\">\n";
        }
        break;
      }
      case MD_BLOCK_LI: {
        const auto* li = static_cast<const MD_BLOCK_LI_DETAIL*>(detail);
        if (li->is_task) {
          out +=
              "<li class=\"task-list-item\"><input type=\"checkbox\" "
              "class=\"task-list-item-checkbox\" disabled";
          if (li->task_mark == 'x' || li->task_mark == 'X') out += " checked";
          out += ">";
        } else {
          out += "<li>";
        }
        break;
      }
      case MD_BLOCK_HR:
        out += "<hr />\n";
        break;
      case MD_BLOCK_H:
        // Its text is known only at its end, and the id goes in its tag.
        heading_.clear();
        headingText_.clear();
        out_ = &heading_;
        break;
      case MD_BLOCK_CODE: {
        const auto* code = static_cast<const MD_BLOCK_CODE_DETAIL*>(detail);
        // The code is gathered whole and written at the block's end, as the highlighter takes it
        // in one piece. Language and place are kept in fields because writeCode gets no detail.
        code_.clear();
        inCode_ = true;
        hasLanguage_ = code->lang.text != nullptr;
        language_ = hasLanguage_ ? attributeText(code->lang) : std::string();
        languageAt_ = placeOf(code->lang);
        break;
      }
      case MD_BLOCK_HTML:
        if (top) {
          // The size before the block, so a summary cut here leaves the marker itself out.
          htmlAt_ = out.size();
          htmlText_.clear();
          inTopHtml_ = true;
        }
        break;
      case MD_BLOCK_P:
        // Only the first paragraph directly in the document counts; one inside a quote or a list
        // is not at the top. Once paragraphEnd_ is set, the range stays fixed.
        if (top && paragraphEnd_ == 0) paragraphAt_ = out.size();
        out += "<p>";
        break;
      case MD_BLOCK_TABLE:
        out += "<table>\n";
        break;
      case MD_BLOCK_THEAD:
        out += "<thead>\n";
        break;
      case MD_BLOCK_TBODY:
        out += "<tbody>\n";
        break;
      case MD_BLOCK_TR:
        out += "<tr>\n";
        break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD: {
        out += type == MD_BLOCK_TH ? "<th" : "<td";
        switch (static_cast<const MD_BLOCK_TD_DETAIL*>(detail)->align) {
          case MD_ALIGN_LEFT:
            out += " align=\"left\">";
            break;
          case MD_ALIGN_CENTER:
            out += " align=\"center\">";
            break;
          case MD_ALIGN_RIGHT:
            out += " align=\"right\">";
            break;
          default:
            out += ">";
        }
        break;
      }
    }
  }

  void leave(MD_BLOCKTYPE type, void* detail) {
    bool top = --depth_ == 1;
    std::string& out = *out_;
    switch (type) {
      case MD_BLOCK_DOC:
        break;
      case MD_BLOCK_QUOTE:
        out += "</blockquote>\n";
        break;
      case MD_BLOCK_UL:
        out += "</ul>\n";
        break;
      case MD_BLOCK_OL:
        out += "</ol>\n";
        break;
      case MD_BLOCK_LI:
        out += "</li>\n";
        break;
      case MD_BLOCK_HR:
        break;
      case MD_BLOCK_H: {
        unsigned level = static_cast<const MD_BLOCK_H_DETAIL*>(detail)->level;
        // Back to the page before anything is written: out still refers to heading_, which is why
        // this case appends to result_.html by name.
        out_ = &result_.html;
        std::string id = ids_.next(headingText_);
        char open[8];
        // Levels run from 1 to 6, so "<h6" and its NUL fit easily.
        std::snprintf(open, sizeof open, "<h%u", level);
        result_.html += open;
        result_.html += " id=\"";
        appendEscaped(result_.html, id);
        result_.html += "\">";
        result_.html += heading_;
        result_.html += "</h" + std::to_string(level) + ">\n";
        // Other levels get an id too but stay out of the contents. The id is moved only now, after
        // it was written into the tag.
        if (level == 2 || level == 3) {
          headings_.push_back({static_cast<int>(level), std::move(id), std::move(headingText_)});
        }
        break;
      }
      case MD_BLOCK_CODE:
        writeCode();
        break;
      case MD_BLOCK_HTML:
        if (top && inTopHtml_) {
          inTopHtml_ = false;
          // The text of an HTML block is complete only here. Only the first marker sets the place;
          // later ones change nothing.
          if (moreAt_ == std::string::npos && isMoreMarker(htmlText_)) moreAt_ = htmlAt_;
        }
        break;
      case MD_BLOCK_P:
        out += "</p>\n";
        if (top && paragraphEnd_ == 0) paragraphEnd_ = out.size();
        break;
      case MD_BLOCK_TABLE:
        out += "</table>\n";
        break;
      case MD_BLOCK_THEAD:
        out += "</thead>\n";
        break;
      case MD_BLOCK_TBODY:
        out += "</tbody>\n";
        break;
      case MD_BLOCK_TR:
        out += "</tr>\n";
        break;
      case MD_BLOCK_TH:
        out += "</th>\n";
        break;
      case MD_BLOCK_TD:
        out += "</td>\n";
        break;
    }
  }

  void writeCode() {
    inCode_ = false;
    std::string& out = *out_;
    out += "<pre><code";
    if (hasLanguage_) {
      out += " class=\"language-";
      appendEscaped(out, language_);
      out += "\"";
    }
    out += ">";
    // Falling back to escaped text relies on appendHighlighted having written nothing when it
    // returns false. A block with a language that ends up here is noted in plainCode with its
    // place in the source.
    if (language_.empty() || !appendHighlighted(out, language_, code_)) {
      appendEscaped(out, code_);
      if (!language_.empty()) result_.plainCode.push_back({language_, languageAt_});
    }
    out += "</code></pre>\n";
  }

  void enterSpan(MD_SPANTYPE type, void* detail) {
    // Taken before the count goes up, so the outermost image still writes its tag while spans
    // within its description write none. A count and not a flag, as a description can hold another
    // image.
    bool insideImage = images_ > 0;
    if (type == MD_SPAN_IMG) ++images_;
    // An image's description is its alt text: the text alone.
    if (insideImage) return;
    std::string& out = *out_;
    switch (type) {
      case MD_SPAN_EM:
        out += "<em>";
        break;
      case MD_SPAN_STRONG:
        out += "<strong>";
        break;
      case MD_SPAN_U:
        out += "<u>";
        break;
      case MD_SPAN_CODE:
        out += "<code>";
        break;
      case MD_SPAN_DEL:
        out += "<del>";
        break;
      case MD_SPAN_LATEXMATH:
        out += "<x-equation>";
        break;
      case MD_SPAN_LATEXMATH_DISPLAY:
        out += "<x-equation type=\"display\">";
        break;
      case MD_SPAN_A: {
        const auto* a = static_cast<const MD_SPAN_A_DETAIL*>(detail);
        out += "<a href=\"";
        appendUrlEscaped(out, attributeText(a->href));
        if (a->title.text != nullptr) {
          // Begins with the quote that closes href; the quote written after the branch closes
          // whichever attribute is open.
          out += "\" title=\"";
          appendEscaped(out, attributeText(a->title));
        }
        out += "\">";
        break;
      }
      case MD_SPAN_IMG: {
        const auto* img = static_cast<const MD_SPAN_IMG_DETAIL*>(detail);
        out += "<img src=\"";
        appendUrlEscaped(out, attributeText(img->src));
        // The alt attribute is left open: the description arrives through text(), and leaveSpan
        // closes it.
        out += "\" alt=\"";
        break;
      }
      case MD_SPAN_WIKILINK: {
        const auto* w = static_cast<const MD_SPAN_WIKILINK_DETAIL*>(detail);
        out += "<x-wikilink data-target=\"";
        appendEscaped(out, attributeText(w->target));
        out += "\">";
        break;
      }
    }
  }

  void leaveSpan(MD_SPANTYPE type, void* detail) {
    // Counted down before the test, the mirror of enterSpan: the outermost image reaches 0 and is
    // closed, while one inside it leaves 1 and returns.
    if (type == MD_SPAN_IMG) --images_;
    if (images_ > 0) return;
    std::string& out = *out_;
    switch (type) {
      case MD_SPAN_EM:
        out += "</em>";
        break;
      case MD_SPAN_STRONG:
        out += "</strong>";
        break;
      case MD_SPAN_U:
        out += "</u>";
        break;
      case MD_SPAN_CODE:
        out += "</code>";
        break;
      case MD_SPAN_DEL:
        out += "</del>";
        break;
      case MD_SPAN_LATEXMATH:
      case MD_SPAN_LATEXMATH_DISPLAY:
        out += "</x-equation>";
        break;
      case MD_SPAN_A:
        out += "</a>";
        break;
      case MD_SPAN_IMG: {
        const auto* img = static_cast<const MD_SPAN_IMG_DETAIL*>(detail);
        if (img->title.text != nullptr) {
          // Closes alt first, since the title can only follow once the description has been
          // written.
          out += "\" title=\"";
          appendEscaped(out, attributeText(img->title));
        }
        out += "\" />";
        break;
      }
      case MD_SPAN_WIKILINK:
        out += "</x-wikilink>";
        break;
    }
  }

  void text(MD_TEXTTYPE type, std::string_view text) {
    if (inCode_) {
      // Kept raw: writeCode escapes it or hands it to the highlighter, and escaping here as well
      // would do it twice.
      code_ += type == MD_TEXT_NULLCHAR ? replacementCharacter : text;
      return;
    }
    std::string& out = *out_;
    // True while a heading is being read, but not within an image, so alt text enters neither the
    // heading's id nor its entry in the contents.
    bool heading = out_ == &heading_ && images_ == 0;
    switch (type) {
      case MD_TEXT_NULLCHAR:
        out += replacementCharacter;
        if (heading) headingText_ += replacementCharacter;
        break;
      case MD_TEXT_BR:
        // Within alt there can be no tag, so a break becomes a space.
        out += images_ == 0 ? "<br />\n" : " ";
        if (heading) headingText_ += ' ';
        break;
      case MD_TEXT_SOFTBR:
        out += images_ == 0 ? "\n" : " ";
        if (heading) headingText_ += ' ';
        break;
      case MD_TEXT_HTML:
        out += text;
        // Collected beside the output for the marker test at the block's end; inline HTML leaves
        // it alone, as the flag is set only within a top-level HTML block.
        if (inTopHtml_) htmlText_ += text;
        break;
      case MD_TEXT_ENTITY: {
        // Decoded and escaped again, so the HTML holds the character itself and headingText_ gets
        // the same one unescaped: "&copy;" gives © in both.
        std::string decoded = decodedEntity(text);
        appendEscaped(out, decoded);
        if (heading) headingText_ += decoded;
        break;
      }
      default:
        appendEscaped(out, text);
        if (heading) headingText_ += text;
    }
  }

  // Where the attribute's text stands in the input: md4c points into it
  // unless it had to decode the text, and then its first bytes as written
  // are found after the last place known.
  std::size_t placeOf(const MD_ATTRIBUTE& a) {
    if (a.text == nullptr) return std::string::npos;
    const char* begin = input_.data();
    if (a.text >= begin && a.text < begin + input_.size()) {
      // Code blocks come in document order, so a later search may begin here and does not find the
      // same word in an earlier block.
      lastPlace_ = static_cast<std::size_t>(a.text - begin);
      return lastPlace_;
    }
    std::size_t found = input_.find(std::string_view(a.text, a.substr_offsets[1]), lastPlace_);
    return found == std::string::npos ? lastPlace_ : found;
  }

  std::string_view input_;
  RenderedMarkdown& result_;
  std::string* out_;  // where the next bytes go: the HTML, or the heading being read
  int depth_ = 0;
  // How many images are open, one inside another; above 0 the output is going into an alt
  // attribute.
  int images_ = 0;
  std::string heading_;
  // The heading as plain, unescaped text for its id and the contents, where heading_ holds its
  // HTML.
  std::string headingText_;
  HeadingIds ids_;
  std::vector<TocHeading> headings_;
  bool inCode_ = false;
  std::string code_;
  // Whether the block names a language at all, which decides on the class attribute; highlighting
  // asks whether language_ is empty.
  bool hasLanguage_ = false;
  std::string language_;
  std::size_t languageAt_ = std::string::npos;
  std::size_t lastPlace_ = 0;
  bool inTopHtml_ = false;
  std::size_t htmlAt_ = 0;
  std::string htmlText_;
  // Stays npos until a marker is found, which finish() tests.
  std::size_t moreAt_ = std::string::npos;
  std::size_t paragraphAt_ = 0;
  // 0 until the first top-level paragraph has closed; it cannot be 0 afterwards, as the tags have
  // been written by then.
  std::size_t paragraphEnd_ = 0;
};

}  // namespace

std::string trimmedEnd(std::string_view html) {
  while (!html.empty() && (html.back() == '\n' || html.back() == ' ')) html.remove_suffix(1);
  return std::string(html);
}

std::string contentsOf(const std::vector<TocHeading>& headings) {
  // With fewer than two headings there are no contents at all, not an empty list.
  if (headings.size() < 2) return {};
  std::string toc = "<nav class=\"toc\"><ul>";
  bool inSection = false;  // an h2's item is open
  bool inList = false;     // and the list of its h3s
  auto link = [&](const TocHeading& h) {
    toc += "<li><a href=\"#";
    appendEscaped(toc, h.id);
    toc += "\">";
    appendEscaped(toc, h.text);
    toc += "</a>";
  };
  // An h2's item stays open until the next h2 or the end, so that its h3s can nest in it. Links
  // aside, h2 A, h3 a, h2 B give <li>A<ul><li>a</li></ul></li><li>B</li>.
  for (const TocHeading& h : headings) {
    if (h.level == 2) {
      if (inList) toc += "</ul>";
      if (inSection) toc += "</li>";
      link(h);
      inSection = true;
      inList = false;
    } else if (inSection) {
      if (!inList) toc += "<ul>";
      inList = true;
      link(h);
      toc += "</li>";
    } else {
      // An h3 before any h2 has no item to nest in and stands in the outer list.
      link(h);
      toc += "</li>";
    }
  }
  if (inList) toc += "</ul>";
  if (inSection) toc += "</li>";
  return toc + "</ul></nav>";
}

void appendHtmlEscaped(std::string& out, std::string_view text) { appendEscaped(out, text); }

bool isMoreMarker(std::string_view html) {
  while (!html.empty() && (html.back() == '\n' || html.back() == ' ' || html.back() == '\t' ||
                           html.back() == '\r')) {
    html.remove_suffix(1);
  }
  while (!html.empty() && (html.front() == ' ' || html.front() == '\t')) html.remove_prefix(1);
  // The comment must match byte for byte; one with blanks around the word is no marker.
  return html == "<!--more-->";
}

RenderedMarkdown renderMarkdown(std::string_view markdown) {
  RenderedMarkdown result;
  if (holdsFootnoteDefinition(markdown)) {
    renderWithFootnotes(markdown, result);
    return result;
  }
  // Room for tags and escapes up front, a quarter over the source; a longer result still grows as
  // usual.
  result.html.reserve(markdown.size() + markdown.size() / 4);
  Renderer renderer(markdown, result);
  MD_PARSER parser{0,
                   MD_DIALECT_GITHUB,
                   Renderer::enterBlock,
                   Renderer::leaveBlock,
                   Renderer::enterSpan,
                   Renderer::leaveSpan,
                   Renderer::text,
                   nullptr,
                   nullptr};
  // md4c fails only where it cannot allocate.
  if (md_parse(markdown.data(), static_cast<MD_SIZE>(markdown.size()), &parser, &renderer) != 0) {
    throw std::bad_alloc();
  }
  renderer.finish();
  return result;
}

void appendMarkdown(std::string& out, std::string_view markdown) {
  out += renderMarkdown(markdown).html;
}

std::string renderedMarkdown(std::string_view markdown) {
  return std::move(renderMarkdown(markdown).html);
}

namespace {

// A container open across lines: a block quote, or a list item whose lines
// go on indented to the column of its text.
struct Container {
  bool quote;
  // Used for list items only; a quote is recognised by its ">" and stores 0.
  std::size_t column;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Whether the line from `i` is a thematic break ("- - -", "***"), which a
// list marker does not begin.
bool isBreak(std::string_view line, std::size_t i) {
  char mark = line[i];
  std::size_t marks = 0;
  for (; i < line.size(); ++i) {
    if (line[i] == mark) {
      ++marks;
    } else if (!isBlank(line[i]) && line[i] != '\r') {
      return false;
    }
  }
  // Three or more of the same mark with only blanks between: "- - -" is a break, while "- -" goes
  // on to be read as list markers.
  return marks >= 3;
}

// The size of a list item's marker at `line[i]` ("-", "+", "*", "1." or
// "1)" before white space or the end of the line), or 0.
std::size_t listMarker(std::string_view line, std::size_t i) {
  // Needs i < line.size(). A number may have nine digits at most, so with ten the byte after the
  // ninth is a digit and the answer is 0; "12. x" gives 3.
  std::size_t end = i;
  char c = line[i];
  if (c == '-' || c == '+' || c == '*') {
    if (isBreak(line, i)) return 0;
    end = i + 1;
  } else {
    while (end < line.size() && end - i < 9 && line[end] >= '0' && line[end] <= '9') ++end;
    if (end == i || end >= line.size() || (line[end] != '.' && line[end] != ')')) return 0;
    ++end;
  }
  if (end < line.size() && !isBlank(line[end]) && line[end] != '\r') return 0;
  return end - i;
}

}  // namespace

std::size_t nestedPast(std::string_view markdown, std::size_t levels) {
  // Holds the open containers from the outermost in, carried from line to line. Each line first
  // matches those it goes on in, then opens new ones, and the result is the offset of the first
  // marker that would open one more than levels.
  std::vector<Container> open;
  bool fenced = false;
  std::size_t fenceDepth = 0;  // of the containers the fenced code is in
  for (std::size_t lineStart = 0; lineStart < markdown.size();) {
    // The last line may lack a line break: find gives npos, and the minimum makes that the end of
    // the text.
    std::size_t lineEnd = std::min(markdown.find('\n', lineStart), markdown.size());
    std::string_view line = markdown.substr(lineStart, lineEnd - lineStart);
    std::size_t i = 0;
    std::size_t column = 0;
    std::size_t base = 0;  // where the text of the innermost container begins
    auto indent = [&] {
      std::size_t from = column;
      while (i < line.size() && isBlank(line[i])) {
        // A tab goes to the next multiple of four: from column 1 to 4, from column 4 to 8. Columns
        // and bytes part ways here, so i and column are counted separately.
        column = line[i] == '\t' ? (column / 4 + 1) * 4 : column + 1;
        ++i;
      }
      return column - from;
    };
    // After a quote's ">", one blank is its own.
    auto afterQuote = [&] {
      ++i;
      ++column;
      if (i < line.size() && isBlank(line[i])) {
        ++i;
        ++column;
      }
      base = column;
      indent();
    };
    indent();
    // Advanced before any continue, so that every way through the loop moves on.
    lineStart = lineEnd + 1;
    // A blank line closes no list item and opens nothing.
    if (i == line.size() || line[i] == '\r') continue;
    // How many open containers this line goes on in. The first that does not match ends the count,
    // since those inside it cannot match without it.
    std::size_t kept = 0;
    for (; kept < open.size(); ++kept) {
      if (open[kept].quote) {
        if (column - base > 3 || i >= line.size() || line[i] != '>') break;
        afterQuote();
      } else if (column >= open[kept].column) {
        base = open[kept].column;
      } else {
        break;
      }
    }
    // Fenced code ends with the container it is in; a line that opens
    // nothing else goes on in its containers, lazily where it does not
    // match them all.
    if (fenced && kept < fenceDepth) {
      fenced = false;
      open.resize(kept);
    }
    bool opened = false;
    // Within fenced code a ">" or "-" is plain text, and from four columns past base on it no
    // longer opens a container.
    while (!fenced && column - base <= 3 && i < line.size()) {
      bool quote = line[i] == '>';
      std::size_t marker = quote ? 1 : listMarker(line, i);
      if (marker == 0) break;
      // Containers the line did not match are dropped only once it opens something, and only the
      // first time, or the ones just pushed would go too.
      if (!opened) open.resize(kept);
      opened = true;
      // lineStart already points to the next line, so this line's start is worked out from its
      // end. With levels 2, ">>> x" gives the offset of the third ">".
      if (open.size() == levels) return lineEnd - line.size() + i;
      if (quote) {
        open.push_back({true, 0});
        afterQuote();
        continue;
      }
      i += marker;
      column += marker;
      std::size_t markerEnd = column;
      std::size_t after = indent();
      bool code = after > 4;
      // The text's column, or one past the marker where no text follows or the blanks belong to
      // indented code. "-   a" gives 4; "-" with five blanks gives 2, which leaves column - base
      // at 4, so the fence test below fails as well.
      base = after == 0 || code || i == line.size() ? markerEnd + 1 : column;
      open.push_back({false, base});
      if (code) break;  // the rest of the line is indented code
    }
    std::string_view rest = line.substr(i);
    if (column - base <= 3 && (rest.substr(0, 3) == "```" || rest.substr(0, 3) == "~~~")) {
      if (!fenced) {
        // A fence is no lazy continuation, so it ends the containers its line did not match. The
        // depth kept next lets a later line that leaves one of them end the code.
        if (!opened) open.resize(kept);
        fenceDepth = open.size();
      }
      fenced = !fenced;
    }
  }
  // No marker went past the limit.
  return std::string_view::npos;
}

}  // namespace pavimero
