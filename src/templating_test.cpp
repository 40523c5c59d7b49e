/*
 * Checks how one line is read for a template tag: its attributes, and the complaint about a line
 * that only resembles a tag. Each table row holds a line and the expected result, and a failed
 * check prints that line. Both functions see just the line they are given, so the two halves of a
 * tag broken over lines have a row each.
 */
#include "templating.h"

#include <gtest/gtest.h>

namespace {

// A value runs on past ?, = and &, so q.json?v=2&x=y comes through whole, and data-x is not taken
// for data.
TEST(GetTemplateParameters, ReadsAttributesBetweenTheTagNameAndTheFirstGreaterThan) {
  struct Case {
    std::string line;
    std::string html;
    std::string data;
    // Text before the tag or inside it counts; blanks around it do not, nor does a closing tag in
    // front of the opening one.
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
    EXPECT_FALSE(p.htmlWithoutValue || p.dataWithoutValue) << c.line;
  }
}

TEST(GetTemplateParameters, TellsAnAttributeWrittenWithoutEquals) {
  TemplateParameters p =
      getTemplateParameters("<pavimero-template html data=d.json></pavimero-template>");
  EXPECT_TRUE(p.htmlWithoutValue);
  EXPECT_FALSE(p.dataWithoutValue);
  // The same bare html, now followed by html=t.html: the later value is enough for the flag to end
  // up false.
  p = getTemplateParameters("<pavimero-template html data=d.json html=t.html></pavimero-template>");
  EXPECT_FALSE(p.htmlWithoutValue);
  EXPECT_EQ(p.templatePath, "t.html");
}

// Messages are compared whole, so rewording one means changing it here too.
TEST(TagLikeProblem, NamesWhatIsWrongWithALineThatLooksLikeATag) {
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
    // Differs from npos, so the last two rows fail if the call leaves it alone.
    std::size_t found = 0;
    EXPECT_EQ(tagLikeProblem(line, found), problem) << line;
    EXPECT_EQ(found, at) << line;
  }
}

}  // namespace
