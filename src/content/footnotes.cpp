/*
 * Turns one Markdown text into HTML by way of a cmark-gfm tree that is altered between parsing and
 * rendering. renderWithFootnotes parses, hangs a Mark on headings and task items, swaps
 * highlighted code for raw HTML blocks, marks where the summary ends, then renders. While
 * rendering, cmark-gfm calls renderMarked for the marked nodes, which writes their HTML and stores
 * output offsets in the Marks; the summary is cut from the finished HTML by those offsets. The
 * extensions and the parse lock are shared by the process, while parser, tree and marks belong to
 * one call.
 */
#include "footnotes.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
// Where an extension's renderer writes (struct cmark_html_renderer).
#include <cmark-gfm/render.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "highlighting.h"
#include "slugs.h"

namespace pavimero {

namespace {

// What our own extension writes for a node it is set on.
struct Mark {
  // The kind decides which other fields count: level and id for a heading, checked for a task, at
  // and end for a paragraph, at alone for more.
  enum Kind { heading, task, paragraph, more } kind = heading;
  int level = 0;
  std::string id;
  bool checked = false;
  // Both offsets stay npos until renderMarked reaches the node, so the summary code tests for npos
  // before it cuts.
  std::size_t at = std::string::npos;  // where its HTML begins in the output
  std::size_t end = std::string::npos;
};

void put(cmark_strbuf* html, std::string_view text) {
  cmark_strbuf_put(html, reinterpret_cast<const unsigned char*>(text.data()),
                   static_cast<bufsize_t>(text.size()));
}

// A line feed unless the output is at the start of a line, as cmark-gfm
// puts one before each block.
void lineStart(cmark_strbuf* html) {
  if (html->size > 0 && html->ptr[html->size - 1] != '\n') cmark_strbuf_putc(html, '\n');
}

void renderMarked(cmark_syntax_extension*, cmark_html_renderer* renderer, cmark_node* node,
                  cmark_event_type event, int) {
  // The node only borrows its Mark; the marks vector in renderWithFootnotes owns it.
  auto* mark = static_cast<Mark*>(cmark_node_get_user_data(node));
  cmark_strbuf* html = renderer->html;
  bool entering = event == CMARK_EVENT_ENTER;
  std::string level = std::to_string(mark->level);
  switch (mark->kind) {
    case Mark::heading:
      if (entering) {
        lineStart(html);
        std::string open = "<h" + level + " id=\"";
        appendHtmlEscaped(open, mark->id);
        put(html, open + "\">");
      } else {
        put(html, "</h" + level + ">\n");
      }
      break;
    case Mark::task:
      if (entering) {
        lineStart(html);
        put(html,
            "<li class=\"task-list-item\"><input type=\"checkbox\" "
            "class=\"task-list-item-checkbox\" disabled");
        put(html, mark->checked ? " checked>" : ">");
      } else {
        put(html, "</li>\n");
      }
      break;
    case Mark::paragraph:
      if (entering) {
        lineStart(html);
        // Taken after lineStart, so that the offset falls on the "<p>" and not on a line feed
        // before it.
        mark->at = static_cast<std::size_t>(html->size);
        put(html, "<p>");
      } else {
        put(html, "</p>\n");
        mark->end = static_cast<std::size_t>(html->size);
      }
      break;
    // An HTML block is a leaf, which cmark visits once, so there is no leaving event to tell
    // apart. The offset is taken before the marker is written, which keeps the marker out of the
    // summary.
    case Mark::more:
      lineStart(html);
      mark->at = static_cast<std::size_t>(html->size);
      put(html, cmark_node_get_literal(node));
      lineStart(html);
      break;
  }
}

// The library's extensions and our own, made once: the library's registry
// is a list of the process that its registration does not lock.
struct Extensions {
  cmark_syntax_extension* ours = nullptr;
  cmark_syntax_extension* gfm[4] = {};
};

const Extensions& extensions() {
  static std::once_flag once;
  static Extensions made;
  std::call_once(once, [] {
    cmark_gfm_core_extensions_ensure_registered();
    // The order matters: renderWithFootnotes picks out strikethrough and autolink by their indexes
    // 1 and 2.
    const char* names[] = {"table", "strikethrough", "autolink", "tasklist"};
    for (int i = 0; i < 4; ++i) made.gfm[i] = cmark_find_syntax_extension(names[i]);
    // This extension is not attached to a parser. It is set on single nodes after parsing, so it
    // changes how they are written and not how text is read.
    made.ours = cmark_syntax_extension_new("pavimero");
    cmark_syntax_extension_set_html_render_func(made.ours, renderMarked);
  });
  return made;
}

// The parses take turns: see the header.
std::mutex& parsing() {
  static std::mutex lock;
  return lock;
}

struct Freed {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};

// The heading's text: its text and code, markup and images left out.
void appendPlainText(cmark_node* node, std::string& text) {
  for (cmark_node* c = cmark_node_first_child(node); c != nullptr; c = cmark_node_next(c)) {
    switch (cmark_node_get_type(c)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
        text += cmark_node_get_literal(c);
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        // A heading that runs over two source lines keeps its words apart: "One" and "Two" give
        // "One Two".
        text += ' ';
        break;
      case CMARK_NODE_IMAGE:
      case CMARK_NODE_HTML_INLINE:
      case CMARK_NODE_FOOTNOTE_REFERENCE:
        break;
      default:
        // Emphasis, links and other containers add the text inside them: "*Big* [news](x)" gives
        // "Big news".
        appendPlainText(c, text);
    }
  }
}

// Where the language of the fenced block `code` begins in `markdown`.
std::size_t languagePlace(std::string_view markdown, cmark_node* code) {
  int line = cmark_node_get_start_line(code);
  std::size_t at = 0;
  for (int l = 1; l < line && at < markdown.size(); ++l) {
    std::size_t feed = markdown.find('\n', at);
    at = feed == std::string_view::npos ? markdown.size() : feed + 1;
  }
  std::size_t fence = markdown.find_first_of("`~", at);
  std::size_t lineEnd = markdown.find('\n', at);
  // On a last line without a feed lineEnd is npos, which no fence position exceeds. With no fence
  // character on the line, the line's start is the answer.
  if (fence == std::string_view::npos || fence > lineEnd) return at;
  // Skips the whole run of the fence character, then blanks: for "```  cpp" at 0, name is first 3,
  // then 5.
  std::size_t name = markdown.find_first_not_of(markdown[fence], fence);
  name = name == std::string_view::npos ? markdown.size() : markdown.find_first_not_of(" \t", name);
  return name == std::string_view::npos ? markdown.size() : name;
}

// Whether `markdown` may hold what only the strikethrough and autolink
// extensions read: a "~", an address ("@"), a "www." or a "://" that is not
// a link's destination ("](https://") nor an autolink of CommonMark's own
// ("<https://"). Text without them parses alike without the two, which
// keep their characters in the tables the parses share.
bool needsSharedTables(std::string_view markdown) {
  if (markdown.find_first_of("~@") != std::string_view::npos) return true;
  if (markdown.find("www.") != std::string_view::npos) return true;
  for (std::size_t at = markdown.find("://"); at != std::string_view::npos;
       at = markdown.find("://", at + 3)) {
    std::size_t scheme = at;
    while (scheme > 0 && ((markdown[scheme - 1] >= 'a' && markdown[scheme - 1] <= 'z') ||
                          (markdown[scheme - 1] >= 'A' && markdown[scheme - 1] <= 'Z'))) {
      --scheme;
    }
    bool destination = scheme >= 2 && markdown.compare(scheme - 2, 2, "](") == 0;
    bool angle = scheme >= 1 && markdown[scheme - 1] == '<';
    if (!destination && !angle) return true;
  }
  return false;
}

// A summary without its references to footnotes, as cmark-gfm writes them:
// it is shown where the notes are not.
std::string withoutReferences(std::string html) {
  constexpr std::string_view open = "<sup class=\"footnote-ref\"><a href=\"#fn-";
  for (std::size_t at; (at = html.find(open)) != std::string::npos;) {
    std::size_t end = html.find("</a></sup>", at);
    // An unclosed reference ends the loop; going on would find the same opening again.
    if (end == std::string::npos) break;
    // The 10 is the length of "</a></sup>".
    html.erase(at, end + 10 - at);
  }
  return html;
}

}  // namespace

bool holdsFootnoteDefinition(std::string_view markdown) {
  for (std::size_t at = markdown.find("[^"); at != std::string_view::npos;
       at = markdown.find("[^", at + 2)) {
    std::size_t end = markdown.find_first_of("] \t\r\n", at + 2);
    // For "[^1]: x" at is 0 and end is 3, where "]:" stands. An empty label, "[^]:", is refused
    // because end equals at + 2, and a label broken by white space fails the comparison.
    if (end != std::string_view::npos && end > at + 2 && markdown.compare(end, 2, "]:") == 0) {
      return true;
    }
  }
  return false;
}

void renderWithFootnotes(std::string_view markdown, RenderedMarkdown& result) {
  const Extensions& ext = extensions();
  // CMARK_OPT_UNSAFE lets raw HTML through; without it cmark would drop the highlighted blocks
  // inserted below as HTML blocks.
  int options = CMARK_OPT_UNSAFE | CMARK_OPT_FOOTNOTES;
  // The parser must outlive the rendering, which borrows its list of extensions.
  std::unique_ptr<cmark_parser, Freed> parser(cmark_parser_new(options));
  if (!parser) throw std::bad_alloc();
  bool shared = needsSharedTables(markdown);
  for (cmark_syntax_extension* e : ext.gfm) {
    bool inline_ = e == ext.gfm[1] || e == ext.gfm[2];
    // Tables and task lists are attached for every text, the two inline extensions only when the
    // parse will hold the lock.
    if (e != nullptr && (shared || !inline_)) cmark_parser_attach_syntax_extension(parser.get(), e);
  }
  std::unique_ptr<cmark_node, Freed> document;
  if (shared) {
    // Held for feeding and finishing only; the tree is walked and rendered after its release.
    std::lock_guard lock(parsing());
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    document.reset(cmark_parser_finish(parser.get()));
  } else {
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    document.reset(cmark_parser_finish(parser.get()));
  }
  if (!document) throw std::bad_alloc();

  // The marks live as long as the rendering that writes them.
  std::vector<std::unique_ptr<Mark>> marks;
  auto mark = [&](cmark_node* node, Mark m) {
    // Each Mark has an allocation of its own, so the pointers held by nodes and callers stay valid
    // when the vector grows.
    marks.push_back(std::make_unique<Mark>(std::move(m)));
    cmark_node_set_user_data(node, marks.back().get());
    // This is what sends the node to renderMarked in place of cmark's own output.
    cmark_node_set_syntax_extension(node, ext.ours);
    return marks.back().get();
  };
  HeadingIds ids;
  std::vector<TocHeading> headings;
  std::vector<cmark_node*> codes;
  cmark_iter* iter = cmark_iter_new(document.get());
  for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter);
    // Containers are met on entering and on leaving; taking one event keeps a node from being
    // marked twice.
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node_type type = cmark_node_get_type(node);
    if (type == CMARK_NODE_HEADING) {
      std::string text;
      appendPlainText(node, text);
      int level = cmark_node_get_heading_level(node);
      Mark heading;
      heading.level = level;
      heading.id = ids.next(text);
      Mark* m = mark(node, std::move(heading));
      // Every heading gets an id, but only levels 2 and 3 enter the contents. The id is read from
      // the Mark because heading was moved from.
      if (level == 2 || level == 3) headings.push_back({level, m->id, std::move(text)});
    } else if (type == CMARK_NODE_ITEM &&
               std::strcmp(cmark_node_get_type_string(node), "tasklist") == 0) {
      // Read before mark replaces the tasklist extension, by which the library knows the item.
      bool checked = cmark_gfm_extensions_get_tasklist_item_checked(node);
      Mark task;
      task.kind = Mark::task;
      task.checked = checked;
      mark(node, std::move(task));
    } else if (type == CMARK_NODE_CODE_BLOCK) {
      // Only collected here: replacing a block during the walk would free a node the iterator may
      // still hold.
      codes.push_back(node);
    }
  }
  cmark_iter_free(iter);

  // Fenced code with a language becomes its highlighted HTML.
  for (cmark_node* code : codes) {
    int length = 0, offset = 0;
    char fenceChar = 0;
    if (!cmark_node_get_fenced(code, &length, &offset, &fenceChar)) continue;
    std::string_view info = cmark_node_get_fence_info(code);
    // Only the first word counts: "cpp title=x" gives "cpp".
    std::string language(info.substr(0, info.find_first_of(" \t\r\n")));
    if (language.empty()) continue;
    std::string html = "<pre><code class=\"language-";
    appendHtmlEscaped(html, language);
    html += "\">";
    // On failure the partial html is dropped and the node stays in the tree, so cmark writes it as
    // plain code; its language and place are reported in plainCode.
    if (!appendHighlighted(html, language, cmark_node_get_literal(code))) {
      result.plainCode.push_back({language, languagePlace(markdown, code)});
      continue;
    }
    html += "</code></pre>";
    cmark_node* block = cmark_node_new(CMARK_NODE_HTML_BLOCK);
    cmark_node_set_literal(block, html.c_str());
    // The new block goes in before the old one is freed, since the old one gives the position.
    cmark_node_insert_before(code, block);
    cmark_node_free(code);
  }

  // The summary: the blocks before a <!--more--> of its own, else the first
  // paragraph.
  Mark* cut = nullptr;
  cmark_node* firstParagraph = nullptr;
  // Only direct children of the document are looked at, so a marker inside a quote or list does
  // not cut.
  for (cmark_node* c = cmark_node_first_child(document.get()); c != nullptr;
       c = cmark_node_next(c)) {
    cmark_node_type type = cmark_node_get_type(c);
    if (type == CMARK_NODE_HTML_BLOCK && isMoreMarker(cmark_node_get_literal(c))) {
      Mark more;
      more.kind = Mark::more;
      cut = mark(c, std::move(more));
      break;
    }
    if (type == CMARK_NODE_PARAGRAPH && firstParagraph == nullptr) firstParagraph = c;
  }
  Mark* first = nullptr;
  if (cut == nullptr && firstParagraph != nullptr) {
    Mark paragraph;
    paragraph.kind = Mark::paragraph;
    first = mark(firstParagraph, std::move(paragraph));
  }

  char* html =
      cmark_render_html(document.get(), options, cmark_parser_get_syntax_extensions(parser.get()));
  if (html == nullptr) throw std::bad_alloc();
  result.html = html;
  // The buffer comes from cmark's allocator and goes back to it, once result.html has its copy.
  cmark_get_default_mem_allocator()->free(html);
  result.toc = contentsOf(headings);
  std::string_view out(result.html);
  if (cut != nullptr && cut->at != std::string::npos) {
    // For "<p>A</p>", a line feed and the marker, at is 9 and the summary is "<p>A</p>".
    result.summary = withoutReferences(trimmedEnd(out.substr(0, cut->at)));
  } else if (first != nullptr && first->end != std::string::npos) {
    result.summary = withoutReferences(trimmedEnd(out.substr(first->at, first->end - first->at)));
  }
}

}  // namespace pavimero
