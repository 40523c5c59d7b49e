// postTags: the template tags of a post's rendered Markdown, where their
// author wrote them in the post's file, and what of the HTML around them
// their expansion replaces.
//
// Markdown passes HTML written in it through as it is and renders code as
// text, its "<" as "&lt;": so a "<pavimero" (any letter case, "</pavimero"
// too) that a post's HTML holds as markup is one its author wrote as HTML,
// outside code. To learn where, the post is rendered a second time with the
// name of each "<pavimero" and "</pavimero" of its Markdown changed to a mark
// of the same length and shape that counts it ("<p0000003"), which
// Markdown reads as it read the name: the marks the second rendering's body
// (or summary) holds as markup say, in order, which of them the first's
// are. Only a post whose HTML holds markup of ours is rendered twice.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "templateTags.h"

namespace pavimero {

// Where each "<pavimero" and "</pavimero" (any letter case) of `html` begins
// that is markup, in order.
std::vector<std::size_t> markupOfOurs(std::string_view html);

// Which of a post's rendered texts a piece of HTML is.
enum class PostText { body, summary };

// Where the bytes of a post's rendered body or summary around its markup of
// ours were written in the post.
class PostPlaces {
 public:
  // For `html`, the `which` of the post `text` (whose Markdown begins at
  // `bodyAt`) as rendered; the views must outlive this.
  PostPlaces(std::string_view text, std::size_t bodyAt, std::string_view html, PostText which);

  // Where in the post the byte at `at` of the HTML was written: found from
  // the markup of ours before it, over the bytes that Markdown copied from
  // the post (the white space it drops where a tag goes on over lines, and a
  // block quote's ">", passed over), else that markup's own place; before
  // any markup of ours, the first byte of the body.
  std::size_t placeOf(std::size_t at) const;

 private:
  std::string_view text_;
  std::size_t bodyAt_;
  std::string_view html_;
  std::vector<std::size_t> markup_;   // the markup of ours of the HTML
  std::vector<std::size_t> written_;  // where each was written, or nothing when unknown
};

// Widens `tags` (found in a post's HTML) over the paragraph they stand in
// alone, white space between them, so that their expansion replaces the
// "<p>" and "</p>" that Markdown put around them: a tag in a paragraph of
// its own stands for a block. Tags beside text keep their own bytes.
void widenOverParagraphs(std::string_view html, std::vector<FoundTag>& tags);

}  // namespace pavimero
