/*
 * Holds siteUrlOf and siteRootOf to one table of paths, so a page's URL and its way back to the
 * top are checked together.
 */
#include "siteUrls.h"

#include <gtest/gtest.h>

namespace pavimero {

namespace {

TEST(SiteUrls, AFoldersIndexIsTheFolderAndTheWayBackClimbsItsFolders) {
  struct Case {
    const char* path;
    const char* url;
    const char* root;
  } cases[] = {
      {"index.html", "/", ""},
      {"about.html", "/about.html", ""},
      {"posts/hello/index.html", "/posts/hello/", "../../"},
      {"posts/hello.html", "/posts/hello.html", "../"},
      {"docs/a/b/page.html", "/docs/a/b/page.html", "../../../"},
      {"docs/index.htm", "/docs/index.htm", "../"},
      {"./posts//x/index.html", "/posts/x/", "../../"},
      {"feed.xml", "/feed.xml", ""},
      {"blog/page/2/index.html", "/blog/page/2/", "../../../"},
      {"posts/myindex.html", "/posts/myindex.html", "../"},
  };
  for (const Case& c : cases) {
    // Only a file named exactly "index.html" is dropped: "docs/index.htm" and "posts/myindex.html"
    // keep their names.
    EXPECT_EQ(siteUrlOf(c.path), c.url) << c.path;
    // One "../" for each real folder: "./posts//x/index.html" lies in posts and x, so "../../".
    EXPECT_EQ(siteRootOf(c.path), c.root) << c.path;
  }
}

}  // namespace

}  // namespace pavimero
