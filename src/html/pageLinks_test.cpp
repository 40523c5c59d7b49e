/*
 * Tests what readPageLinks finds in a page, how srcsetCandidates splits a value, and that a record
 * from encodedPageLinks decodes only when it is whole and its hash and size match. linksOf joins a
 * link's URL with the page text at its offset, so one string comparison checks both.
 */
#include "pageLinks.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace pavimero {

namespace {

// The URLs of `html`, each with the text the page has at its place, so a
// wrong place shows as a wrong text.
std::vector<std::string> linksOf(std::string_view html) {
  std::vector<std::string> out;
  for (const FoundLink& link : readPageLinks(html).links) {
    // Three bytes are enough to show a wrong offset: href="  spaced.html " must give "@spa", so
    // the offset has to skip the leading spaces as the trimmed URL does.
    out.push_back(link.url + " @" + std::string(html.substr(link.at, 3)));
  }
  return out;
}

TEST(ReadPageLinks, ReadsLinksAsABrowserDoes) {
  using Links = std::vector<std::string>;
  const std::pair<std::string_view, Links> cases[] = {
      {"<a href=\"a.html\">x</a>", {"a.html @a.h"}},
      {"<a href='b.html'>x</a><A HREF=c.html>y</A>", {"b.html @b.h", "c.html @c.h"}},
      {"<a href=\"  spaced.html \">x</a>", {"spaced.html @spa"}},
      // Character references are decoded; the place is where the text starts.
      {"<a href=\"q.html?a=1&amp;b=2\">x</a>", {"q.html?a=1&b=2 @q.h"}},
      {"<img src=\"i.png\"><script src=\"s.js\"></script><link rel=stylesheet href=\"c.css\">",
       {"i.png @i.p", "s.js @s.j", "c.css @c.c"}},
      {"<video src=\"v.mp4\" poster=\"p.jpg\"><track src=\"t.vtt\"></video>",
       {"v.mp4 @v.m", "p.jpg @p.j", "t.vtt @t.v"}},
      {"<form action=\"f.html\"></form><object data=\"o.svg\"></object><embed src=\"e.swf\">",
       {"f.html @f.h", "o.svg @o.s", "e.swf @e.s"}},
      {"<iframe src=\"fr.html\"></iframe><area href=\"ar.html\">",
       {"fr.html @fr.", "ar.html @ar."}},
      // Not links: comments, script, style and textarea text, other attributes.
      {"<!-- <a href=\"c.html\"> --><script>var a = '<a href=\"s.html\">';</script>"
       "<style>a { background: url(x.png) }</style><textarea><a href=\"t.html\"></textarea>"
       "<div href=\"d.html\" data-src=\"e.png\"></div>",
       {}},
      // The content of a template is markup.
      {"<template><a href=\"in-template.html\">x</a></template>", {"in-template.html @in-"}},
      {"<img srcset=\"a.png 1x, b.png 2x,c.png 3x\">", {"a.png @a.p", "b.png @b.p", "c.png @c.p"}},
      {"<picture><source srcset=\"s1.webp, s2.webp 640w\"></picture>",
       {"s1.webp @s1.", "s2.webp @s2."}},
  };
  for (const auto& [html, expected] : cases) EXPECT_EQ(linksOf(html), expected) << html;
}

TEST(ReadPageLinks, FindsNamesAndTheFirstBase) {
  // The base value has spaces around it to show that it is trimmed, and a second base follows that
  // must not replace the first. The name on the p must not be listed, since name counts on a
  // alone.
  PageLinks links = readPageLinks(
      "<head><base href=\" /docs/ \"><base href=\"/other/\"></head>"
      "<h2 id=\"install\">x</h2><a name=\"old-anchor\"></a><p name=\"not-a-target\"></p>"
      "<template><b id=\"inside\"></b></template>");
  EXPECT_TRUE(links.hasBase);
  EXPECT_EQ(links.base, "/docs/");
  EXPECT_EQ(links.names, (std::vector<std::string>{"install", "old-anchor", "inside"}));
}

TEST(EncodedPageLinks, ReadBackOnlyForTheBytesTheyWereReadFrom) {
  PageLinks links = readPageLinks("<base href=\"/d/\"><a href=\"a.html\" id=\"x\">a</a>");
  // 42 and 100 are free choices, as the record just stores them. The size still has to reach the
  // link's offset, 26 here, because decoding refuses an offset beyond the page size.
  std::string record = encodedPageLinks(links, 42, 100);
  PageLinks back;
  ASSERT_TRUE(decodePageLinks(record, 42, 100, back));
  EXPECT_EQ(back.base, "/d/");
  ASSERT_EQ(back.links.size(), 1U);
  EXPECT_EQ(back.links[0].url, "a.html");
  EXPECT_EQ(back.links[0].at, links.links[0].at);
  EXPECT_EQ(back.names, links.names);
  EXPECT_FALSE(decodePageLinks(record, 43, 100, back));
  EXPECT_FALSE(decodePageLinks(record, 42, 101, back));
  // A record of the reader before this one (gumbo's) is no record.
  std::string before = record;
  // Just the mark before the line feed is swapped, so hash, size and contents still match and the
  // mark alone must cause the refusal.
  before.replace(0, before.find('\n'), "pavimero links 1");
  EXPECT_FALSE(decodePageLinks(before, 42, 100, back));
  // Tries every shorter prefix, the empty one included, so a cut inside a number, a text or a
  // count must be noticed.
  for (std::size_t cut = 0; cut < record.size(); ++cut) {
    EXPECT_FALSE(decodePageLinks(std::string_view(record).substr(0, cut), 42, 100, back)) << cut;
  }
}

TEST(SrcsetCandidates, SplitsAtCommasOutsideDescriptors) {
  // The three ways a candidate ends: a comma after a descriptor, a comma directly on the URL as in
  // "b.png,", and the end of the value. The comma inside "(x, y)" must not split.
  std::vector<FoundLink> found = srcsetCandidates(" a.png 1x , b.png, c.png (x, y) 2x, d.png");
  std::vector<std::string> urls;
  for (const FoundLink& link : found) urls.push_back(link.url);
  EXPECT_EQ(urls, (std::vector<std::string>{"a.png", "b.png", "c.png", "d.png"}));
  EXPECT_EQ(found[0].at, 1U);
}

}  // namespace

}  // namespace pavimero
