/*
 * Checks how paths are brought to one spelling, then how claims on the same path become warnings.
 * The claim tests register groups, claim paths under the returned numbers, and compare the
 * complete warning text, so wording, order and counts are all fixed here.
 */
#include "outputClaims.h"

#include <gtest/gtest.h>

#include "paths.h"

namespace pavimero {

namespace {

TEST(NormalizedPath, DropsDotPartsAndRepeatedSlashes) {
  EXPECT_EQ(normalizedPath("./webOutput/./blog//a.html"), "webOutput/blog/a.html");
  EXPECT_EQ(normalizedPath("webOutput/blog/a.html"), "webOutput/blog/a.html");
  // The leading slash stays while the trailing one goes.
  EXPECT_EQ(normalizedPath("/srv//site/"), "/srv/site");
}

TEST(OutputClaims, GivesOneWarningPerPairOfGroupsInTheOrderFirstMet) {
  OutputClaims claims;
  std::size_t files =
      claims.group({"./webInput/pavimeroConfig.json", "files element", "files elements"});
  std::size_t posts = claims.group({"./webInput/posts.json", "entry", "entries"});
  // Asking again for a known group must give its number, not add another.
  EXPECT_EQ(claims.group({"./webInput/posts.json", "entry", "entries"}), posts);
  claims.claim("./webOutput/index.html", files, 0);
  claims.claim("./webOutput/aPage.html", posts, 0);
  // Spelled differently from the claim before, yet the same file once normalized.
  claims.claim("./webOutput/./aPage.html", posts, 3);
  claims.claim("./webOutput/index.html", posts, 4);
  claims.claim("./webOutput/bPage.html", posts, 5);
  // Raises the count of the entries pair to 2 without a warning of its own.
  claims.claim("./webOutput//bPage.html", posts, 6);
  Diagnostics d(false, Diagnostics::Sink::kept);
  ASSERT_TRUE(claims.warnAll(d).empty());
  // The entries pair comes first because aPage.html clashed before index.html did. The path
  // appears as the later claim spelled it, "./" included.
  EXPECT_EQ(d.keptErr(),
            "warning: ./webInput/posts.json: entries 0 and 3 both write ./webOutput/./aPage.html; "
            "the later one is kept (2 files are written twice this way)\n"
            "warning: ./webInput/posts.json: entry 4 writes ./webOutput/index.html, which files "
            "element 0 of ./webInput/pavimeroConfig.json wrote before; the later one is kept\n");
  // These are normalized and in byte order, unlike the warnings.
  EXPECT_EQ(claims.writtenTwice(),
            (std::vector<std::string>{"webOutput/aPage.html", "webOutput/bPage.html",
                                      "webOutput/index.html"}));
}

// A file written three times is one file written twice, and told once.
TEST(OutputClaims, CountsAFileOnceHoweverOftenItIsWritten) {
  OutputClaims claims;
  std::size_t files =
      claims.group({"./webInput/pavimeroConfig.json", "files element", "files elements"});
  // The third claim meets the pair that the second already counted, so no "files are written
  // twice" note follows.
  for (std::size_t k = 0; k < 3; ++k) claims.claim("./webOutput/a.html", files, k);
  Diagnostics d(false, Diagnostics::Sink::kept);
  ASSERT_TRUE(claims.warnAll(d).empty());
  EXPECT_EQ(d.keptErr(),
            "warning: ./webInput/pavimeroConfig.json: files elements 0 and 1 both write "
            "./webOutput/a.html; the later one is kept\n");
}

}  // namespace

}  // namespace pavimero
