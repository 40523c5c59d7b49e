/*
 * Checks asksNotToIndex on a table of small pages, each paired with the answer expected. The true
 * cases vary letter case, quotes, attribute order and character references; the false ones change
 * the name or the content, or put the tag where it is only text.
 */
#include "sitemap.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace pavimero {

namespace {

TEST(AsksNotToIndex, ReadsTheRobotsTagAsABrowserDoes) {
  const std::pair<std::string_view, bool> cases[] = {
      {"<meta name=\"robots\" content=\"noindex\">", true},
      {"<META NAME=ROBOTS CONTENT=\"NoIndex, follow\">", true},
      {"<meta content='noindex' name='robots'>", true},
      {"<meta name=\"r&#111;bots\" content=\"no&#105;ndex\">", true},
      {"<meta name=\"robots\" content=\"index, follow\">", false},
      {"<meta name=\"googlebot\" content=\"noindex\">", false},
      {"<meta name=\"description\" content=\"how robots read noindex\">", false},
      // Not tags: a comment, a script's text, a style's, a textarea's.
      {"<!-- <meta name=\"robots\" content=\"noindex\"> -->", false},
      {"<script>document.write('<meta name=\"robots\" content=\"noindex\">')</script>", false},
      {"<style>/* <meta name=robots content=noindex> */</style>", false},
      {"<textarea><meta name=robots content=noindex></textarea>", false},
      {"<!-- a comment --><meta name=robots content=noindex>", true},
  };
  // EXPECT_EQ goes on after a mismatch, so one run shows every failing case, told apart by the
  // page printed.
  for (const auto& [page, asks] : cases) EXPECT_EQ(asksNotToIndex(page), asks) << page;
}

}  // namespace

}  // namespace pavimero
