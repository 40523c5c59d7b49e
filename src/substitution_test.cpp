/*
 * Checks template filling through the public functions alone, with the entries parsed from JSON
 * text by entriesOf. The first cases pin the single left-to-right scan and the second group the
 * index, which is put in only after a copy's values are. The last test covers one entry alone,
 * where the index mark must survive.
 */
#include "substitution.h"

#include <gtest/gtest.h>

namespace {

DataEntries entriesOf(std::string json) {
  DataEntries entries;
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
  // function returns one.
  EXPECT_TRUE(parseDataEntries(std::move(json), "d.json", entries).empty());
  return entries;
}

TEST(GenerateFromTemplateAndData, FillsEachCopyInOneLeftToRightScan) {
  struct Case {
    std::string templateText;
    std::string data;
    std::string filled;
  };
  // In "{{{name}}}" no key starts at the first "{{", so the scan moves on by one brace and matches
  // there, leaving one brace on each side of "n".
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
  // The value "[" completes the mark: the filled copy reads "[[i]]", which then becomes "0".
  EXPECT_EQ(generateFromTemplateAndData("[{{v}}i]]", entriesOf(R"([{"v": "["}])")), "0");
}

TEST(GenerateFromTemplateAndData, NoEntriesGiveTheEmptyText) {
  EXPECT_EQ(generateFromTemplateAndData("<li>{{name}}</li>", entriesOf("[]")), "");
}

TEST(GeneratePageFromTemplateAndData, FillsKeysAndLeavesTheIndexMark) {
  DataEntries entries = entriesOf(R"([{"title": "T", "pageName": "p"}])");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(generatePageFromTemplateAndData("<h1>{{title}}</h1>[[i]]{{pageName}}", entries[0]),
            "<h1>T</h1>[[i]]p");
}

}  // namespace
