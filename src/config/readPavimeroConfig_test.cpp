/*
 * Runs small configuration documents through the parser in memory and compares the resulting
 * fields, and the exact text of warnings and errors, with what is written here. Documents meant to
 * be accepted go through parse, which expects no error and can hand back the warnings; those meant
 * to stop the build go through errorOf, which keeps only the error's text. One test instead calls
 * readPavimeroConfig on a path that does not exist and checks the whole message as printed. The
 * tests share no state: each call makes its own configuration and diagnostics. Messages are
 * compared whole, so a changed word, column or order of warnings fails a test.
 */
#include "readPavimeroConfig.h"

#include <gtest/gtest.h>

namespace pavimero {

namespace {

using Names = std::vector<std::string>;

// Without a `warnings` pointer the warnings are dropped, so a test that omits it passes even if
// the document is warned about.
PavimeroConfig parse(std::string_view text, std::string* warnings = nullptr) {
  PavimeroConfig config;
  Diagnostics d(false, Diagnostics::Sink::kept);
  Error e = parsePavimeroConfig(text, "config.json", config, d);
  // An expectation rather than an assertion, since GoogleTest's fatal assertions need a function
  // that returns void. After an error the record returned is unspecified, so later failures in the
  // same test may only follow from this one.
  EXPECT_TRUE(e.empty()) << e.text;
  if (warnings != nullptr) *warnings = d.keptErr();
  return config;
}

// Gives an empty text when the document is accepted, so a comparison with a message also fails if
// no error came.
std::string errorOf(std::string_view text) {
  PavimeroConfig config;
  Diagnostics d(false, Diagnostics::Sink::kept);
  return parsePavimeroConfig(text, "config.json", config, d).text;
}

TEST(ParsePavimeroConfig, ReadsEveryField) {
  // "version" matches no field of the record and must not disturb the others.
  PavimeroConfig c = parse(R"({"title": "T", "author": "A", "github": "G", "website": "W",
    "files": ["index.html", "style.css"], "RepeatPages": [{"htmlPage": "p.html", "data": "d.json"}],
    "copyRaw": ["img"], "version": 2})");
  EXPECT_EQ(c.Title, "T");
  EXPECT_EQ(c.Author, "A");
  EXPECT_EQ(c.Github, "G");
  EXPECT_EQ(c.Website, "W");
  EXPECT_EQ(c.Files, (Names{"index.html", "style.css"}));
  ASSERT_EQ(c.RepeatPages.size(), 1u);
  EXPECT_EQ(c.RepeatPages[0].HtmlPage, "p.html");
  EXPECT_EQ(c.RepeatPages[0].Data, "d.json");
  EXPECT_EQ(c.CopyRaw, Names{"img"});
}

TEST(ParsePavimeroConfig, ReadsTheEditionAndStopsAtAnyOtherValueQuotedAsWritten) {
  EXPECT_EQ(parse("{}").edition, Edition::one);
  // The default and a written 1 give the same edition; editionWritten alone tells them apart.
  EXPECT_FALSE(parse("{}").editionWritten);
  EXPECT_EQ(parse(R"({"edition": 1})").edition, Edition::one);
  EXPECT_TRUE(parse(R"({"edition": 1})").editionWritten);
  EXPECT_EQ(parse(R"({"edition": 2})").edition, Edition::two);
  EXPECT_EQ(parse(R"({"Edition": 2})").edition, Edition::two);
  PavimeroConfig record = parse(R"({"RepeatPages": [{"htmlPage": "p.html", "data": "d.json",
    "output": "blog/{{slug}}/"}]})");
  ASSERT_EQ(record.RepeatPages.size(), 1u);
  EXPECT_EQ(record.RepeatPages[0].Output, "blog/{{slug}}/");
  // 2.0 and 1e0 equal valid editions as numbers but are not written as integers, so they are
  // refused too. Two blanks, the quoted key, the colon and a blank take 13 columns, so each value
  // starts at column 14.
  for (std::string value : {"3", "\"2\"", "2.0", "null", "[2]", "-1", "1e0", "{}"}) {
    EXPECT_EQ(errorOf("{\n  \"edition\": " + value + "\n}"),
              "config.json:2:14: unknown edition " + value + "; the editions are 1 and 2");
  }
}

