/*
 * Renders small posts and checks that offsets in the HTML lead back to the bytes their author
 * wrote, and that a tag alone in its paragraph takes the paragraph's own markup with it. The place
 * tests render a post, hand the HTML and the post to PostPlaces, and compare its answers with
 * searches in the post. The widening tests go through one helper that puts "[T]" for the bytes of
 * each tag.
 */
#include "postTags.h"

#include <gtest/gtest.h>

#include <string>

#include "markdown.h"
#include "templateFiles.h"

namespace pavimero {

namespace {

// Four places are markup: the opening tag in capitals, its closing tag, the inline tag and
// "<pavimerox>", since what follows the name is not looked at. The tags in backquotes, in the
// fence and in the indented block are rendered as text and do not count.
TEST(PostPlaces, PlacesTheMarkupOfOursThatTheHtmlKeepsAndNotWhatCodeHolds) {
  std::string post =
      "---\ntitle: t\n---\n"
      "See `<pavimero-template html=\"a.html\" />` and\n\n"
      "<PAVIMERO-template html=\"b.html\"></pavimero-template>\n\n"
      "```html\n<pavimero-template html=\"c.html\" />\n```\n\n"
      "    <pavimero-template html=\"e.html\" />\n\n"
      "Inline <pavimero-template html=\"d.html\" /> too, and <pavimerox>.\n";
  std::size_t bodyAt = post.find("See");
  std::string html = renderMarkdown(std::string_view(post).substr(bodyAt)).html;
  std::vector<std::size_t> markup = markupOfOurs(html);
  ASSERT_EQ(markup.size(), 4u) << html;
  PostPlaces places(post, bodyAt, html, PostText::body);
  EXPECT_EQ(places.placeOf(markup[0]), post.find("<PAVIMERO"));
  EXPECT_EQ(places.placeOf(markup[1]), post.find("</pavimero-template>"));
  EXPECT_EQ(places.placeOf(markup[2]), post.find("<pavimero-template html=\"d"));
  // Inside a tag the distance from its start is kept, as Markdown copied these bytes unchanged.
  EXPECT_EQ(places.placeOf(markup[2] + 20), post.find("<pavimero-template html=\"d") + 20);
  EXPECT_EQ(places.placeOf(markup[3]), post.find("<pavimerox"));
  // Before any markup of ours: the body.
  EXPECT_EQ(places.placeOf(0), bodyAt);
}

// The HTML lacks some of the post's bytes between the lines of a tag, so counting on from the
// tag's start alone would land too early in the post.
TEST(PostPlaces, FollowsATagOverLinesWhoseIndentationMarkdownDrops) {
  struct Case {
    const char* name;
    std::string post;
  };
  for (const Case& c : {
           Case{"indented", "Text <pavimero-template\n     html=\"a.html\"\n  data=\"x\" />\n"},
           Case{"quoted", "> Text <pavimero-template\n>   html=\"a.html\"\n> data=\"x\" />\n"},
           Case{"crlf", "Text <pavimero-template\r\n  html=\"a.html\"\r\n  data=\"x\" />\r\n"},
           Case{"in a list", "- Text <pavimero-template\n  html=\"a.html\"\n  data=\"x\" />\n"},
       }) {
    std::string html = renderedMarkdown(c.post);
    PostPlaces places(c.post, 0, html, PostText::body);
    EXPECT_EQ(places.placeOf(html.find("html=")), c.post.find("html=")) << c.name << html;
    EXPECT_EQ(places.placeOf(html.find("data=")), c.post.find("data=")) << c.name << html;
    // Past bytes that are not the post's, the tag's own place.
    EXPECT_EQ(places.placeOf(html.size() - 1), c.post.find('<')) << c.name << html;
  }
}

// The heading's tag is written first but the summary begins with the paragraph's, so the first
// markup of the summary must be matched with the second tag of the post.
TEST(PostPlaces, PlacesASummaryByItsOwnMarkup) {
  std::string post =
      "## A <pavimero-template html=\"h.html\" /> heading\n\n"
      "First <pavimero-template html=\"p.html\" /> paragraph[^1].\n\n"
      "[^1]: A note.\n";
  RenderedMarkdown rendered = renderMarkdown(post);
  ASSERT_NE(rendered.summary.find("p.html"), std::string::npos) << rendered.summary;
  PostPlaces places(post, 0, rendered.summary, PostText::summary);
  EXPECT_EQ(places.placeOf(rendered.summary.find("html=")), post.find("html=\"p"));
}

TEST(PostPlaces, APostWithoutMarkupOfOursHasNone) {
  EXPECT_TRUE(markupOfOurs("<p>&lt;pavimero-template html=&quot;a.html&quot; /&gt;</p>").empty());
  std::string post = "No tags, <b>only</b> <pavimer>.\n";
  PostPlaces places(post, 0, renderedMarkdown(post), PostText::body);
  EXPECT_EQ(places.placeOf(5), 0u);
}

// The HTML with each tag's bytes, as widened, written "[T]".
std::string replaced(std::string_view html) {
  std::vector<FoundTag> tags = scanTags(html, knownTagAttributes()).tags;
  // Must come before the loop, which cuts by the begin and end that this changes.
  widenOverParagraphs(html, tags);
  std::string out;
  std::size_t from = 0;
  for (const FoundTag& tag : tags) {
    out.append(html.substr(from, tag.begin - from)) += "[T]";
    from = tag.end;
  }
  return out.append(html.substr(from));
}

// Tags with white space alone between them share the paragraph: the first takes "<p>", the last
// "</p>", and the line break between them stays.
TEST(PostTags, ATagAloneInAParagraphStandsForTheParagraph) {
  const std::string tag = "<pavimero-template html=\"a.html\" />";
  const std::string pair = "<pavimero-template html=\"a.html\"></pavimero-template>";
  struct Case {
    std::string html;
    std::string expected;
  };
  for (const Case& c : {
           Case{"<p>" + pair + "</p>\n", "[T]\n"},
           Case{"<p>" + tag + "\n" + pair + "</p>\n<p>" + tag + "</p>\n", "[T]\n[T]\n[T]\n"},
           Case{"<p>Text " + tag + "</p>\n", "<p>Text [T]</p>\n"},
           Case{"<p>" + tag + " text</p>\n", "<p>[T] text</p>\n"},
           Case{"<p>" + tag + " text " + tag + "</p>\n", "<p>[T] text [T]</p>\n"},
           Case{"<p><b>" + tag + "</b></p>\n", "<p><b>[T]</b></p>\n"},
           Case{"<li>" + tag + "</li>\n", "<li>[T]</li>\n"},
           Case{tag + "\n<p>x</p>\n", "[T]\n<p>x</p>\n"},
       }) {
    EXPECT_EQ(replaced(c.html), c.expected) << c.html;
  }
}

}  // namespace

}  // namespace pavimero
