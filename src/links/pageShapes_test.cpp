/*
 * Checks ShapeMemo against readPageLinks, which is the reference: whatever the memo tells about a
 * page must equal what parsing that page gives. Pages are put together by make from fixed parts
 * and fills, go through a memo several times so that its probe is built and used, and are compared
 * as text through shown. A page the memo declines is parsed on both sides and so compares equal
 * trivially, which is why two of the tests also look at fromProbes. A memo's state carries over
 * from page to page, so the order in which pages reach it matters.
 */
#include "pageShapes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace pavimero {

namespace {

// A page made of fixed texts and fills ("\x01" stands for a fill), with its
// pieces as a build would tell them.
struct Made {
  // Must stay as it was when the origins were taken, since they are offsets into it.
  std::string page;
  std::vector<TextOrigin> origins;
};

// Calls `fill` once for each filled part, from left to right, so a fill that draws at random can
// differ within a page. The origins point at `file`, whose id the memo reads, so the file has to
// outlive the use of the result.
Made make(const TemplateFile& file, const std::vector<std::string_view>& parts,
          const std::function<std::string_view()>& fill) {
  Made m;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    TextOrigin o;
    // Taken before the part is appended, so it is where the piece begins. The memo takes a piece's
    // end from the next one's start; an empty fill therefore gives two origins at the same place,
    // and a piece of size 0.
    o.outAt = m.page.size();
    if (parts[k] == "\x01") {
      o.variable = true;
      m.page += fill();
    } else {
      o.file = &file;
      // Gives each fixed part an offset of its own, the same on every page of a shape, as the memo
      // compares pieces by file id, offset and size.
      o.fileAt = k * 1000;
      m.page += parts[k];
    }
    m.origins.push_back(o);
  }
  return m;
}

std::string shown(const PageLinks& links) {
  std::string out = links.hasBase ? "base " + links.base + "\n" : "";
  // The position is shown as well as the URL, so a link read from the probe but not moved to its
  // place in this page fails the comparison.
  for (const FoundLink& link : links.links) out += link.url + " @" + std::to_string(link.at) + "\n";
  for (const std::string& name : links.names) out += "#" + name + "\n";
  return out;
}

// The page's links as the memo tells them, or as the parser does where it
// cannot.
PageLinks linksOf(ShapeMemo& memo, const Made& m) {
  PageLinks links;
  // The memo's answer counts only when it returns true; otherwise the parser's result replaces
  // `links` whole.
  if (!memo.linksOf(m.page, m.origins, links)) links = readPageLinks(m.page);
  return links;
}

// The first fill only records the shape, and the second has the probe built. The probe is made
// from markers rather than from that page's fills, so it comes out the same even where the second
// fill itself does not fit and its page is parsed.
TEST(ShapeMemo, ReadsEveryPageAsTheParserWould) {
  constexpr std::string_view F = "\x01";
  // Some of these shapes get no probe and are parsed every time: a fill after "&am" or "<", a fill
  // in a value that also holds "&amp;", and the page with a frameset. In the last shape two fills
  // stand side by side in one value, so that value holds two markers.
  const std::vector<std::vector<std::string_view>> shapes = {
      {"<a href=\"/p/", F, ".html\" id=\"", F, "\">", F, "</a>"},
      {"<a href=", F, ">x</a>"},
      {"<a href='", F, "'>x</a>"},
      {"<script>var s = \"", F, "\";</script><a href=\"s.html\">s</a>"},
      {"<!-- ", F, " --><a href=\"c.html\">c</a>"},
      {"<p>&am", F, " <a href=\"e.html\">e</a>"},
      {"<", F, " href=\"x.html\">"},
      {"<img srcset=\"", F, " 1x, /b.png 2x\">"},
      {"<a href=\"q.html?a=1&amp;b=", F, "\">q</a>"},
      {"<table>", F, "<a href=\"t.html\">t</a></table>"},
      {"<title>", F, "</title><base href=\"", F, "/\"><a href=\"", F, "/x.html\">x</a>"},
      {"<textarea>", F, "</textarea><a href=\"k.html\">k</a>"},
      {"<p>", F, "</p><frameset><frame src=\"f.html\"></frameset><a href=\"z.html\">"},
      {"<p>", F, "</p><a href=\"x.html\">x</a>", F},
      {"\xEF\xBB\xBF<a href=\"", F, F, "\" name=", F, ">", F, "</a>"},
  };
  // Whether a fill fits depends on where it stands: "-->" is turned down in a comment or a script
  // but passes in a quoted value, while "a b" is turned down only in the unquoted ones. Others
  // complete what the text before them began, as "p;" does after "&am" and "/script" after "<".
  const std::string_view fills[] = {
      "hello",    "a b",          "\xC3\xBCn\xC3\xAF",
      "x-y!",     "q.html?x=1",   "",
      "two",      "<b>bold</b>",  "a&amp;b",
      "'quote\"", "about.html'x", "tab\there",
      "-->",      "</script>",    "<a href=\"z.html\">",
      "\xFF\xFE", "p;",           "/script",
      "=x",       "three",        "four",
  };
  TemplateFile file;
  // Not 0, which is the id the memo gives to filled pieces.
  file.id = 1;
  for (const auto& parts : shapes) {
    // A memo for each shape, as all of them share one file id and the same offsets: two shapes
    // whose parts have equal sizes would otherwise count as one.
    ShapeMemo memo;
    for (std::string_view fill : fills) {
      Made m = make(file, parts, [fill] { return fill; });
      EXPECT_EQ(shown(linksOf(memo, m)), shown(readPageLinks(m.page))) << m.page;
    }
  }
}

