/*
 * Runs filter chains over sample values and compares what comes out with the expected text, by way
 * of one helper that turns the reading of a chain into a single string. That string is the
 * filtered value, or a text in round brackets that says where and why the chain was refused, so
 * good and bad chains both fit in plain tables. A last test holds the filter names against the
 * manual page.
 */
#include "filters.h"

#include <gtest/gtest.h>

#include "manPage.h"

namespace pavimero {

namespace {

// `value` through the filters written as `chain`, or what is wrong with them.
std::string through(std::string_view chain, std::string_view value) {
  ChainReading reading = readFilterChain(chain);
  switch (reading.outcome) {
    case ChainReading::Outcome::notFilters:
      return "(no filters)";
    case ChainReading::Outcome::problem:
      return "(" + std::to_string(reading.at) + ": " + reading.what +
             (reading.nearest.empty() ? "" : ", " + std::string(reading.nearest)) + ")";
    case ChainReading::Outcome::chain:
      break;
  }
  // Set by filtered when a date filter cannot read its value. The value then comes out unchanged,
  // so "Jan 5" through date gives "Jan 5 (no date)", while an empty value sets nothing.
  bool notADate = false;
  std::string out = filtered(reading.chain, value, notADate);
  return notADate ? out + " (no date)" : out;
}

// truncate counts characters, not bytes, and its "…" is one of them: seven "é" cut to 5 give four
// and the mark. It cuts between words where it can, so 11 keeps "one two" and no part of "three",
// and a text that fits exactly, 13 of 13, stays whole.
TEST(Filters, EachFilterWithAndWithoutItsArgument) {
  struct Case {
    const char* chain;
    const char* value;
    const char* out;
  } cases[] = {
      {"html", "<a href=\"x\">'&'</a>", "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;"},
      {"markdown", "*em*", "<p><em>em</em></p>\n"},
      {"toc|html", "## A\n\n## B\n",
       "&lt;nav class=&quot;toc&quot;&gt;&lt;ul&gt;&lt;li&gt;&lt;a "
       "href=&quot;#a&quot;&gt;A&lt;/a&gt;&lt;/"
       "li&gt;&lt;li&gt;&lt;a "
       "href=&quot;#b&quot;&gt;B&lt;/a&gt;&lt;/li&gt;&lt;/ul&gt;&lt;/nav&gt;"},
      {"text", "<p>One &amp; <b>two</b></p>\n<p>three</p>", "One & two three"},
      {"truncate:11", "one two three four", "one two…"},
      {"truncate:8", "one two three", "one two…"},
      {"truncate:13", "one two three", "one two three"},
      {"truncate:4", "abcdefgh", "abc…"},
      {"truncate:1", "ab", "…"},
      {"truncate:0", "ab", ""},
      {"truncate:5", "ééééééé", "éééé…"},
      {"truncate:6", "café crème", "café…"},
      {"words", "  one two\tthree\nfour ", "4"},
      {"words", "", "0"},
      {"slug", "Café au Lait, 2024!", "café-au-lait-2024"},
      {"default:\"none\"", "", "none"},
      {"default:\"none\"", "given", "given"},
      {"default:0", "", "0"},
      {"default:-1.5", "", "-1.5"},
      {"default:\"say \\\"hi\\\" \\\\o/\"", "", "say \"hi\" \\o/"},
      {"default:\"a|b\"|upper", "", "A|B"},
      {"upper", "Straße é", "STRAßE É"},
      {"lower", "ÉCOLE Ω", "école ω"},
      {"date:\"%-d %B %Y\"", "2024-01-05", "5 January 2024"},
      {"date:\"%Y\"", "Jan 5", "Jan 5 (no date)"},
      {"rfc3339", "2024-01-05", "2024-01-05T00:00:00Z"},
      {"rfc3339", "2024-01-05T10:00:00+02:00", "2024-01-05T10:00:00+02:00"},
      {"rfc822", "2024-01-05 10:00", "Fri, 05 Jan 2024 10:00:00 +0000"},
      {"rfc822", "2024-13-45", "2024-13-45 (no date)"},
      {"rfc822", "", ""},
      // Chains apply from the left.
      {"text|truncate:9|html", "<p>a &lt;b&gt; c d e</p>", "a &lt;b&gt; c…"},
      {"default:\"x\"|upper", "", "X"},
      {"upper|default:\"x\"", "", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(through(c.chain, c.value), c.out) << c.chain;
}

// The number is the offset in the chain of what is wrong: 9 in "truncate:ten" is just past the
// colon, 5 in "text|htlm" is the start of the second filter, and a lacking argument is put at its
// filter's name.
TEST(Filters, SayWhereAChainIsWrongAndLeaveOtherTemplatesAlone) {
  struct Case {
    const char* chain;
    const char* out;
  } cases[] = {
      {"truncate:ten", "(9: truncate takes a whole number)"},
      {"truncate", "(0: truncate takes a whole number)"},
      {"truncate:-3", "(9: truncate takes a whole number)"},
      {"truncate:2.5", "(9: truncate takes a whole number)"},
      {"truncate:\"5\"", "(9: truncate takes a whole number)"},
      {"text|default", "(5: default takes a text in double quotes or a number)"},
      {"default:\"x", "(8: default takes a text in double quotes or a number)"},
      {"default:\"x\"y", "(8: default takes a text in double quotes or a number)"},
      {"default:\"a\\n\"", "(10: only \\\" and \\\\ are escaped in a quoted argument)"},
      {"date:5", "(5: date takes a pattern in double quotes, date:\"%Y-%m-%d\")"},
      {"date", "(0: date takes a pattern in double quotes, date:\"%Y-%m-%d\")"},
      {"upper:1", "(6: upper takes no argument)"},
      {"text|htlm", "(5: unknown filter htlm, html)"},
      {"zzz", "(0: unknown filter zzz)"},
      {"HTML", "(0: unknown filter HTML, html)"},
      // Another program's filters, or no filters at all.
      {"truncate(9)", "(no filters)"},
      {" upper", "(no filters)"},
      {"upper ", "(no filters)"},
      {"", "(no filters)"},
      {"html|", "(no filters)"},
  };
  for (const Case& c : cases) EXPECT_EQ(through(c.chain, "v"), c.out) << c.chain;
}

// The check goes one way: a filter that the manual leaves out fails, a name in the manual that is
// no filter does not.
TEST(Filters, TheManPageNamesEachFilter) {
  std::set<std::string> named = manPageNames("PLACEHOLDERS AND FILTERS");
  ASSERT_FALSE(named.empty()) << "pavimero.1 has no PLACEHOLDERS AND FILTERS section";
  for (std::string_view name : filterNames())
    EXPECT_TRUE(named.contains(std::string(name))) << name;
}

}  // namespace

}  // namespace pavimero
