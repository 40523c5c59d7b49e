/*
 * Runs short texts through the tag readers of both editions and compares what comes back with byte
 * offsets, values and messages worked out by hand. Most tests are tables: a loop feeds each row to
 * the reader and prints the row's text when a check fails, so one bad row doesn't hide the others
 * unless a check that guards later indexing ends the test. The offsets count bytes from the start
 * of the row's text, so editing a text means recounting the numbers beside it. The last test
 * compares the attribute names the code accepts with the manual page instead.
 */
#include "templateTags.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <tuple>
#include <vector>

#include "manPage.h"
#include "templateFiles.h"

namespace pavimero {

namespace {

// Pins edition 1's plain splitting, which is not HTML's. Double quotes are dropped wherever they
// stand, so html=""a".html" gives a.html, and only the first "=" divides, so q.json?v=2&x=y stays
// whole. Names count in lower case only: HTML= leaves templatePath empty. A closing tag written
// before the opening one still makes a tag line, with nothing beside it.
TEST(GetTemplateParameters, ReadsAttributesBetweenTheTagNameAndTheFirstGreaterThan) {
  struct Case {
    std::string line;
    std::string html;
    std::string data;
    bool textBeside;
  };
  const Case cases[] = {
      {R"(<pavimero-template html="card.html" data="cards.json"></pavimero-template>)", "card.html",
       "cards.json", false},
      {"\t  <pavimero-template\thtml=card.html   data=cards.json></pavimero-template>  \t",
       "card.html", "cards.json", false},
      {R"(<pavimero-template html="a.html" data="q.json?v=2&x=y"></pavimero-template>)", "a.html",
       "q.json?v=2&x=y", false},
      {R"(<li><pavimero-template data="d.json" html="t.html"></pavimero-template></li>)", "t.html",
       "d.json", true},
      {R"(<pavimero-template html="one.html" html="two.html" data="d.json"></pavimero-template>)",
       "two.html", "d.json", false},
      {R"(<pavimero-template HTML="x.html" dat="d.json" data-x="y"></pavimero-template>)", "", "",
       false},
      {R"(<pavimero-template html=""a".html" data=d.json>inner</pavimero-template>)", "a.html",
       "d.json", true},
      {R"(</pavimero-template><pavimero-template html=t.html data=d.json>)", "t.html", "d.json",
       false},
  };
  for (const Case& c : cases) {
    TemplateParameters p = getTemplateParameters(c.line);
    EXPECT_EQ(p.templatePath, c.html) << c.line;
    EXPECT_EQ(p.data, c.data) << c.line;
    EXPECT_EQ(p.textBeside, c.textBeside) << c.line;
    // A missing attribute differs from one written without "=": the row with HTML and dat has no
    // html at all, yet both flags stay false.
    EXPECT_FALSE(p.htmlWithoutValue || p.dataWithoutValue) << c.line;
  }
}

TEST(GetTemplateParameters, TellsAnAttributeWrittenWithoutEquals) {
  TemplateParameters p =
      getTemplateParameters("<pavimero-template html data=d.json></pavimero-template>");
  EXPECT_TRUE(p.htmlWithoutValue);
  EXPECT_FALSE(p.dataWithoutValue);
  // The last html decides both the value and the flag, so the later html=t.html clears what the
  // bare html before it set.
  p = getTemplateParameters("<pavimero-template html data=d.json html=t.html></pavimero-template>");
  EXPECT_FALSE(p.htmlWithoutValue);
  EXPECT_EQ(p.templatePath, "t.html");
}

TEST(TagLikeProblem, NamesWhatIsWrongWithALineThatLooksLikeATag) {
  // Each offset is that of the '<' to blame. In the third row two spaces, the 13 bytes of
  // data="d.json" and a ">" come first, so the closing tag is at 16.
  const std::tuple<std::string, std::string, std::size_t> cases[] = {
      {R"(  <pavimero-template html="c.html" data="d.json"/>)",
       "a template tag is not self-closing; close it with </pavimero-template>", 2},
      {R"(<li><pavimero-template html="c.html")",
       "the template tag must open and close on one line", 4},
      {R"(  data="d.json"></pavimero-template>)",
       "the template tag must open and close on one line", 16},
      {R"(<pavimero-templat html=c.html data=d.json></pavimero-templat>)",
       "did you mean <pavimero-template>?", 0},
      {R"(<b></b><PAVIMERO-TEMPLATE html=c.html data=d.json></PAVIMERO-TEMPLATE>)",
       "did you mean <pavimero-template>?", 7},
      {R"(<p>the pavimero-template tag</p>)", "", std::string::npos},
      {R"(<pav>)", "", std::string::npos},
  };
  for (const auto& [line, problem, at] : cases) {
    // Starts at 0 so that the rows expecting npos show that the call itself sets it for a line
    // that is fine.
    std::size_t found = 0;
    EXPECT_EQ(tagLikeProblem(line, found), problem) << line;
    EXPECT_EQ(found, at) << line;
  }
}

}  // namespace

namespace {

// What an include may carry in these tests. Conditions don't draw on it: key, not and equals pass
// without being listed, and html on a condition is still unknown.
constexpr std::string_view knownNames[] = {"html", "data"};

// A tag as the table below writes it: where it is, what it replaces, and
// its html and data values ("-" for none).
struct Expected {
  // Compared with both at and begin: an edition 2 tag is replaced from its '<', without the
  // indentation before it.
  std::size_t at;
  std::size_t end;
  std::string html;
  std::string data;
};

TEST(ScanTags, ReadsTagsAsHtmlReadsElements) {
  struct Case {
    std::string text;
    std::vector<Expected> tags;
  };
  // In the first row the name takes 18 bytes, the two attributes with their spaces 14 and 17, ">"
  // 1 and the closing tag 20, which makes the end 70. In the row of references, &#66 is decoded
  // without its semicolon, &nbsp; stays as written and &#0; becomes U+FFFD. "<!-->" and "<!--->"
  // are whole comments, so the tag right after them is read.
  const Case cases[] = {
      {R"(<pavimero-template html="a.html" data='d d=.json'></pavimero-template>)",
       {{0, 70, "a.html", "d d=.json"}}},
      {"<PAVIMERO-Template HTML=a.html DaTa=\"d.json\"></Pavimero-TEMPLATE >",
       {{0, 66, "a.html", "d.json"}}},
      // Wrapped over lines; the white space before the closing tag goes with it.
      {"x<pavimero-template\n  html='my card.html'\n  data=\"q=1.json\">\n  "
       "</pavimero-template>\ny",
       {{1, 83, "my card.html", "q=1.json"}}},
      {"<pavimero-template html=a.html />!", {{0, 33, "a.html", "-"}}},
      {"<pavimero-template/html=\"a.html\"/>", {{0, 34, "a.html", "-"}}},
      {R"(<pavimero-template html="a>b.html"/>)", {{0, 36, "a>b.html", "-"}}},
      {R"(<pavimero-template html="a&amp;b&#39;&#x41;&#66&quot;&lt;&gt;&nbsp;&#0;.html"/>)",
       {{0, 79, "a&b'AB\"<>&nbsp;\xEF\xBF\xBD.html", "-"}}},
      {"<!-- <pavimero-template html=a.html /> --><pavimero-template html=b.html />",
       {{42, 75, "b.html", "-"}}},
      {"<!--><pavimero-template html=b.html />", {{5, 38, "b.html", "-"}}},
      {"<!---><pavimero-template html=b.html />", {{6, 39, "b.html", "-"}}},
      {"<li>a <pavimero-template html=a.html /> b <pavimero-template html=b.html /> c</li>",
       {{6, 39, "a.html", "-"}, {42, 75, "b.html", "-"}}},
      {"<pavimero-templates> <pavimero-template-x/>", {}},
  };
  for (const Case& c : cases) {
    TagScan scan = scanTags(c.text, knownNames);
    // Only stops are counted, so a row may draw a warning and still pass.
    std::size_t stops = 0;
    for (const TagNotice& n : scan.notices) stops += n.stops ? 1 : 0;
    EXPECT_EQ(stops, 0u) << c.text;
    // Ends the test on a difference, since the loop below indexes both lists by the same i.
    ASSERT_EQ(scan.tags.size(), c.tags.size()) << c.text;
    for (std::size_t i = 0; i < c.tags.size(); ++i) {
      const FoundTag& tag = scan.tags[i];
      EXPECT_EQ(tag.at, c.tags[i].at) << c.text;
      EXPECT_EQ(tag.begin, c.tags[i].at) << c.text;
      EXPECT_EQ(tag.end, c.tags[i].end) << c.text;
      const TagAttribute* data = tag.find("data");
      // Dereferenced unchecked because a scan drops an include without html and reports a stop
      // instead; data is optional and needs the test for null.
      EXPECT_EQ(tag.find("html")->value, c.tags[i].html) << c.text;
      EXPECT_EQ(data ? data->value : "-", c.tags[i].data) << c.text;
    }
  }
}

TEST(ScanTags, StopsAtThePlaceToBlameForEachMalformedTag) {
  // A fault of one attribute is placed at its name, a fault of the whole tag at its '<'. The bare
  // html on the second line is at 21: 18 bytes of name, a line break and two spaces. In
  // html=x.json/> the slash belongs to the unquoted value, so the tag is not self-closing and
  // lacks its closing tag.
  const std::tuple<std::string, std::size_t, std::string> cases[] = {
      {"<p><pavimero-template html=a.html", 3, "<pavimero-template never ends: its '>' is missing"},
      {"<pavimero-template html=\"a.html>", 0, "<pavimero-template never ends: its '>' is missing"},
      {"<pavimero-template html=a.html>text</pavimero-template>", 0,
       "<pavimero-template> has no closing tag: write </pavimero-template> after it, or end it "
       "with />"},
      {"<pavimero-template html=x.json/>", 0,
       "<pavimero-template> has no closing tag: write </pavimero-template> after it, or end it "
       "with />"},
      {"<pavimero-template\n  html />", 21, "attribute html has no value (write html=\"...\")"},
      {"<pavimero-template html=a.html HTML=b.html />", 31, "attribute html is given twice"},
      {"<pavimero-template html=a.html dta=d.json />", 31,
       "unknown attribute \"dta\" of <pavimero-template>; did you mean data?"},
      {"<pavimero-template html=a.html x=y />", 31,
       "unknown attribute \"x\" of <pavimero-template>"},
      {"<pavimero-template data=d.json />", 0, "template tag has no html attribute"},
      {"<pavimero-template html=\"\" />", 19, "attribute html is empty"},
      {"a</pavimero-template>", 1, "</pavimero-template> closes no tag"},
  };
  for (const auto& [text, at, message] : cases) {
    TagScan scan = scanTags(text, knownNames);
    // A faulty tag is reported but left out of the tags, so nothing would expand it.
    EXPECT_TRUE(scan.tags.empty()) << text;
    // Only the first notice is compared; a row may lead to more after it.
    ASSERT_FALSE(scan.notices.empty()) << text;
    EXPECT_TRUE(scan.notices[0].stops) << text;
    EXPECT_EQ(scan.notices[0].at, at) << text;
    EXPECT_EQ(scan.notices[0].text, message) << text;
  }
  // A name meant to be ours is a warning, not a stop.
  TagScan near = scanTags("<pavimero-templat html=a.html/>", knownNames);
  ASSERT_EQ(near.notices.size(), 1u);
  EXPECT_FALSE(near.notices[0].stops);
  EXPECT_EQ(near.notices[0].text, "did you mean <pavimero-template>?");
}

TEST(ScanTags, ConditionsNestAndEachEndsAtItsOwnClosing) {
  std::string text =
      "<pavimero-if key=a>1<PAVIMERO-IF\n not='b' equals=\"\">2<pavimero-template html=t.html "
      "/></pavimero-if >3</pavimero-if><!-- <pavimero-if key=c> --><pavimero-if "
      "key=d></Pavimero-If>";
  TagScan scan = scanTags(text, knownNames);
  EXPECT_TRUE(scan.notices.empty());
  using Kind = FoundTag::Kind;
  // Kind, offset and match. Matches point both ways by index: 0 with 4, 1 with 3, 5 with 6.
  // Expansion relies on this, jumping from a dropped condition to its ending's index and going on
  // with the text after it. The condition inside the comment takes no index. An include's match
  // means nothing and is not compared.
  const std::tuple<Kind, std::size_t, std::size_t> expected[] = {
      {Kind::condition, 0, 4}, {Kind::condition, 20, 3}, {Kind::include, 53, 0},
      {Kind::ending, 86, 1},   {Kind::ending, 102, 0},   {Kind::condition, 144, 6},
      {Kind::ending, 163, 5}};
  ASSERT_EQ(scan.tags.size(), std::size(expected));
  for (std::size_t i = 0; i < scan.tags.size(); ++i) {
    const auto& [kind, at, match] = expected[i];
    EXPECT_EQ(scan.tags[i].kind, kind) << i;
    EXPECT_EQ(scan.tags[i].at, at) << i;
    if (kind != Kind::include) {
      EXPECT_EQ(scan.tags[i].match, match) << i;
    }
  }
  EXPECT_EQ(scan.tags[1].line, 1u);
  EXPECT_EQ(scan.tags[3].line, 2u);
  EXPECT_EQ(scan.tags[3].end, 101u);
  // An empty equals is valid, unlike an empty key: it asks whether the value is empty, and a key
  // that is absent compares as empty too.
  EXPECT_EQ(scan.tags[1].find("equals")->value, "");
}

TEST(ScanTags, StopsAtAConditionThatAsksNothingOrIsNeverClosed) {
  const std::tuple<std::string, std::size_t, std::string> cases[] = {
      {"<pavimero-if>x</pavimero-if>", 0,
       "<pavimero-if> needs the key it asks about: key=\"KEY\" or not=\"KEY\""},
      {"<pavimero-if equals=a>x</pavimero-if>", 0,
       "<pavimero-if> needs the key it asks about: key=\"KEY\" or not=\"KEY\""},
      {"<pavimero-if key=a not=b>x</pavimero-if>", 0, "<pavimero-if> takes key or not, not both"},
      {"<pavimero-if key=a html=b>x</pavimero-if>", 19,
       "unknown attribute \"html\" of <pavimero-if>"},
      {"<pavimero-if key=\"\">x</pavimero-if>", 13, "attribute key is empty"},
      {"<pavimero-if key=a />", 0,
       "<pavimero-if> holds what it keeps: close it with </pavimero-if>, not with />"},
      {"<pavimero-if key=a", 0, "<pavimero-if never ends: its '>' is missing"},
      {"a</pavimero-if>", 1, "</pavimero-if> closes no <pavimero-if>"},
  };
  // Unlike the test for includes, this one doesn't ask for an empty list of tags, since an
  // unclosed condition may stay in it with no match.
  for (const auto& [text, at, message] : cases) {
    TagScan scan = scanTags(text, knownNames);
    ASSERT_FALSE(scan.notices.empty()) << text;
    EXPECT_TRUE(scan.notices[0].stops) << text;
    EXPECT_EQ(scan.notices[0].at, at) << text;
    EXPECT_EQ(scan.notices[0].text, message) << text;
  }
  // The outer of two is the one left open; its stop comes before the
  // warning after it.
  TagScan open =
      scanTags("<pavimero-if key=a>1<pavimero-if key=b>2</pavimero-if><pavimero-x>", knownNames);
  // The missing closing is known only at the end of the text, yet its notice at 0 must precede the
  // warning at 54: notices are given in order up to a place, and a later one standing first would
  // hold back those behind it.
  ASSERT_EQ(open.notices.size(), 2u);
  EXPECT_EQ(open.notices[0].at, 0u);
  EXPECT_EQ(open.notices[0].text,
            "<pavimero-if> is never closed: write </pavimero-if> after what it keeps");
  EXPECT_TRUE(open.notices[0].stops);
  EXPECT_FALSE(open.notices[1].stops);
}

TEST(ScanTagLines, ReplacesEachTagLineWithItsLineEndingAndNamesWhatStops) {
  std::string text =
      "<ul>\r\n  <pavimero-template html=a.html data=d.json></pavimero-template>\r\n"
      "<pavimero-template html=b.html></pavimero-template>\n";
  TagScan scan = scanTagLines(text);
  ASSERT_EQ(scan.tags.size(), 1u);
  // Begin takes in the two spaces of indentation, so it is 6 where the '<' is 8. The tag is 63
  // bytes long and ends at 71; its "\r\n" goes with it, which makes the end 73.
  EXPECT_EQ(scan.tags[0].begin, 6u);
  EXPECT_EQ(scan.tags[0].at, 8u);
  EXPECT_EQ(scan.tags[0].end, 73u);
  EXPECT_EQ(scan.tags[0].line, 2u);
  // The second tag line has no data, so it gives this stop and no tag.
  ASSERT_EQ(scan.notices.size(), 1u);
  EXPECT_TRUE(scan.notices[0].stops);
  EXPECT_EQ(scan.notices[0].text, "template tag has no data attribute");
  // In a template, edition 1 copies a tag line as text, with a warning.
  TagScan copied = scanTagLinesCopied(
      "<b>\n<pavimero-template html=a.html data=d.json>"
      "</pavimero-template>\n");
  EXPECT_TRUE(copied.tags.empty());
  ASSERT_EQ(copied.notices.size(), 1u);
  EXPECT_EQ(copied.notices[0].at, 4u);
  EXPECT_FALSE(copied.notices[0].stops);
}

TEST(KnownTagAttributes, AreEachNamedByTheManPage) {
  // Attribute names are read in any letter case; the page writes groupBy.
  std::set<std::string> named;
  for (std::string word : manPageNames("TEMPLATE TAGS")) {
    // The cast to unsigned char is needed because tolower is undefined for a negative char, which
    // a byte outside ASCII can be.
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    named.insert(word);
  }
  // Without this, an empty list would fail once for each name below and hide the real cause.
  ASSERT_FALSE(named.empty()) << "pavimero.1 has no TEMPLATE TAGS section";
  // Checks one direction only: a word in the manual that the code doesn't know passes.
  for (std::string_view name : knownTagAttributes()) {
    EXPECT_TRUE(named.contains(std::string(name))) << name;
  }
}

}  // namespace

}  // namespace pavimero