TEST(ParsePavimeroConfig, ReadsGroupsAndPagesAndStopsAtAPageSizeThatIsNoWholeNumberFromOne) {
  PavimeroConfig c = parse(R"({"RepeatPages": [{"htmlPage": "p.html", "data": "d.json",
    "output": "tags/{{slug}}/page/{{pageNumber}}/", "firstOutput": "tags/{{slug}}/",
    "groupBy": "tags", "pageSize": 20}]})");
  ASSERT_EQ(c.RepeatPages.size(), 1u);
  EXPECT_EQ(c.RepeatPages[0].GroupBy, "tags");
  EXPECT_EQ(c.RepeatPages[0].PageSize, 20u);
  EXPECT_EQ(c.RepeatPages[0].FirstOutput, "tags/{{slug}}/");
  EXPECT_EQ(parse(R"({"RepeatPages": [{"pageSize": 1}]})").RepeatPages[0].PageSize, 1u);
  // 10.0 and 1e1 are whole in value but not in form, and the last number is too large for 64 bits.
  // The value starts at column 16, after the 15 characters of indent, brace, key, colon and blank.
  for (std::string value :
       {"0", "2.5", "\"10\"", "-1", "1e1", "10.0", "true", "null", "99999999999999999999999"}) {
    EXPECT_EQ(errorOf("{\"RepeatPages\": [\n  {\"pageSize\": " + value + "}]}"),
              "config.json:2:16: \"RepeatPages\" element 0 member \"pageSize\" must be a whole "
              "number of entries from 1 up, found " +
                  value)
        << value;
  }
}

TEST(ParsePavimeroConfig, MatchesKeysExactlyFirstThenRegardlessOfCase) {
  EXPECT_EQ(parse(R"({"FILES": ["a.html"]})").Files, Names{"a.html"});
  // Both orders are tried, because a reader that simply took the last match would pass one of
  // them.
  EXPECT_EQ(parse(R"({"files": ["exact.html"], "Files": ["folded.html"]})").Files,
            Names{"exact.html"});
  EXPECT_EQ(parse(R"({"Files": ["folded.html"], "files": ["exact.html"]})").Files,
            Names{"exact.html"});
  EXPECT_EQ(parse(R"({"Files": ["one.html"], "FILES": ["last.html"]})").Files, Names{"last.html"});
  PavimeroConfig c = parse(R"({"repeatpages": [{"HTMLPAGE": "p.html", "Data": "d.json"}]})");
  ASSERT_EQ(c.RepeatPages.size(), 1u);
  EXPECT_EQ(c.RepeatPages[0].HtmlPage, "p.html");
  EXPECT_EQ(c.RepeatPages[0].Data, "d.json");
}

TEST(ParsePavimeroConfig, WrongTypesLeaveTheirFieldOrElementEmptyAndKeepTheRest) {
  std::string warnings;
  PavimeroConfig c = parse(R"({"title": 1, "files": "index.html", "copyRaw": ["img", 2, null],
    "RepeatPages": ["p.html", {"htmlPage": 3, "data": "d.json"}]})",
                           &warnings);
  EXPECT_EQ(c.Title, "");
  EXPECT_TRUE(c.Files.empty());
  // Bad elements stay as empty names instead of being removed, so the list keeps its length and
  // the later elements their indices.
  EXPECT_EQ(c.CopyRaw, (Names{"img", "", ""}));
  ASSERT_EQ(c.RepeatPages.size(), 2u);
  EXPECT_EQ(c.RepeatPages[0].HtmlPage, "");
  EXPECT_EQ(c.RepeatPages[1].HtmlPage, "");
  EXPECT_EQ(c.RepeatPages[1].Data, "d.json");
  EXPECT_EQ(
      warnings,
      "warning: config.json:1:2: \"title\" must be a text, found a number; it is left empty\n"
      "warning: config.json:1:14: \"files\" must be a list of names, found a text; it is ignored; "
      "write it as a list: \"files\": [\"index.html\"]\n"
      "warning: config.json:2:21: \"RepeatPages\" element 0 must be a record of htmlPage and data, "
      "found a text; it is left empty\n"
      "warning: config.json:2:32: \"RepeatPages\" element 1 member \"htmlPage\" must be a text, "
      "found "
      "a number; it is left empty\n"
      "warning: config.json:1:56: \"copyRaw\" element 1 must be a name, found a number; it is "
      "skipped\n"
      "warning: config.json:1:59: \"copyRaw\" element 2 must be a name, found null; it is "
      "skipped\n");
}