// Pages of random shapes, of fragments of markup that make and break
// tags, references, comments, scripts and tables, filled at random.
TEST(ShapeMemo, RandomPagesReadAsTheParserWould) {
  const std::string_view fixed[] = {"<a href=\"",
                                    "\">",
                                    "</a>",
                                    "<a href=",
                                    ">",
                                    " ",
                                    "<script>",
                                    "</script>",
                                    "<!--",
                                    "-->",
                                    "<p>",
                                    "</p>",
                                    "<table>",
                                    "</table>",
                                    "<td>",
                                    "<title>",
                                    "</title>",
                                    "<textarea>",
                                    "</textarea>",
                                    "&",
                                    "&amp;",
                                    "<img srcset=\"",
                                    " 1x, ",
                                    "<base href=\"",
                                    "\" id=\"",
                                    "'",
                                    "\"",
                                    "=",
                                    "<template>",
                                    "</template>",
                                    "<select>",
                                    "<svg>",
                                    "<![CDATA[",
                                    "]]>",
                                    "<style>",
                                    "</style>",
                                    "<head>",
                                    "<body>",
                                    "<form action=\"",
                                    "<iframe src=\"",
                                    "</",
                                    "<!",
                                    "<?",
                                    "#",
                                    "x",
                                    "\n",
                                    "<pre>",
                                    "<noscript>",
                                    "<frameset>",
                                    "<plaintext>",
                                    "<math>",
                                    "<object data=",
                                    "<a name='",
                                    "/>",
                                    "<br>",
                                    "<a id=x href='",
                                    "<video poster=",
                                    "&#",
                                    "<ul><li>",
                                    "</li>",
                                    "<b>",
                                    "</b>",
                                    "<i>",
                                    "<tr>",
                                    "<option>",
                                    "</select>",
                                    "<html>",
                                    "</body>",
                                    "<a>",
                                    "<col>",
                                    "<colgroup>",
                                    "<caption>",
                                    "<!DOCTYPE html>",
                                    "<math><mi>",
                                    "</svg>",
                                    "\r",
                                    "\t",
                                    "\f",
                                    "<xmp>",
                                    "</xmp>",
                                    "<noembed>",
                                    "<iframe>",
                                    "</iframe>",
                                    "<template><a href=\"",
                                    "<source srcset='",
                                    "<link href=",
                                    "<area href=\"",
                                    "<embed src=",
                                    "&lt;",
                                    "&#x",
                                    "&#60;",
                                    "<a href=\"#",
                                    "<base href=",
                                    "<input value=\"",
                                    "<div id=",
                                    "<h2 id='",
                                    "</h2>",
                                    "<hr/>"};
  // Here "\x01" is a fill's content, a control byte the memo must turn down, and not the sign for
  // a fill, which make looks for in the parts alone. "\xE2\x82" is a UTF-8 sequence cut short.
  const std::string_view fills[] = {
      "a",    "b.html",   "x y",       "-",         "--",    ">",        "<",
      "&",    "\"",       "'",         "=",         "`",     "",         " ",
      "\n",   "\xC3\xA9", "script",    "/script",   "amp;",  "#top",     "a/b/",
      "?q=1", "!",        "]]",        "lt",        "1x",    "c.html#f", "\t",
      "x\ny", "a>b",      "-->",       "<!--",      "?",     "/",        "#",
      "%20",  "..",       "../x.html", "\xC3\xA9&", "x y z", "a=b",      "\x01",
      "\x7F", "\xE2\x82", "p",         "b",         "a",     "table",    "2x, c.png 3x"};
  // A fixed seed makes each run draw the same shapes and fills, so a failure can be repeated. The
  // standard fixes what mt19937 yields, and the plain remainder in `pick` keeps the draws alike
  // across libraries, which a standard distribution would not.
  std::mt19937 random(20261220);
  auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  TemplateFile file;
  file.id = 1;
  std::size_t fromProbes = 0;
  for (int shape = 0; shape < 6000; ++shape) {
    // From 3 to 12 parts.
    std::vector<std::string_view> parts(3 + pick(10));
    for (std::string_view& part : parts) {
      // About three parts in ten are fills. A shape may have none at all, or several in a row.
      part = pick(10) < 3 ? std::string_view("\x01") : fixed[pick(std::size(fixed))];
    }
    // Fixed parts of equal length, such as "<p>" and "<b>", look the same to a memo when file and
    // offset agree, so no two shapes may share one.
    ShapeMemo memo;
    // The first page is parsed and the second builds the probe, so at most five of the six can be
    // read from it.
    for (int page = 0; page < 6; ++page) {
      // Each fill of the page its own text.
      Made m = make(file, parts, [&] { return fills[pick(std::size(fills))]; });
      // The page alone does not show which of its bytes were filled, so a failure prints the parts
      // too.
      std::string layout;
      for (std::string_view part : parts)
        layout += std::string(part == "\x01" ? "[F]" : part) + "|";
      ASSERT_EQ(shown(linksOf(memo, m)), shown(readPageLinks(m.page)))
          << m.page << "\nshape: " << layout;
    }
    fromProbes += memo.fromProbes();
  }
  // Without this a memo that declined every page would pass, the parser being compared with
  // itself.
  EXPECT_GT(fromProbes, 1000U);
}

