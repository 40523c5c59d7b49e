/*
 * Checks the reader on small, awkward pages, each paired with a hand-written line of what should
 * come out of it. A page goes through readerValues, readingOf flattens the values to one string,
 * and expectRead compares that string with the expected one, then asks for differences from gumbo
 * where heldToGumbo allows it. The tests share no state, so their order does not matter. In the
 * pages, a link to "no" or "no2" stands where no link may be read, so either one in a result shows
 * markup taken from text, a comment or an end tag. The last test skips expectRead and measures
 * time instead.
 */
#include "htmlReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "gumboOracle.h"

namespace pavimero {

namespace {

// What the reader reads of `html` that matters to the links: each URL as
// read, "#" and each name, "base " and a base; each with the text the page
// has at its place, so that a wrong place shows as a wrong text.
std::string readingOf(std::string_view html) {
  // Stays empty when the page yields no values, which is how a case says that nothing may be read.
  std::string out;
  for (const OracleValue& v : readerValues(html)) {
    if (!out.empty()) out += ' ';
    // Roles other than 3 and 4 get no prefix, so a link, an image source and a poster look alike
    // here and are told apart by their text alone.
    out += (v.role == 3 ? "#" : v.role == 4 ? "base " : "") + v.decoded;
    // Takes two raw bytes of the page, not of the decoded value. In "<a href=x id=i>" the link's
    // place gives "x " and the separator adds another space, hence the double spaces in expected
    // strings. For an empty quoted value the place is the closing quote, giving "@\">", and for a
    // name alone it is the name, giving "@hr". At the page's end substr returns fewer bytes, but
    // it throws if the place lies beyond the end.
    out += "@" + std::string(html.substr(v.at, 2));
  }
  return out;
}

// Both are views, so the bytes must outlive the call to expectRead; literals and constexpr arrays
// do.
struct Tricky {
  std::string_view page;
  std::string_view read;
};

// Each page is read as gumbo reads it, and as written here.
void expectRead(std::initializer_list<Tricky> cases) {
  for (const Tricky& c : cases) {
    // EXPECT rather than ASSERT lets the remaining cases run after a failure. The page is printed
    // because the reported line is in this helper, not at the case.
    EXPECT_EQ(readingOf(c.page), c.read) << c.page;
    // A page that is not held to gumbo rests on the hand-written string alone.
    if (heldToGumbo(c.page)) {
      EXPECT_EQ(differences(c.page), "") << c.page;
    }
  }
}

// The shortest comments, "<!-->" and "<!--->", end at once, while "--!->" ends nothing. Quotes do
// not shield a ">" in a doctype or a bogus comment: the "<?php" one stops at the ">" after "no",
// and the rest of it is text.
TEST(ReadHtml, EndsCommentsDoctypesAndBogusCommentsAsTheTokenizerDoes) {
  expectRead({
      {"<!-- <a href=no> --><a href=x>", "x@x>"},
      {"<!--><a href=x>--><a href=y>", "x@x> y@y>"},
      {"<!---><a href=x>", "x@x>"},
      {"<!-- --!><a href=x>", "x@x>"},
      {"<!-- --!-><a href=no> -- > ---><a href=x>", "x@x>"},
      {"<!----!><a href=x>", "x@x>"},
      {"<!-- <!-- nested --><a href=x>", "x@x>"},
      {"<!-- never closed <a href=no>", ""},
      {"<!DOCTYPE html \"><a href=in>\"><a href=x>", "in@in x@x>"},
      {"<!x <a href=no><a href=x>", "x@x>"},
      {"<?php echo '<a href=no>' ?><a href=x>", "x@x>"},
      {"</ <a href=no></3 <a href=no2><a href=x>", "x@x>"},
      {"</><a href=x></a href=no><a href=y>", "x@x> y@y>"},
      {"<![CDATA[<a href=no>]]><a href=x>", "x@x>"},
      {"a < b <a href=x> c<", "x@x>"},
  });
}

// An end tag counts only when its name is followed by a space, "/" or ">", so "</scriptx>" stays
// text. After "<!--<script>" the first "</script>" closes just the inner script and a second is
// needed, unless "-->" came before it; "<scripts>" starts no such nesting.
TEST(ReadHtml, ReadsTheTextOfRawTextElementsAsText) {
  expectRead({
      {"<script>var a = '<a href=no>';</script><a href=x>", "x@x>"},
      {"<script>if (a</script && b) {}<a href=no></script ><a href=x>", "x@x>"},
      {"<SCRIPT>x</scriptx><a href=no></Script><a href=x>", "x@x>"},
      {"<script><!--<script></script><a href=no></script><a href=x>", "x@x>"},
      {"<script><!-- --><a href=no></script><a href=x>", "x@x>"},
      {"<script><!--<script>--></script><a href=x>", "x@x>"},
      {"<script><!-- </script><a href=x>", "x@x>"},
      {"<script><!--<script/></script>--></script><a href=x>", "x@x>"},
      {"<script><!--<scripts></script><a href=x>", "x@x>"},
      {"<style>a { b: url(<a href=no>) }</style><a href=x>", "x@x>"},
      {"<title>A <a href=no></titlex></title a=\">\"><a href=x>", "x@x>"},
      {"<textarea>&lt;a href=no&gt;<a href=no2></textarea><a href=x>", "x@x>"},
      {"<xmp><a href=no></xmp><iframe><a href=no2></iframe><a href=x>", "x@x>"},
      {"<noembed><a href=no></noembed><noframes><a href=no2></noframes><a href=x>", "x@x>"},
      {"<noscript><a href=x></noscript>", "x@x>"},
      {"<script/><a href=no></script><a href=x>", "x@x>"},
      {"<a href=x><plaintext><a href=no></plaintext><a href=no2>", "x@x>"},
      {"<template><a href=x><td id=t></template><template><td id=u></template>", "x@x> #u@u>"},
  });
}

// A bare value runs to white space or ">", so it keeps quotes, "<" and even the slash of "z/>". A
// repeated name is dropped whatever its case, and a tag that the page's end cuts off yields
// nothing, even with its value complete.
TEST(ReadHtml, ReadsAttributesInEveryQuoting) {
  expectRead({
      {"<a href=\"x y\"><a href='p\"q'><A HREF=u>", "x y@x  p\"q@p\" u@u>"},
      {"<a href=x HREF=y id=i ID=j>", "x@x  #i@i "},
      {"<a href=x\"y<z`=w>", "x\"y<z`=w@x\""},
      {"<a href='x'id=y><a/href=z/>", "x@x' #y@y> z/@z/"},
      {"<a href=>x</a><a href>y</a><a href=\"\">z</a>", "@hr @hr @\">"},
      {"<a href = x><a\n\thref\f=\r\ny>", "x@x> y@y>"},
      {"<a id=x =y href=z>", "#x@x  z@z>"},
      {"<a href=x / href=y>", "x@x "},
      {"<a href=\"x\r\ny\rz\"><a href=\"a\tb\">", "x\ny\nz@x\r a\tb@a\t"},
      {"<img src=a.png srcset=\"b.png 2x\"><video poster=p.jpg src=v.mp4>",
       "a.png@a. b.png 2x@b. p.jpg@p. v.mp4@v."},
      {"<base href=/d/><base href=/e/>", "base /d/@/d base /e/@/e"},
      {"<a href=\"x", ""},
      {"<a href=x", ""},
      {"<a href=x id", ""},
  });
}

// A name without its semicolon stays as written before "=", a letter or a digit: "&ampx" is kept,
// but "&amp" before the closing quote becomes "&". Numbers need no semicolon. Zero, surrogates and
// values above 0x10FFFF become U+FFFD, and &#x80; becomes the euro sign. References to 13 and 1
// give those very characters, though the raw bytes would be read as LF and U+FFFD.
TEST(ReadHtml, DecodesCharacterReferencesAsAnAttributeDoes) {
  expectRead({
      {"<a href=\"q?a=1&amp;b=2&amp\">", "q?a=1&b=2&@q?"},
      {"<a href=\"&ampx &amp=y &lt;x &ltx &copy1 &not;in &notin &notit;\">",
       "&ampx &amp=y <x &ltx &copy1 \xC2\xACin &notin &notit;@&a"},
      {"<a href=\"&#65;&#x42;&#X43&#0;&#x80;&#x81;&#xD800;&#x110000;&#9999999;\">",
       "ABC\xEF\xBF\xBD\xE2\x82\xAC\xC2\x81\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD@&#"},
      {"<a href=\"&#;&#x;&#a&#13;&#1;&Amp;&AMP&CounterClockwiseContourIntegral;\">",
       "&#;&#x;&#a\r\x01&Amp;&\xE2\x88\xB3@&#"},
      {"<a href=\"&#0000000065;&#x0000000041\">", "AA@&#"},
  });
}

// A sequence cut short counts once, so E2 82 before "z" gives one U+FFFD, while bytes that can
// begin no valid sequence count singly: E0 80 80, ED A0 80 and C0 AF give eight.
TEST(ReadHtml, ReadsBytesThatAreNoTextAsTheReplacementCharacter) {
  // The NUL inside the second name keeps it from being "id", so the later id=y is not a repeat and
  // is read.
  constexpr char nul[] = "<a href=\"a\0b\" i\0d=x id=y>";
  // The length is given because a view made from a char pointer would stop at the first NUL; the 1
  // taken off is the literal's own terminator.
  const std::string_view withNul(nul, sizeof nul - 1);
  // The literal is split since a hex escape takes every hex digit that follows, and the "b" would
  // join \xBD.
  constexpr char read[] =
      "a\xEF\xBF\xBD"
      "b@a\0 #y@y>";
  const std::string_view readNul(read, sizeof read - 1);
  expectRead({
      {"<a href=\"a\xFF\xFEz\">", "a\xEF\xBF\xBD\xEF\xBF\xBDz@a\xFF"},
      {"<a href=\"\xE2\x82z\xF0\x9F\x98\">", "\xEF\xBF\xBDz\xEF\xBF\xBD@\xE2\x82"},
      {"<a href=\"\xE0\x80\x80\xED\xA0\x80\xC0\xAF\">",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF"
       "\xBF\xBD@\xE0\x80"},
      {"<a href=\"\x01\x0B\x7F\xC2\x80\xEF\xB7\x90\xEF\xBF\xBF\xC2\xA0\xE2\x82\xAC\">",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xC2\xA0\xE2\x82"
       "\xAC@\x01\x0B"},
      {withNul, readNul},
  });
}

// What is left out depends on what is open. A <td> needs a table or a template, and an <img> is
// dropped in a <select>, but <textarea> closes the select, so the link after it is kept. "&#32;"
// is white space and still allows a <head>, whereas "&nbsp;" is text that starts the body, so the
// <head> after it is lost.
TEST(ReadHtml, LeavesOutTheStartTagsTheTreeBuilderDoes) {
  expectRead({
      {"<td id=t><tr id=r><table><td id=u></table><caption id=c>", "#u@u>"},
      {"<form action=a><form action=b></form><form action=c>", "a@a> c@c>"},
      {"<form action=a><template><form action=b></template>", "a@a> b@b>"},
      {"<select><img src=x><option id=o><script src=s></script><a href=y></select><img src=z>",
       "#o@o> s@s> z@z>"},
      {"<select><style><a href=x></style></select>", ""},
      {"<select><textarea><a href=no></textarea><a href=x>", "x@x>"},
      {"<table><select><td id=t><img src=x>", "#t@t> x@x>"},
      {"<select><template><img src=x></template><img src=y></select>", "x@x>"},
      {"<image src=i><head id=h>", "i@i>"},
      {"<head id=h><head id=g><body id=b><body id=c lang=x>", "#h@h> #b@b>"},
      {"<html id=a><p><html id=b lang=x><template><html id=c></template>", "#a@a>"},
      {"<p>x</p><html id=a>", "#a@a>"},
      {"<head><noscript><noscript id=n><head id=h><link href=l></noscript><a href=x>", "l@l> x@x>"},
      {"<template><td id=t></template><template><div><td id=u></template>", "#t@t>"},
      // A template's content reads as the part of a table it begins with,
      // and a table's parts close the <select> in it only when they are open.
      {"<template><col><title><template><link href=l>", "l@l>"},
      {"<template><html><col><a href=x>", "x@x>"},
      {"<template><td><select></tr><select><img src=x>", "x@x>"},
      {"<template><td><select></virtual></ ><select><img src=x>", "x@x>"},
      {"<template><td><select><template></template><td><select><img src=x>", "x@x>"},
      {"<table><table></table><select><table><select><img src=x>", "x@x>"},
      {"&#32;<head id=h>", "#h@h>"},
      {"&nbsp;<head id=h>", ""},
  });
}

// The same <style> holds markup directly inside svg and raw text once HTML reading resumes, be it
// after </svg>, inside foreignObject or a title, or after a </div> that closes the svg around it.
TEST(ReadHtml, ReadsSvgAndMathAsTheTreeBuilderDoes) {
  // svg and math are not held to gumbo but where the tree builder's reading
  // of a page that closes them in order is written here.
  expectRead({
      {"<svg><a xlink:href=a href=b><style><a href=c></style></svg><style><a href=d></style>",
       "a@a  b@b> c@c>"},
      {"<svg><![CDATA[<a href=no>]]><a href=x></svg><![CDATA[<a href=no2>]]><a href=y>",
       "x@x> y@y>"},
      {"<svg><script><a href=x></script></svg><script><a href=no></script>", "x@x>"},
      {"<svg><title><style><a href=no></style></title><p><style><a href=no2></style>", ""},
      {"<svg><foreignObject><textarea><a href=no></textarea></foreignObject><textarea>"
       "<a href=x></textarea></svg>",
       "x@x>"},
      {"<svg/><style><a href=no></style>", ""},
      {"<math><mi><style><a href=no></style></mi><style><a href=x></style></math>", "x@x>"},
      {"<math><annotation-xml encoding=text/html><style><a href=no></style></annotation-xml>"
       "</math>",
       ""},
      {"<div><svg><g></div><style><a href=no></style>", ""},
      {"<frameset><frame src=f><a href=no></frameset><noframes><a href=no2></noframes>", ""},
      {"<p>x</p><frameset><a href=x>", "x@x>"},
      {"<isindex action=i id=x>", "#x@x>"},
  });
}

// A page nested two hundred thousand deep is read in about the time of its
// bytes; before, gumbo took seconds for each depth's scopes.
TEST(ReadHtml, ReadsADeepPageInLinearTime) {
  std::string deep;
  for (int i = 0; i < 50000; ++i) deep += "<div><blockquote><ul><li>";
  // The only link stands at the very bottom, after 50000 times 25 bytes, so reading it with its
  // right place shows that the whole page was passed.
  deep += "<a href=x>";
  auto start = std::chrono::steady_clock::now();
  // Calls readingOf directly, so the comparison in expectRead is not part of the time measured.
  EXPECT_EQ(readingOf(deep), "x@x>");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A wall-clock limit, wide enough to allow for a slow machine yet still catch time that grows
  // with depth.
  EXPECT_LT(seconds, 5.0);
}

}  // namespace

}  // namespace pavimero
