/*
 * Pins down the exact text that filling templates gives and the exact warnings about placeholders
 * nothing can fill. The filling tests parse JSON into entries, prepare a template and append
 * copies to one string, so an expected text also shows where one copy ends and the next begins. A
 * fill plan is carried from entry to entry, which lets the tests check that it is remade when keys
 * or site values change. The warning tests collect messages in a Diagnostics object and compare
 * them whole, so wording, order, line and column all count.
 */
#include "substitution.h"

#include <gtest/gtest.h>

namespace pavimero {

namespace {

// A parse failure is reported with EXPECT because ASSERT returns without a value and cannot be
// used in a function that returns one.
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
  // Two rows show the longer key winning: in "{{a}}|{{a}}}" the first placeholder fits only "a"
  // and gives 1, while the second fits both "a" and "a}" and gives 2. The row with four entries
  // changes the keys between copies, and in the last one only their order.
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

// `text` filled from the entries of `json` and the site values `site`,
// with missing keys empty or not, each copy after the other.
std::string filledWith(std::string_view text, const std::string& json, bool missingEmpty,
                       DataEntry site = {}) {
  DataEntries entries = entriesOf(json);
  PreparedTemplate prepared = prepareTemplate(text);
  // One plan serves the whole loop, so entries with differing keys also test that it is remade
  // between copies.
  FillPlan plan;
  FillExtras extras;
  extras.missingEmpty = missingEmpty;
  extras.site = site;
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i)
    appendFilled(out, prepared, plan, entries[i], extras);
  return out;
}

// The first copy knows only "a" and gives "1|{{b}}|own"; the second knows only "b" and gives
// "{{a}}|2|own". A stale plan would put the new value in the place of "a".
TEST(AppendFilled, APlanIsMadeAgainForOtherSiteValuesWhereverTheyStand) {
  DataEntries entries = entriesOf(R"([{"x": "own"}])");
  PreparedTemplate prepared = prepareTemplate("{{a}}|{{b}}|{{x}}");
  FillPlan plan;
  // One page's values, then the next page's in the same place.
  std::vector<DataField> values = {{"a", "1"}};
  FillExtras extras;
  extras.site = values;
  extras.siteStamp = 1;
  std::string out;
  appendFilled(out, prepared, plan, entries[0], extras);
  // Overwrites the element in place. extras.site is not set again and still refers to the same
  // storage, so the changed siteStamp is what tells the plan that the keys differ.
  values[0] = {"b", "2"};
  extras.siteStamp = 2;
  appendFilled(out, prepared, plan, entries[0], extras);
  EXPECT_EQ(out, "1|{{b}}|own{{a}}|2|own");
}

TEST(AppendFilled, ChainsFiltersAfterTheLongestKeyAndKeepsWhatIsMalformed) {
  struct Case {
    std::string templateText;
    std::string data;
    bool missingEmpty;
    std::string filled;
  };
  // Order matters in a chain: text turns "<b>a</b> &amp; bc de" into "a & bc de", truncate
  // shortens that, and html escapes last, so the cut cannot fall inside "&amp;". With
  // missingEmpty, "{{m|words}}" counts the words of the empty text and gives 0.
  const Case cases[] = {
      {"{{t|upper}}/{{t|text|truncate:5|html}}", R"([{"t": "<b>a</b> &amp; bc de"}])", false,
       "<B>A</B> &AMP; BC DE/a &amp;…"},
      // An exact key wins, and a key holding "|" takes the filters after it.
      {"{{t|upper}} {{a|b|upper}}", R"([{"t": "x", "t|upper": "own", "a|b": "y"}])", false,
       "own Y"},
      {"{{t|default:\"a|b\"}}", R"([{"t": ""}, {"t": "v"}])", false, "a|bv"},
      // A key an entry lacks: as written in edition 1 unless a default fills it.
      {"[{{m|upper}}|{{m|default:\"d\"|upper}}]", R"([{"t": "x"}])", false, "[{{m|upper}}|D]"},
      {"[{{m|upper}}|{{m|default:\"d\"}}|{{m|words}}]", R"([{"t": "x"}])", true, "[|d|0]"},
      // Malformed or unknown filters, and others' templates, stay as written.
      {"{{t|truncate:ten}} {{t|htlm}} {{t|truncate(3)}} {{ t|upper }}", R"([{"t": "x"}])", true,
       "{{t|truncate:ten}} {{t|htlm}} {{t|truncate(3)}} {{ t|upper }}"},
      {"{{t|html}}{{t|markdown}}", R"([{"t": "<i>"}])", true, "&lt;i&gt;<i>\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filledWith(c.templateText, c.data, c.missingEmpty), c.filled) << c.templateText;
  }
  // Listed in key order, as FillExtras requires of site values. The entry has no keys, so what is
  // filled comes from here or from a default. "{{site.x|upper}}" stays as written even though
  // missingEmpty is true.
  DataField site[] = {{"site.buildDate", "2024-01-05"}, {"site.title", "Blog"}};
  EXPECT_EQ(filledWith("{{site.buildDate|date:\"%B %Y\"}} {{site.title|upper}} "
                       "{{site.x|default:\"none\"}} {{site.x|upper}}",
                       "[{}]", true, site),
            "January 2024 BLOG none {{site.x|upper}}");
}

// Month 13 makes "d" no date, so it is written unchanged and told. The empty "f" gives empty text
// and is not told.
TEST(AppendFilled, TellsTheValuesADateFilterFoundNoDate) {
  DataEntries entries = entriesOf(R"([{"d": "2024-13-45", "e": "2024-01-05", "f": ""}])");
  PreparedTemplate prepared = prepareTemplate("{{e|rfc822}} {{d|date:\"%Y\"}} {{f|rfc3339}}");
  FillPlan plan;
  std::vector<NotADate> notDates;
  FillExtras extras;
  extras.notDates = &notDates;
  std::string out;
  appendFilled(out, prepared, plan, entries[0], extras);
  EXPECT_EQ(out, "Fri, 05 Jan 2024 00:00:00 +0000 2024-13-45 ");
  // Must stop the test on failure, since the next lines index the first element.
  ASSERT_EQ(notDates.size(), 1u);
  // Counted in the template, not in the output: "{{e|rfc822}}" is 12 characters and a space
  // follows, so the second placeholder starts at 13.
  EXPECT_EQ(notDates[0].at, 13u);
  // The pointer leads into the entry's own fields, so the entries must outlive the list.
  EXPECT_EQ(notDates[0].field->key, "d");
}

TEST(GenerateFromTemplateAndData, ReplacesTheIndexOncePerCopyValuesIncluded) {
  EXPECT_EQ(
      generateFromTemplateAndData("[[i]]:{{v}} ", entriesOf(R"([{"v": "[[i]]"}, {}, {"v": "x"}])")),
      "0:0 1:{{v}} 2:x ");
  EXPECT_EQ(generateFromTemplateAndData("[[i]][[i]]", entriesOf(R"([{}, {}])")), "0011");
  // The mark exists only after filling: "[" put before "[i]]" would not do, but "[{{v}}i]]"
  // becomes "[[i]]" and then 0. This fails if marks are replaced before values.
  EXPECT_EQ(generateFromTemplateAndData("[{{v}}i]]", entriesOf(R"([{"v": "["}])")), "0");
}

TEST(GenerateFromTemplateAndData, NoEntriesGiveTheEmptyText) {
  EXPECT_EQ(generateFromTemplateAndData("<li>{{name}}</li>", entriesOf("[]")), "");
}

TEST(FilledInOnePass, FillsKeysAndLeavesTheMarksOfTextInNoList) {
  DataEntries entries = entriesOf(R"([{"title": "T", "pageName": "p"}])");
  ASSERT_EQ(entries.size(), 1u);
  FillExtras unplaced;
  // Without this the text would count as standing in a list, and "[[i]]" would be filled with the
  // default index 0.
  unplaced.positioned = false;
  EXPECT_EQ(filledInOnePass("<h1>{{title}}</h1>[[i]]{{pageName}}", entries[0], unplaced),
            "<h1>T</h1>[[i]]p");
}

TEST(WarnUnmatchedPlaceholders, TellsEachDistinctPlaceholderOnceWithTheNearestKey) {
  Diagnostics d(false, Diagnostics::Sink::kept);
  // "pageName" is a key of the second entry only, which is enough to keep "{{pageName}}" from
  // being warned of here.
  DataEntries entries = entriesOf(R"([{"title": "a", "price": "1"}, {"pageName": "p"}])");
  // The repeated "{{titel}}" is told once, but its html form counts as distinct. "{{ none }}" is
  // silent because no key lies between the spaces, and "{{#each x}}" and "{{a b}}" because they
  // are not names.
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

TEST(WarnUnmatchedPlaceholders, TellsWhereFiltersAreWrongAndNoMissingKeyADefaultFills) {
  Diagnostics d(false, Diagnostics::Sink::kept);
  DataEntries entries = entriesOf(R"([{"body": "a", "title": "t"}, {"body": "b"}])");
  std::string post =
      "<p>{{body|truncate:ten}}</p>\n{{body|text|trunc:5}} {{title|default:\"x\"}} "
      "{{tilte|default:\"x\"|upper}}\n{{body|upper:2}} {{body|truncate(3)}} {{titel|lower}}";
  ASSERT_TRUE(
      warnUnmatchedPlaceholders("post.html", post, "posts.json", entries, d, {}, true).empty());
  EXPECT_EQ(d.keptErr(),
            "warning: post.html:1:20: {{body|truncate:ten}}: truncate takes a whole number\n"
            "warning: post.html:3:14: {{body|upper:2}}: upper takes no argument\n"
            "warning: post.html:2:1: {{body|text|trunc:5}} has an unknown filter \"trunc\"; did "
            "you mean {{body|text|truncate:5}}?\n"
            "warning: post.html:3:39: {{titel|lower}} matches no key of posts.json; did you mean "
            "{{title|lower}}?\n");
}

TEST(WarnPagePlaceholders, TellsWhereFiltersAreWrong) {
  Diagnostics d(false, Diagnostics::Sink::kept);
  DataField site[] = {{"site.buildDate", "2024-01-05"}};
  ASSERT_TRUE(warnPagePlaceholders("index.html",
                                   "{{site.buildDate|date}} {{site.buildDate|dat:\"%Y\"}} "
                                   "{{site.about|default:\"\"}}",
                                   d, site)
                  .empty());
  // With the argument missing altogether, the column is that of the filter's name, 18. The
  // suggestion for "dat" keeps the argument that was written.
  EXPECT_EQ(d.keptErr(),
            "warning: index.html:1:18: {{site.buildDate|date}}: date takes a pattern in double "
            "quotes, date:\"%Y-%m-%d\"\n"
            "warning: index.html:1:25: {{site.buildDate|dat:\"%Y\"}} has an unknown filter "
            "\"dat\"; did you mean {{site.buildDate|date:\"%Y\"}}?\n");
}

TEST(WarnUnmatchedPlaceholders, SaysNothingWhenNoEntryHasKeysAndStopsWhenStrict) {
  Diagnostics d(false, Diagnostics::Sink::kept);
  ASSERT_TRUE(
      warnUnmatchedPlaceholders("t.html", "{{x}}", "d.json", entriesOf("[{}, 1]"), d).empty());
  EXPECT_EQ(d.keptErr(), "");
  Diagnostics strict({.colored = false, .quiet = false, .strict = true}, Diagnostics::Sink::kept);
  // A key with an empty value still counts as a key, so the warning is due. In strict mode it
  // comes back as the returned error, with the source line quoted.
  Error e = warnUnmatchedPlaceholders("t.html", "x\n {{y}}", "d.json",
                                      entriesOf(R"([{"title": ""}])"), strict);
  EXPECT_EQ(stopMessage(e),
            "panic: t.html:2:2: {{y}} matches no key of d.json\n"
            "  2 |  {{y}}\n"
            "    |  ^\n");
}

}  // namespace

}  // namespace pavimero
