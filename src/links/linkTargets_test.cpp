/*
 * Runs a table of links through linkBase and internalTarget and compares where each one leads with
 * a single expected string. For each row the HTML is read by readPageLinks, linkBase turns what
 * was found into a base, and internalTarget resolves the URL against that base, so the base has to
 * be worked out first. A refusal by either function shows as "-", so a row does not tell which of
 * the two refused.
 */
#include "linkTargets.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace pavimero {

namespace {

// Where `url` on the page `page` leads, as "path#fragment", or "-" when it
// is not internal.
std::string targetOf(std::string_view url, std::string_view page, std::string_view html = {}) {
  // With the default empty html there is no base to apply, so linkBase hands back the page's own
  // path.
  std::string base;
  if (!linkBase(readPageLinks(html), page, base)) return "-";
  LinkTarget target;
  if (!internalTarget(url, base, target)) return "-";
  // The "#" is added even before an empty fragment, so "a.html#" and "a.html" would show as
  // different targets.
  return target.path + (target.hasFragment ? "#" + target.fragment : "");
}

TEST(InternalTarget, ResolvesAgainstThePageAndItsBase) {
  // Each row is the URL, the page, the page's HTML and the expected result. For "../../../a.png"
  // on "blog/post.html" the joined path is "blog/../../../a.png": the first ".." drops "blog", the
  // next two find nothing left to drop, and "a.png" remains.
  const std::tuple<std::string_view, std::string_view, std::string_view, std::string_view> cases[] =
      {
          {"about.html", "index.html", "", "about.html"},
          {"about.html", "blog/post.html", "", "blog/about.html"},
          {"/about.html", "blog/post.html", "", "about.html"},
          {"../img/a.png", "blog/post.html", "", "img/a.png"},
          {"../../../a.png", "blog/post.html", "", "a.png"},
          {"./", "blog/post.html", "", "blog/"},
          {"/", "blog/post.html", "", ""},
          {"..", "blog/x/post.html", "", "blog/"},
          {"docs/", "index.html", "", "docs/"},
          {"my%20file.html?x=1#top", "index.html", "", "my file.html#top"},
          {"about.htm%6C", "index.html", "", "about.html"},
          {"#install", "guide.html", "", "guide.html#install"},
          {"", "guide.html", "", "guide.html"},
          {"?q=1", "guide.html", "", "guide.html"},
          // Not internal.
          {"https://example.org/", "index.html", "", "-"},
          {"//cdn.example.org/a.js", "index.html", "", "-"},
          {"mailto:me@example.org", "index.html", "", "-"},
          {"tel:+123", "index.html", "", "-"},
          {"data:image/png;base64,AAAA", "index.html", "", "-"},
          {"javascript:void(0)", "index.html", "", "-"},
          // A base: relative to the page, or out of the site.
          {"a.html", "blog/post.html", "<base href=\"/docs/\">", "docs/a.html"},
          {"a.html", "blog/post.html", "<base href=\"../assets/x.html\">", "assets/a.html"},
          {"#f", "blog/post.html", "<base href=\"/docs/\">", "docs/#f"},
          {"a.html", "index.html", "<base href=\"https://cdn.example.org/\">", "-"},
          {"/a.html", "index.html", "<base href=\"//cdn.example.org/\">", "-"},
          // A backslash in the path is a slash, as browsers read it; in the
          // query and the fragment, or escaped, it is itself.
          {"sub\\b.html", "blog/post.html", "", "blog/sub/b.html"},
          {"..\\a.html?x=\\y#p\\q", "blog/post.html", "", "a.html#p\\q"},
          {"my%5Cfile.html", "index.html", "", "my\\file.html"},
          {"\\\\cdn.example.org\\a.js", "index.html", "", "-"},
          {"/\\cdn.example.org/a.js", "index.html", "", "-"},
          {"a.html", "blog/post.html", "<base href=\"\\docs\\\">", "docs/a.html"},
      };
  for (const auto& [url, page, html, expected] : cases) {
    EXPECT_EQ(targetOf(url, page, html), expected) << url << " on " << page << " " << html;
  }
}

}  // namespace

}  // namespace pavimero