// Pages of `files` are each made from a file of their own, freed after its
// page, so the next page's file may stand where it stood: its shape is its
// own all the same.
TEST(ShapeMemo, APageOfAFileMadeWhereAnotherWasIsReadAsItself) {
  // Shared by all the files, so that what it keeps of a freed one could be mistaken for the next.
  ShapeMemo memo;
  for (std::uint64_t n = 1; n <= 8; ++n) {
    // Freed at the end of each round, after linksOf has read its id through the origins.
    auto own = std::make_unique<TemplateFile>();
    own->id = n;
    // Each text has the same length and starts at offset 0, so the id alone tells the shapes
    // apart. Were they taken for one, the probe built from the second page would give the third
    // "g2.html" where it holds "g3.html".
    own->text = "<a href=\"g" + std::to_string(n) + ".html\">x</a>";
    Made m = make(*own, {own->text}, [] { return ""; });
    EXPECT_EQ(shown(linksOf(memo, m)), shown(readPageLinks(m.page))) << m.page;
  }
}

TEST(ShapeMemo, ParsesOnlyWhatItMust) {
  TemplateFile file;
  file.id = 1;
  ShapeMemo memo;
  const std::vector<std::string_view> parts = {"<a href=\"/p/", "\x01", ".html\">", "\x01", "</a>"};
  // A fill that is turned down leaves the probe in place, so "five" is still read from it after
  // "<i>four</i>" was parsed.
  for (std::string_view fill : {"one", "two", "three", "<i>four</i>", "five"}) {
    Made m = make(file, parts, [fill] { return fill; });
    (void)linksOf(memo, m);
  }
  // The first page and the one whose fill is markup are parsed; the probe
  // serves the other three.
  EXPECT_EQ(memo.fromProbes(), 3U);
}

}  // namespace

}  // namespace pavimero
