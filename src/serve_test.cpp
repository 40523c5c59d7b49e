#include "serve.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ContentTypeFor, GoesByTheExtensionOfTheLastPathPartRegardlessOfCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"/srv/webOutput/index.html", "text/html; charset=utf-8"},
      {"/srv/webOutput/INDEX.HTML", "text/html; charset=utf-8"},
      {"/srv/webOutput/style.css", "text/css; charset=utf-8"},
      {"/srv/webOutput/logo.svg", "image/svg+xml"},
      {"/srv/webOutput/LICENSE", "application/octet-stream"},
      {"/srv/webOutput/a.b/c", "application/octet-stream"},
      {"/srv/webOutput/archive.tar.zst", "application/octet-stream"},
      {"/srv/webOutput/.htaccess", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(contentTypeFor(name), type) << name;
}

TEST(WithReloadScript, GoesBeforeTheLastClosingBodyTagInAnyCaseOrAtTheEnd) {
  std::string script = withReloadScript("");
  ASSERT_NE(script.find("/__pavimero/events"), std::string::npos);
  const std::pair<std::string, std::string> cases[] = {
      {"<p>a</p></body></html>", "<p>a</p>" + script + "</body></html>"},
      {"<P>A</P></BODY>", "<P>A</P>" + script + "</BODY>"},
      {"</body> in text, then </body>", "</body> in text, then " + script + "</body>"},
      {"<p>no body tag", "<p>no body tag" + script},
  };
  for (const auto& [page, served] : cases) EXPECT_EQ(withReloadScript(page), served) << page;
}

}  // namespace
