#include "markdown.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "substitution.h"

namespace pavimero {

namespace {

// CommonMark 0.30's own examples, as {{x|markdown}} renders
// them, compared as the CommonMark test suite compares HTML (white space
// beside the tag of a block element is no text). The number that pass when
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
    if (normalizedHtml(filledAsMarkdown(markdown)) == normalizedHtml(html)) {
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

}  // namespace

}  // namespace pavimero
