/*
 * Runs plainText over a table of HTML snippets and compares the result byte for byte, covering
 * tags, comments, script and style, stray "<" and character references.
 */
#include "htmlText.h"

#include <gtest/gtest.h>

namespace pavimero {

namespace {

// White space is squeezed after references are decoded: in "a&#32;&#10;&nbsp;b" the decoded space
// and line feed become one space, while the no-break space stays, as the two bytes C2 A0.
TEST(PlainText, TakesMarkupAwayAsOneSpaceEachAndDecodesReferences) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>Hello, <em>world</em>!</p>", "Hello, world !"},
      {"<h1>One</h1><p>Two</p>", "One Two"},
      {"a<br>b<br/>c", "a b c"},
      {"  <p>\n\tspaced \n  out </p>\n", "spaced out"},
      {"<a href=\"/x?a=1&amp;b=2\" title='a > b'>link</a>", "link"},
      {"<img alt=\"x>y\" src=x.png>after", "after"},
      {"a<!-- <p>not text</p> -->b", "a b"},
      {"<!DOCTYPE html><?xml version=\"1.0\"?>text", "text"},
      {"<script>if (a < b) {}</script>seen<style>p{}</style>", "seen"},
      {"<SCRIPT type=x>x</ScRiPt >y", "y"},
      {"a < b and c<3 and <", "a < b and c<3 and <"},
      {"caf&eacute; &amp; cr&egrave;me &lt;b&gt;", "café & crème <b>"},
      {"&copy 2024 &notit; &notin;", "© 2024 ¬it; ∉"},
      {"&#65;&#x42;&#X43;&#68 &#x1F600;", "ABCD 😀"},
      {"&#150; &#0; &#xD800; &#1114112;", "– \xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD"},
      {"&; &# &#x; &unknown; AT&T", "&; &# &#x; &unknown; AT&T"},
      {"a&#32;&#10;&nbsp;b",
       "a \xC2\xA0"
       "b"},
      {"<p>unclosed <b", "unclosed"},
      {"", ""},
  };
  // EXPECT lets the remaining cases run after a failure, and the printed input tells which one
  // failed.
  for (const Case& c : cases) EXPECT_EQ(plainText(c.html), c.text) << c.html;
}

}  // namespace

}  // namespace pavimero
