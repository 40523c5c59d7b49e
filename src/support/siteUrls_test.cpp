#include "siteUrls.h"

#include <gtest/gtest.h>

namespace pavimero {
namespace {

TEST(SiteUrls, AFoldersIndexStandsForTheFolder) {
  struct Case {
    const char* name;
    const char* url;
  };
  for (const Case& c : {Case{"index.html", "/"},
                        {"posts/hello/index.html", "/posts/hello/"},
                        {"blog/page/2/index.html", "/blog/page/2/"},
                        {"about.html", "/about.html"},
                        {"notes/index.htm", "/notes/index.htm"},
                        {"posts/myindex.html", "/posts/myindex.html"},
                        {"tags/c/feed.xml", "/tags/c/feed.xml"}}) {
    EXPECT_EQ(siteUrlOf(c.name), c.url) << c.name;
  }
}

}  // namespace
}  // namespace pavimero
