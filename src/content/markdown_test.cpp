#include "markdown.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "footnotes.h"
#include "substitution.h"

namespace pavimero {

namespace {

// CommonMark 0.30's own examples, as {{x|markdown}} renders
// them, compared as the CommonMark test suite compares HTML (white space
// beside the tag of a block element is no text), the ids of headings and the
// spans of highlighted code left out. The number that pass when
// the test landed is the floor: 648 of 652. GitHub's autolinks change 607,
// 610 and 611 by design (a URL or an address in text becomes a link), and
// md4c 0.4.8 does not yet start an HTML block at <textarea> (171).
constexpr int commonMarkFloor = 648;

std::string filledAsMarkdown(const std::string& markdown) {
  DataField field{"x", markdown};
  FillExtras unplaced;
  unplaced.positioned = false;
  return filledInOnePass("{{x|markdown}}", DataEntry(&field, 1), unplaced);
}

// Whether a tag of a block element (as the test suite's normaliser lists
// them) begins at `at`.
bool blockTagAt(std::string_view html, std::size_t at) {
  static constexpr std::string_view blocks[] = {
      "p",  "ul", "ol", "li",    "blockquote", "hr",    "pre", "h1", "h2", "h3",
      "h4", "h5", "h6", "table", "thead",      "tbody", "tr",  "th", "td", "div"};
  if (at >= html.size() || html[at] != '<') return false;
  std::size_t name = at + 1 + (at + 1 < html.size() && html[at + 1] == '/' ? 1 : 0);
  for (std::string_view block : blocks) {
    if (html.compare(name, block.size(), block) == 0 && name + block.size() < html.size() &&
        std::string_view(" />").find(html[name + block.size()]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// HTML as the CommonMark test suite compares it: white space beside the tag
// of a block element is no text, except in a <pre>.
std::string normalizedHtml(std::string_view html) {
  std::string out;
  int pre = 0;
  for (std::size_t i = 0; i < html.size();) {
    if (html.compare(i, 4, "<pre") == 0) ++pre;
    if (html.compare(i, 6, "</pre>") == 0) --pre;
    char c = html[i];
    if (pre == 0 && (c == ' ' || c == '\t' || c == '\n')) {
      std::size_t next = html.find_first_not_of(" \t\n", i);
      bool afterBlock = false;
      std::size_t open = out.rfind('<');
      if (!out.empty() && out.back() == '>' && open != std::string::npos) {
        afterBlock = blockTagAt(out, open);
      }
      if (next == std::string_view::npos || blockTagAt(html, next) || afterBlock) {
        i = next == std::string_view::npos ? html.size() : next;
        continue;
      }
    }
    out += html[i++];
  }
  return out;
}

// `html` without what the examples do not know of: the ids of headings and
// the spans of highlighted code.
std::string withoutIdsAndSpans(std::string html) {
  std::string out;
  for (std::size_t i = 0; i < html.size();) {
    bool heading = html.compare(i, 2, "<h") == 0 && i + 2 < html.size() && html[i + 2] >= '1' &&
                   html[i + 2] <= '6' && html.compare(i + 3, 5, " id=\"") == 0;
    if (heading) {
      out.append(html, i, 3);
      i = html.find('"', i + 8) + 1;
    } else if (html.compare(i, 16, "<span class=\"hl-") == 0) {
      i = html.find('>', i) + 1;
    } else if (html.compare(i, 7, "</span>") == 0) {
      i += 7;
    } else {
      out += html[i++];
    }
  }
  return out;
}

std::string withTabs(std::string text) {
  // The CommonMark text shows a tab as U+2192; a copy of the examples may too.
  for (std::size_t at; (at = text.find("\xE2\x86\x92")) != std::string::npos;) {
    text.replace(at, 3, "\t");
  }
  return text;
}

TEST(Markdown, RendersTheCommonMarkExamples) {
  std::ifstream in(PAVIMERO_COMMONMARK_EXAMPLES);
  ASSERT_TRUE(in) << PAVIMERO_COMMONMARK_EXAMPLES
                  << " is missing: make test-deps fetches it (tools/fetch-commonmark-examples.sh)";
  std::stringstream text;
  text << in.rdbuf();
  boost::json::value examples = boost::json::parse(text.str());
  int passed = 0;
  int total = 0;
  std::string failed;
  for (const boost::json::value& example : examples.as_array()) {
    const boost::json::object& o = example.as_object();
    std::string markdown = withTabs(std::string(o.at("markdown").as_string()));
    std::string html = withTabs(std::string(o.at("html").as_string()));
    ++total;
    if (normalizedHtml(withoutIdsAndSpans(filledAsMarkdown(markdown))) == normalizedHtml(html)) {
      ++passed;
    } else {
      failed += " " + std::to_string(o.at("number").as_int64());
    }
  }
  std::cout << "[ measure ] CommonMark 0.30 examples through {{x|markdown}}: " << passed << " of "
            << total << "; the others:" << failed << "\n";
  EXPECT_EQ(total, 652);
  EXPECT_GE(passed, commonMarkFloor) << "the others:" << failed;
}

TEST(Markdown, RendersGitHubsTablesStrikethroughAutolinksAndTaskLists) {
  EXPECT_EQ(renderedMarkdown("| a | b |\n|---|---|\n| 1 | 2 |\n"),
            "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
            "<td>1</td>\n<td>2</td>\n</tr>\n</tbody>\n</table>\n");
  EXPECT_EQ(renderedMarkdown("~~gone~~"), "<p><del>gone</del></p>\n");
  EXPECT_EQ(renderedMarkdown("see https://example.org"),
            "<p>see <a href=\"https://example.org\">https://example.org</a></p>\n");
  EXPECT_EQ(renderedMarkdown("- [x] done\n- [ ] not"),
            "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" "
            "class=\"task-list-item-checkbox\" disabled checked>done</li>\n"
            "<li class=\"task-list-item\"><input type=\"checkbox\" "
            "class=\"task-list-item-checkbox\" disabled>not</li>\n</ul>\n");
  // The author's own HTML passes through; bytes that are not UTF-8 too.
  EXPECT_EQ(renderedMarkdown("<b>bold</b> \xFF"), "<p><b>bold</b> \xFF</p>\n");
}

// How deep a post's block quotes and list items nest, as md4c will read
// them: the place of the marker past the limit of 3, or npos.
TEST(NestedPast, FindsTheMarkerThatNestsPastTheLimit) {
  constexpr std::size_t none = std::string_view::npos;
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"- - - x\n", none},
      {"- - - - x\n", 6},
      {"> > > > x\n", 6},
      {">>>>x\n", 3},
      {"1. 2) - x\n  - b\n", none},
      {"1. 2) - + x\n", 8},
      // Lines nest in the items above them by their indentation, and a
      // quote's lines by their markers; blank lines close nothing.
      {"- a\n  - b\n\n    - c\n      - d\n", 25},
      {"- a\n- b\n- c\n- d\n", none},
      {"> a\n> > b\n> > > c\n> > > > d\n", 24},
      {"- a\n  > b\n  > - c\n  >   - d\n", 24},
      // Not containers: thematic breaks, code, fenced or indented, a marker
      // without a blank after it, text.
      {"- - - -\n* * * *\n", none},
      {"```\n- - - - x\n```\n", none},
      {"- - -     - - - x\n", none},
      {"-a -b -c -d\n", none},
      {"a - - - - x\n", none},
      // A tab indents to the next column of four.
      {"- - - x\n\t- - - - y\n", 11},
  };
  for (const auto& [markdown, at] : cases) EXPECT_EQ(nestedPast(markdown, 3), at) << markdown;
}

// What a definition of a footnote added to `markdown` makes it: text that
// cmark-gfm renders instead of md4c.
std::string withFootnote(std::string_view markdown) {
  return std::string(markdown) + "\n\nNoted.[^n]\n\n[^n]: A note.\n";
}

// The first line of `html` that begins with `start`.
std::string lineWith(const std::string& html, std::string_view start) {
  std::size_t at = html.find(start);
  return at == std::string::npos ? std::string() : html.substr(at, html.find('\n', at) - at);
}

TEST(Markdown, HeadingsHaveGitHubsIdsWhicheverLibraryRenders) {
  struct Case {
    std::string_view markdown;
    std::string_view heading;  // the line of the heading asked for
  } cases[] = {
      {"# Hello", "<h1 id=\"hello\">Hello</h1>"},
      {"## How it works: `longWords()` & *friends*!",
       "<h2 id=\"how-it-works-longwords--friends\">How it works: <code>longWords()</code> &amp; "
       "<em>friends</em>!</h2>"},
      {"### Café au lait", "<h3 id=\"café-au-lait\">Café au lait</h3>"},
      {"## A &amp; B &copy; [link](/x)",
       "<h2 id=\"a--b--link\">A &amp; B © <a href=\"/x\">link</a></h2>"},
      {"## ?!", "<h2 id=\"section\">?!</h2>"},
      {"Setext\n======", "<h1 id=\"setext\">Setext</h1>"},
      {"## <b>raw</b> tag", "<h2 id=\"raw-tag\"><b>raw</b> tag</h2>"},
      {"## ![an image](i.png) after",
       "<h2 id=\"-after\"><img src=\"i.png\" alt=\"an image\" /> after</h2>"},
  };
  for (const Case& c : cases) {
    for (const std::string& text : {std::string(c.markdown), withFootnote(c.markdown)}) {
      EXPECT_EQ(lineWith(renderedMarkdown(text), "<h"), c.heading) << text;
    }
  }
  // The second and third of one id, and a heading written in HTML, which
  // keeps what it is and takes no id. (md4c 0.4.8 starts no HTML block at
  // <h2>, hence the <div>.)
  for (const std::string& text :
       {std::string("## Intro\n\n## Intro\n\n## Intro\n\n<div><h2>Mine</h2></div>\n"),
        withFootnote("## Intro\n\n## Intro\n\n## Intro\n\n<div><h2>Mine</h2></div>\n")}) {
    RenderedMarkdown r = renderMarkdown(text);
    EXPECT_NE(r.html.find("<h2 id=\"intro\">Intro</h2>\n<h2 id=\"intro-1\">Intro</h2>\n"
                          "<h2 id=\"intro-2\">Intro</h2>\n<div><h2>Mine</h2></div>"),
              std::string::npos)
        << r.html;
    EXPECT_EQ(r.toc.find("Mine"), std::string::npos);
  }
}

TEST(Markdown, TheContentsNestEachH3InTheH2BeforeIt) {
  struct Case {
    std::string_view markdown;
    std::string_view toc;
  } cases[] = {
      {"## A\n### B\n### C\n## D\n#### E\n",
       "<nav class=\"toc\"><ul><li><a href=\"#a\">A</a><ul><li><a href=\"#b\">B</a></li><li><a "
       "href=\"#c\">C</a></li></ul></li><li><a href=\"#d\">D</a></li></ul></nav>"},
      {"### Before\n## A &lt; *b*\n",
       "<nav class=\"toc\"><ul><li><a href=\"#before\">Before</a></li><li><a href=\"#a--b\">A "
       "&lt; b</a></li></ul></nav>"},
      {"# Title\n## Only one\n", ""},
      {"No headings at all.\n", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renderMarkdown(c.markdown).toc, c.toc) << c.markdown;
    EXPECT_EQ(renderMarkdown(withFootnote(c.markdown)).toc, c.toc) << c.markdown;
  }
  // {{x|toc}} is the contents of the value, {{x|markdown}} has its ids.
  DataField field{"x", "## One\n### Two\n"};
  FillExtras unplaced;
  unplaced.positioned = false;
  EXPECT_EQ(filledInOnePass("{{x|toc}}|{{x|markdown}}", DataEntry(&field, 1), unplaced),
            "<nav class=\"toc\"><ul><li><a href=\"#one\">One</a><ul><li><a href=\"#two\">Two</a>"
            "</li></ul></li></ul></nav>|<h2 id=\"one\">One</h2>\n<h3 id=\"two\">Two</h3>\n");
}

TEST(Markdown, TheSummaryEndsAtMoreElseIsTheFirstParagraph) {
  struct Case {
    std::string_view markdown;
    std::string_view summary;
  } cases[] = {
      {"# T\n\nFirst *one*.\n\nSecond.\n", "<p>First <em>one</em>.</p>"},
      {"Lead.\n\n## Part\n\nMore.\n\n<!--more-->\n\nRest.\n",
       "<p>Lead.</p>\n<h2 id=\"part\">Part</h2>\n<p>More.</p>"},
      // Not a line of its own, or in code: no marker.
      {"> Quoted.\n\nText <!--more--> inline.\n\n```\n<!--more-->\n```\n",
       "<p>Text <!--more--> inline.</p>"},
      {"- only\n- a list\n", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renderMarkdown(c.markdown).summary, c.summary) << c.markdown;
  }
  EXPECT_EQ(renderMarkdown(withFootnote("Lead.\n\n<!--more-->\n\nRest.")).summary, "<p>Lead.</p>");
  EXPECT_EQ(renderMarkdown("Lead.[^a] *More*.[^a]\n\n[^a]: Note.\n").summary,
            "<p>Lead. <em>More</em>.</p>");
  EXPECT_EQ(renderMarkdown(withFootnote("# T\n\nFirst.")).summary, "<p>First.</p>");
}

TEST(Markdown, FootnotesAsGitHubRendersThem) {
  std::string html = renderedMarkdown(
      "One.[^b] Two.[^a] One again.[^b] Missing.[^nope]\n\n"
      "[^a]: Note A.\n[^b]: Note B, with *emphasis*.\n[^unused]: Never referenced.\n");
  EXPECT_EQ(lineWith(html, "<p>One."),
            "<p>One.<sup class=\"footnote-ref\"><a href=\"#fn-b\" id=\"fnref-b\" "
            "data-footnote-ref>1</a></sup> Two.<sup class=\"footnote-ref\"><a href=\"#fn-a\" "
            "id=\"fnref-a\" data-footnote-ref>2</a></sup> One again.<sup "
            "class=\"footnote-ref\"><a href=\"#fn-b\" id=\"fnref-b-2\" "
            "data-footnote-ref>1</a></sup> Missing.[^nope]</p>");
  std::size_t section = html.find("<section class=\"footnotes\"");
  ASSERT_NE(section, std::string::npos) << html;
  std::string notes = html.substr(section);
  // In the order of first reference, each with its back-links.
  EXPECT_LT(notes.find("<li id=\"fn-b\">"), notes.find("<li id=\"fn-a\">"));
  EXPECT_NE(notes.find("Note B, with <em>emphasis</em>. <a href=\"#fnref-b\""), std::string::npos);
  EXPECT_NE(notes.find("<a href=\"#fnref-b-2\""), std::string::npos);
  EXPECT_NE(notes.find("Note A. <a href=\"#fnref-a\""), std::string::npos);
  EXPECT_EQ(notes.find("Never referenced"), std::string::npos);
  // A post with footnotes keeps GitHub's extensions and md4c's task items.
  EXPECT_EQ(
      renderedMarkdown(withFootnote("~~gone~~ www.example.org\n\n- [x] done")),
      "<p><del>gone</del> <a href=\"http://www.example.org\">www.example.org</a></p>\n"
      "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" "
      "class=\"task-list-item-checkbox\" disabled checked>done</li>\n</ul>\n"
      "<p>Noted.<sup class=\"footnote-ref\"><a href=\"#fn-n\" id=\"fnref-n\" "
      "data-footnote-ref>1</a></sup></p>\n<section class=\"footnotes\" data-footnotes>\n<ol>\n"
      "<li id=\"fn-n\">\n<p>A note. <a href=\"#fnref-n\" class=\"footnote-backref\" "
      "data-footnote-backref aria-label=\"Back to content\">↩</a></p>\n</li>\n</ol>\n"
      "</section>\n");
  // A reference alone, and a label with a space, define nothing.
  EXPECT_EQ(renderedMarkdown("Text.[^x]\n"), "<p>Text.[^x]</p>\n");
  EXPECT_FALSE(holdsFootnoteDefinition("[^a b]: no\n[^]: none"));
}

// The text of `html` with its tags removed and its references decoded.
std::string textOf(std::string_view html) {
  std::string text;
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      i = html.find('>', i);
      continue;
    }
    std::pair<std::string_view, char> refs[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
    bool decoded = false;
    for (auto [ref, c] : refs) {
      if (html.compare(i, ref.size(), ref) == 0) {
        text += c;
        i += ref.size() - 1;
        decoded = true;
        break;
      }
    }
    if (!decoded) text += html[i];
  }
  return text;
}

TEST(Markdown, FencedCodeWithALanguageIsHighlightedAndKeepsItsText) {
  struct Case {
    std::string_view language;
    std::string_view code;
    std::string_view span;  // one span it must hold
  } cases[] = {
      {"cpp", "#include <map>\nint main() { return a < b && c; } // \"done\"\n",
       "<span class=\"hl-comment\">"},
      {"c++", "template <typename T> T f();\n", "<span class=\"hl-keyword\">"},
      {"py", "def f(x):\n    return 'é' + str(x)  # note\n", "<span class=\"hl-string\">"},
      {"JSON", "{\"a\": [1, true, null]}\n", "<span class=\"hl-"},
      {"yml", "key: value # c\nlist:\n  - 1\n", "<span class=\"hl-"},
      {"shell", "echo \"$HOME\" | grep -v x\n", "<span class=\"hl-"},
      {"rust", "fn main() { let x: u8 = 1; }\n", "<span class=\"hl-keyword\">"},
      {"dockerfile", "FROM debian:12\nRUN apt-get update\n", "<span class=\"hl-keyword\">"},
  };
  for (const Case& c : cases) {
    std::string markdown = "```" + std::string(c.language) + "\n" + std::string(c.code) + "```\n";
    for (const std::string& text : {markdown, withFootnote(markdown)}) {
      RenderedMarkdown r = renderMarkdown(text);
      std::string open = "<pre><code class=\"language-" + std::string(c.language) + "\">";
      ASSERT_EQ(r.html.compare(0, open.size(), open), 0) << r.html;
      std::string code = r.html.substr(open.size(), r.html.find("</code></pre>") - open.size());
      EXPECT_NE(code.find(c.span), std::string::npos) << code;
      EXPECT_EQ(code.find("style="), std::string::npos);
      EXPECT_EQ(textOf(code), c.code) << c.language;
      EXPECT_TRUE(r.plainCode.empty());
    }
  }
  // A language without highlighting is plain code, told with the place of
  // its name; a block without a language is plain, and not told.
  std::string_view text = "Text.\n\n~~~  nosuchlanguage extra\na < b\n~~~\n\n```\nplain\n```\n";
  for (const std::string& markdown : {std::string(text), withFootnote(text)}) {
    RenderedMarkdown r = renderMarkdown(markdown);
    EXPECT_NE(r.html.find("<pre><code class=\"language-nosuchlanguage\">a &lt; b\n</code></pre>\n"
                          "<pre><code>plain\n</code></pre>"),
              std::string::npos)
        << r.html;
    ASSERT_EQ(r.plainCode.size(), 1u);
    EXPECT_EQ(r.plainCode[0].language, "nosuchlanguage");
    EXPECT_EQ(r.plainCode[0].at, text.find("nosuchlanguage"));
  }
  // Code that is not UTF-8 is written as it is, plain; a tag or a
  // placeholder in code is text.
  EXPECT_EQ(renderedMarkdown("```cpp\nx \xFF\n```\n"),
            "<pre><code class=\"language-cpp\">x \xFF\n</code></pre>\n");
  EXPECT_EQ(
      textOf(renderedMarkdown("```html\n<pavimero-template html=\"x.html\" /> {{title}}\n```\n")),
      "<pavimero-template html=\"x.html\" /> {{title}}\n\n");
}

TEST(Markdown, RendersTheSameOnManyThreadsAtOnce) {
  // Strikethrough and autolinks are what cmark-gfm's shared tables lose
  // when two of its parses overlap; highlighting loads its definitions on
  // first use.
  std::vector<std::string> posts;
  const char* languages[] = {"cpp", "python", "js", "bash", "css", "sql", "go", "xml"};
  for (int i = 0; i < 16; ++i) {
    std::string post = "## Part " + std::to_string(i) + "\n\n~~old~~ see https://example.org/" +
                       std::to_string(i) + " and www.example.com\n\n```" + languages[i % 8] +
                       "\nif (a < b) { return \"x\"; } // " + std::to_string(i) + "\n```\n";
    posts.push_back(i % 2 == 0 ? withFootnote(post) : post);
  }
  std::vector<std::string> expected;
  for (const std::string& post : posts) expected.push_back(renderedMarkdown(post));
  for (const std::string& html : expected) {
    EXPECT_NE(html.find("<del>old</del>"), std::string::npos) << html;
    EXPECT_NE(html.find("<span class=\"hl-"), std::string::npos) << html;
  }
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        std::size_t i = (t * 5 + static_cast<std::size_t>(round)) % posts.size();
        wrong[t] += renderedMarkdown(posts[i]) != expected[i];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace

}  // namespace pavimero