TEST(ParsePavimeroConfig, WarnsAboutUnknownKeysWithTheNearestFieldAndTakesTheLastOfEqualKeys) {
  std::string warnings;
  PavimeroConfig c = parse(R"({"$schema": "./pavimeroConfig.schema.json",
  "fiels": ["a.html"], "files": ["first.html"], "files": ["last.html"], "descripton": "x",
  "RepeatPages": [{"htmlpage": "p.html", "dat": "d.json", "pageName": "p"}]})",
                           &warnings);
  // The second "files" replaces the first list rather than adding to it, and no warning tells of
  // the repeat.
  EXPECT_EQ(c.Files, Names{"last.html"});
  ASSERT_EQ(c.RepeatPages.size(), 1u);
  EXPECT_EQ(c.RepeatPages[0].HtmlPage, "p.html");
  // The suggested name is only advice: the value under "dat" is not taken for Data.
  EXPECT_EQ(c.RepeatPages[0].Data, "");
  EXPECT_EQ(warnings,
            "warning: config.json:2:3: unknown key \"fiels\" is ignored; did you mean \"files\"?\n"
            "warning: config.json:2:73: unknown key \"descripton\" is ignored\n"
            "warning: config.json:3:42: unknown key \"dat\" is ignored; did you mean \"data\"?\n"
            "warning: config.json:3:59: unknown key \"pageName\" is ignored\n");
}

TEST(ReadPavimeroConfig, AMissingConfigurationStopsWithAHintAndTheStep) {
  PavimeroConfig config;
  Diagnostics d(false, Diagnostics::Sink::kept);
  std::string path = testing::TempDir() + "pavimero-no-such-site/webInput/pavimeroConfig.json";
  // stopMessage is used here because the hint and the step are not part of the bare error text
  // that errorOf returns.
  EXPECT_EQ(stopMessage(readPavimeroConfig(path, config, d)),
            "panic: open " + path +
                ": No such file or directory\n"
                "  hint: pavimero builds ./webInput in the current folder; run it in the folder "
                "that holds webInput/, use -C DIR, or start a site with pavimero init\n"
                "  reading configuration " +
                path + "\n");
}

TEST(ParsePavimeroConfig, EmptyBlankAndMarkedDocuments) {
  EXPECT_TRUE(parse("").Files.empty());
  EXPECT_TRUE(parse(" \n\t\r\n").Files.empty());
  EXPECT_TRUE(parse("\xEF\xBB\xBF").Files.empty());
  // The doubled backslash leaves a JSON escape in the document, which must be decoded to the two
  // UTF-8 bytes C3 A9.
  EXPECT_EQ(parse("\xEF\xBB\xBF{\"files\": [\"caf\\u00e9.html\"]}").Files,
            Names{"caf\xC3\xA9.html"});
}

TEST(ParsePavimeroConfig, BrokenDocumentsGiveLineColumnAndReason) {
  // The trailing comma is placed at the comma, column 20, not at the bracket after it; the cut
  // document at column 13, one past its last character. The 1001 brackets are all closed, so depth
  // is the only fault, reported at the first bracket over the limit.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"files\": [\"a.html\",]}", "config.json:1:20: trailing comma: JSON allows none"},
      {"\xEF\xBB\xBF{\n  \"files\": [",
       "config.json:2:13: the file ends before the JSON document is complete"},
      {"{} {}", "config.json:1:4: text after the JSON document, found '{'"},
      {"\n  \"index.html\"",
       "config.json:2:3: the configuration must be a JSON object, found a text"},
      {std::string(1001, '[') + std::string(1001, ']'),
       "config.json:1:1001: nesting deeper than 1000 levels"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(errorOf(text), message) << text;
  }
}

}  // namespace

}  // namespace pavimero
