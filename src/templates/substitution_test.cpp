#include "substitution.h"

#include <gtest/gtest.h>

namespace pavimero {

namespace {

DataEntries entriesOf(std::string json) {
  DataEntries entries;
  EXPECT_TRUE(parseDataEntries(std::move(json), "d.json", entries).empty());
  return entries;
}

TEST(GenerateFromTemplateAndData, FillsEachCopyInOneLeftToRightScan) {
  struct Case {
    std::string templateText;
    std::string data;
    std::string filled;
  };
  const Case cases[] = {
      {"<li>{{name}}</li>", R"([{"name": "a"}, {"name": "b"}])", "<li>a</li><li>b</li>"},
      {"{{a}}{{b}}", R"([{"a": "{{b}}", "b": "{{a}}"}])", "{{b}}{{a}}"},
      {"{{a}}", R"([{"a": "{{a}}"}])", "{{a}}"},
      {"{{missing}} {{ name }} {{name}}", R"([{"name": "n"}])", "{{missing}} {{ name }} n"},
      {"{{{name}}}", R"([{"name": "n"}])", "{n}"},
      {"{{}}|{{x}}", R"([{"": "empty key"}])", "empty key|{{x}}"},
      {"{{a}}}}", R"([{"a": "short", "a}}": "long"}])", "long"},
      {"{{a}}|{{a}}}", R"([{"a": "1", "a}": "2"}])", "1|2"},
      {"{{a}", R"([{"a": "1"}])", "{{a}"},
      {"({{a}}{{b}})", R"([{"a": "1"}, {"b": "2"}, {"a": "3", "b": "4"}, {"b": "5", "a": "6"}])",
       "(1{{b}})({{a}}2)(34)(65)"},
      {"", R"([{"a": "1"}, {}])", ""},
      // An html placeholder escapes the value, unless an exact key wins.
      {"<a title=\"{{t|html}}\">{{t|html}}</a>", R"([{"t": "<b>&\"'"}])",
       "<a title=\"&lt;b&gt;&amp;&quot;&#39;\">&lt;b&gt;&amp;&quot;&#39;</a>"},
      {"{{t|html}} {{t}}", R"([{"t": "<i>", "t|html": "exact"}])", "exact <i>"},
      {"{{|html}}{{x|html}}", R"([{"": "<"}])", "&lt;{{x|html}}"},
      {"{{t}|html}}", R"([{"t}": "<", "t": "no"}])", "&lt;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(generateFromTemplateAndData(c.templateText, entriesOf(c.data)), c.filled)
        << c.templateText << " with " << c.data;
  }
}

TEST(GenerateFromTemplateAndData, ReplacesTheIndexOncePerCopyValuesIncluded) {
  EXPECT_EQ(
      generateFromTemplateAndData("[[i]]:{{v}} ", entriesOf(R"([{"v": "[[i]]"}, {}, {"v": "x"}])")),
      "0:0 1:{{v}} 2:x ");
  EXPECT_EQ(generateFromTemplateAndData("[[i]][[i]]", entriesOf(R"([{}, {}])")), "0011");
  EXPECT_EQ(generateFromTemplateAndData("[{{v}}i]]", entriesOf(R"([{"v": "["}])")), "0");
}

TEST(GenerateFromTemplateAndData, NoEntriesGiveTheEmptyText) {
  EXPECT_EQ(generateFromTemplateAndData("<li>{{name}}</li>", entriesOf("[]")), "");
}

TEST(FilledInOnePass, FillsKeysAndLeavesTheMarksOfTextInNoList) {
  DataEntries entries = entriesOf(R"([{"title": "T", "pageName": "p"}])");
  ASSERT_EQ(entries.size(), 1u);
  FillExtras unplaced;
  unplaced.positioned = false;
  EXPECT_EQ(filledInOnePass("<h1>{{title}}</h1>[[i]]{{pageName}}", entries[0], unplaced),
            "<h1>T</h1>[[i]]p");
}

TEST(WarnUnmatchedPlaceholders, TellsEachDistinctPlaceholderOnceWithTheNearestKey) {
  Diagnostics d(false, Diagnostics::Sink::kept);
  DataEntries entries = entriesOf(R"([{"title": "a", "price": "1"}, {"pageName": "p"}])");
  std::string card =
      "<li title=\"{{titel|html}}\">{{titel}}\n{{ title }} {{titel}} {{pageName}}\n"
      "{{#each x}} {{ none }} {{a b}} {{zzz}}";
  ASSERT_TRUE(warnUnmatchedPlaceholders("card.html", card, "cards.json", entries, d).empty());
  EXPECT_EQ(d.keptErr(),
            "warning: card.html:1:12: {{titel|html}} matches no key of cards.json; did you mean "
            "{{title|html}}?\n"
            "warning: card.html:1:28: {{titel}} matches no key of cards.json; did you mean "
            "{{title}}?\n"
            "warning: card.html:2:1: placeholders are written without spaces: {{title}}\n"
            "warning: card.html:3:32: {{zzz}} matches no key of cards.json\n");
}

TEST(WarnUnmatchedPlaceholders, SaysNothingWhenNoEntryHasKeysAndStopsWhenStrict) {
  Diagnostics d(false, Diagnostics::Sink::kept);
  ASSERT_TRUE(
      warnUnmatchedPlaceholders("t.html", "{{x}}", "d.json", entriesOf("[{}, 1]"), d).empty());
  EXPECT_EQ(d.keptErr(), "");
  Diagnostics strict({.colored = false, .quiet = false, .strict = true}, Diagnostics::Sink::kept);
  Error e = warnUnmatchedPlaceholders("t.html", "x\n {{y}}", "d.json",
                                      entriesOf(R"([{"title": ""}])"), strict);
  EXPECT_EQ(stopMessage(e),
            "panic: t.html:2:2: {{y}} matches no key of d.json\n"
            "  2 |  {{y}}\n"
            "    |  ^\n");
}

}  // namespace

}  // namespace pavimero
