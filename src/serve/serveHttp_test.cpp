/*
 * Checks the preview server's answers by calling its functions directly, with no socket, and
 * comparing what they return with tables of hand-counted results. The text helpers and the placing
 * of the reload script are tested on strings and in-memory files. Tests of whole replies share a
 * fixture that builds a scratch ./webOutput and lends its open descriptor to a `ServePlace`; each
 * case then builds a `Request`, passes it to `answer`, and reads status, headers and the
 * reassembled body. The fixture is set up again for each such test, so a test may rewrite files or
 * change the place without affecting the next.
 */
#include "serveHttp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

namespace pavimero {

namespace fs = std::filesystem;

namespace {

// Dots count only within the last path part, and there the last one decides: "app.js.map" is JSON
// by ".map", while the dot of "a.b/c" belongs to a folder. A name that only begins with a dot has
// no extension, so "img/.css" is not a style sheet. Unknown extensions and none at all both give
// application/octet-stream.
TEST(ContentTypeFor, GoesByTheExtensionOfTheLastPathPartRegardlessOfCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"INDEX.HTM", "text/html; charset=utf-8"},
      {"style.css", "text/css; charset=utf-8"},
      {"app.mjs", "text/javascript; charset=utf-8"},
      {"app.js.map", "application/json; charset=utf-8"},
      {"site.webmanifest", "application/manifest+json; charset=utf-8"},
      {"logo.svg", "image/svg+xml; charset=utf-8"},
      {"img/LOGO.PNG", "image/png"},
      {"photo.avif", "image/avif"},
      {"font.woff", "font/woff"},
      {"font.woff2", "font/woff2"},
      {"app.wasm", "application/wasm"},
      {"clip.webm", "video/webm"},
      {"song.mp3", "audio/mpeg"},
      {"page.xhtml", "application/xhtml+xml; charset=utf-8"},
      {"feed.rss", "application/rss+xml; charset=utf-8"},
      {"feed.atom", "application/atom+xml; charset=utf-8"},
      {"captions.vtt", "text/vtt; charset=utf-8"},
      {"table.csv", "text/csv; charset=utf-8"},
      {"notes.md", "text/markdown; charset=utf-8"},
      {"a.ogg", "audio/ogg"},
      {"a.oga", "audio/ogg"},
      {"a.opus", "audio/ogg"},
      {"a.wav", "audio/wav"},
      {"a.flac", "audio/flac"},
      {"a.jxl", "image/jxl"},
      {"robots.txt", "text/plain; charset=utf-8"},
      {"LICENSE", "application/octet-stream"},
      {"a.b/c", "application/octet-stream"},
      {"archive.tar.zst", "application/octet-stream"},
      {".htaccess", "application/octet-stream"},
      {"img/.css", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(contentTypeFor(name), type) << name;
}

// An anonymous in-memory file, closed when the returned owner goes. Writing leaves the
// descriptor's offset at the end of the bytes, so code that reads it has to name its own
// positions; a plain read would find nothing.
UniqueFd fileHolding(const std::string& bytes) {
  UniqueFd fd(memfd_create("page", MFD_CLOEXEC));
  EXPECT_EQ(write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  return fd;
}

TEST(ReloadScriptPlace, IsBeforeTheLastBodyEndTagABrowserReads) {
  // Each number is a byte offset into the page. In "<p>a</p></body></html>" the opening tag takes
  // 3 bytes, the letter 1 and the closing tag 4, which puts the script at 8. Where the only
  // "</body>" is inside a comment, the answer is the page's length: 8 bytes of paragraph and 16 of
  // comment give 24. "<!-->" is a whole comment by itself, so the tag after it, at 14, counts.
  const std::pair<std::string, std::size_t> cases[] = {
      {"<p>a</p></body></html>", 8},
      {"<P>A</P></BODY >", 8},
      {"<p>x</p></body>\n<!-- old footer </body> -->\n", 8},
      {"<p>x</p><!-- </body> -->", 24},
      {"<p>x</p><!--> </body>", 14},
      {"<p>x</p><!-- never closed </body>", 33},
      {"</body><script>if (a </body> b) {}</script>", 0},
      {"</body><style>p::after{content:'</body>'}</STYLE >", 0},
      {"</body><textarea></body></textarea><title></body></title>", 0},
      {"<p title='</body>'>x</p></body>", 24},
      {"<p data-x=\"a>b\">x</body>", 17},
      {"<!DOCTYPE html><scriptx></body>", 24},
      {"<p>3 < 4</p></body>", 12},
      {"<html><head><title>t</title></head><frameset cols=\"50%,50%\"><frame "
       "src=\"a.html\"></frameset></html>",
       35},
      {"<p>no body tag", 14},
      {"", 0},
      // a template's content is not the page
      {"<p>x</p><template></body></template>", 36},
      {"<p>x</p><template><template></template></body></template></body>", 57},
      {"<p>x</p><TEMPLATE></BODY></TEMPLATE></body>", 36},
      // two real end tags: the browser reads the last
      {"<p>x</p></body><p>y</p></body>", 23},
      // a noscript's content is text where scripts run, so "<!--" opens no comment
      {"<body><noscript><!--</noscript><p>x</p></body>", 39},
      // whatever follows <plaintext> is text
      {"<p>x</p><plaintext></body>", 8},
      {"<p>x</p><PLAINTEXT>", 8},
  };
  // The string and the descriptor versions must agree here, because these pages are far below
  // `scannedPageLimit` and so are read whole in both.
  for (const auto& [page, place] : cases) {
    EXPECT_EQ(reloadScriptPlaceIn(page), place) << page;
    UniqueFd fd = fileHolding(page);
    EXPECT_EQ(reloadScriptPlace(fd.get(), page.size()), place) << page;
  }
}

// Pages whose "</body>" and frameset a scanner of its own could read
// otherwise than the browser does.
TEST(ReloadScriptPlace, ReadsTrickyPagesAsTheBrowserDoes) {
  // Offsets are counted by hand from the HTML parsing rules. Outside svg, "<![CDATA[ </body> ]]>"
  // is a comment that ends at the ">" of the "</body>" within it, byte 25, so " ]]>" is page text
  // and the real tag is at 29. In a script, "<!--<script>" makes the next "</script>" end only the
  // inner level, so the "</body>" after it is still script text and the one at 8 wins; with "<!--"
  // alone, "</script>" does close the script.
  const std::pair<std::string, std::size_t> cases[] = {
      // comments that end otherwise than at "-->"
      {"<p>x</p><!-- a --!></body>", 19},
      {"<p>x</p><!---></body>", 14},
      {"<p>x</p><!-- a -- b --></body>", 23},
      // a bogus comment ends at the first ">"
      {"<p>x</p><? </body>", 18},
      {"<p>x</p></ x></body>", 13},
      // a script's text escaped by "<!--", and escaped twice by "<script>"
      {"<p>x</p></body><script><!--<script></script></body>--></script>", 8},
      {"<p>x</p></body><script><!-- </body> --></script>", 8},
      {"<script><!--</script></body>", 21},
      // raw text of every kind, and <noscript>, read as text by a browser
      // that runs scripts
      {"</body><xmp></body></xmp><iframe></body></iframe><noembed></body></noembed>", 0},
      {"</body><noframes></body></noframes><noscript></body></noscript>", 0},
      {"</body><script>a</scripts></body></script >", 0},
      {"</body><title><b></body></b></title>", 0},
      // a value quoted in either way, or bare
      {"<p title=\"</body>\">x</p></body>", 24},
      {"<p title = '</body>'>x</p></body>", 26},
      {"<p title=a>b>x</p></body>", 18},
      // svg's CDATA; outside svg and math "<![CDATA[" is a bogus comment
      {"<svg><![CDATA[</body>]]></svg></body>", 30},
      {"<p>x</p><![CDATA[ </body> ]]></body>", 29},
      // a frameset takes the page only while nothing but white space and
      // head's elements came before it; else the browser leaves it out
      {"<!DOCTYPE html>\n<head><title>t</title></head>\n<frameset><frame></frameset>", 46},
      {"<p>x</p><frameset><frame></frameset></body>", 36},
      {"<body><frameset><frame></frameset></body>", 34},
      {"<template><frameset></template><p>x</p></body>", 39},
      {" \n<frameset><frame></frameset></body>", 2},
  };
  for (const auto& [page, place] : cases) {
    EXPECT_EQ(reloadScriptPlaceIn(page), place) << page;
    UniqueFd fd = fileHolding(page);
    EXPECT_EQ(reloadScriptPlace(fd.get(), page.size()), place) << page;
  }
}

// XHTML has nothing after its root element: without a "</body>" of its
// namespace, the script goes before the root's end tag.
TEST(ReloadScriptPlace, InXhtmlIsInsideTheRootElement) {
  // The declaration is 22 bytes, so the first case expects 42. In the prefixed page, 76 bytes
  // after the declaration is just before "</h:html>", not before "</h:body>". "<template/>" is a
  // finished, empty element in XML; read as HTML it would stay open and hide the "</body>" after
  // it. With "<html/>" there is no end tag to go before, so the place is the page's end, 22 + 7 =
  // 29.
  const std::string declaration = "<?xml version=\"1.0\"?>\n";
  const std::pair<std::string, std::size_t> cases[] = {
      {declaration + "<html><body><p>x</p></body></html>", declaration.size() + 20},
      {declaration + "<h:html xmlns:h=\"http://www.w3.org/1999/xhtml\"><h:body><h:p>x</h:p>"
                     "</h:body></h:html>\n<!-- end -->\n",
       declaration.size() + 76},
      {declaration + "<html><body><template/><p>x</p></body></html>", declaration.size() + 31},
      {declaration + "<html><body><![CDATA[ </body> ]]><p>x</p></html>", declaration.size() + 41},
      {"<?xml version=\"1.0\"?>\n<html/>", 29},  // no end tag to go before
      // XML's comments end only at "-->", its instructions at "?>", and no
      // element's text is raw
      {declaration + "<html><body><!-- --!> </body> --><p>x</p></html>", declaration.size() + 41},
      {declaration + "<html><body><?pi </body> ?><p>x</p></html>", declaration.size() + 35},
      {declaration + "<html><body><script>x</script></body></html>", declaration.size() + 30},
  };
  for (const auto& [page, place] : cases) {
    EXPECT_EQ(reloadScriptPlaceIn(page, true), place) << page;
    UniqueFd fd = fileHolding(page);
    EXPECT_EQ(reloadScriptPlace(fd.get(), page.size(), true), place) << page;
  }
  // An XML parser takes an element for an HTML script only when it is in the XHTML namespace, so
  // the tag has to name it itself: the page may bind that namespace to a prefix, or to nothing.
  EXPECT_NE(reloadScript(3, "", true).find(" xmlns=\"http://www.w3.org/1999/xhtml\""),
            std::string::npos);
  EXPECT_EQ(reloadScript(3, "", true).size(), reloadScript(4000, "", true).size());
}

TEST(ReloadScriptPlace, APageTooLargeToScanGetsItBeforeItsLastBodyEndTag) {
  // One byte over the limit is enough to leave the whole-page scan for the search from the end.
  // That search doesn't parse, so a "</body>" in a comment counts (5 bytes into it), while
  // "</body" without its ">" does not and gives the page's size.
  std::string far(scannedPageLimit + 1, 'x');
  const std::pair<std::string, std::size_t> cases[] = {
      {far + "<p>a</p></body></html>", far.size() + 8},
      {far + "<P>A</P></BODY>", far.size() + 8},
      {far + "<!-- </body> -->", far.size() + 5},
      {far + "<p>no body tag", far.size() + 14},
      {far + "</body", far.size() + 6},
      // far from the end, and across the seam of two pieces read
      {"</body>" + far, 0},
      {far + "</body>" + std::string(65536 - 3, 'x'), far.size()},
  };
  // In the last case the tag begins 7 + 65533 = 65540 bytes before the end, so the final 65536
  // bytes hold only its "dy>". A search that took such pieces one by one without overlap would
  // miss it.
  for (const auto& [page, place] : cases) {
    UniqueFd fd = fileHolding(page);
    EXPECT_EQ(reloadScriptPlace(fd.get(), page.size()), place) << page.substr(0, 40);
  }
}

// A ./webOutput with a page, styles, a folder, links that stay inside and
// links that lead out, and a secret beside it.
class Answer : public testing::Test {
 protected:
  // Builds the tree afresh for each test and leaves the place as after a finished build on port
  // 8080 of 127.0.0.1. The ASSERT checks stop the setup at once, since nothing after a failed step
  // would mean anything.
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char scratch[] = "/tmp/pavimero-serve-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    root_ = scratch;
    fs::create_directories(root_ / "webOutput/blog");
    put("secret.txt", "hidden bytes");
    put("webOutput/index.html", "<html><body><p>home</p></body></html>");
    put("webOutput/style.css", "0123456789");
    put("webOutput/blog/index.html", "<p>blog</p>");
    fs::create_symlink("style.css", root_ / "webOutput/inside.css");
    fs::create_symlink("../secret.txt", root_ / "webOutput/out.txt");
    fs::create_symlink(root_ / "secret.txt", root_ / "webOutput/absolute.txt");
    fs::create_directory_symlink("..", root_ / "webOutput/up");
    // Opening a FIFO for reading normally blocks until something opens it for writing. Nothing
    // here does, so a server that opened it as an ordinary file would hang the test instead of
    // giving 404.
    ASSERT_EQ(mkfifo((root_ / "webOutput/fifo").c_str(), 0644), 0);
    output_ = UniqueFd(open((root_ / "webOutput").c_str(), O_RDONLY | O_DIRECTORY));
    // The place only borrows the number; `output_` owns the descriptor and must stay open as long
    // as `answer` is called with it.
    place_.outputFd = output_.get();
    place_.port = 8080;
    place_.boundHost = "127.0.0.1";
    // Left at its default of false, each file request would get 503 and the building page instead
    // of the answer under test.
    place_.ready = true;
  }
  // Links are removed as links, not followed, so "up" and "absolute.txt" can't lead the removal
  // elsewhere.
  void TearDown() override { fs::remove_all(root_); }
  // Replaces the whole file if it exists. The temporary stream is closed at the end of the
  // statement, so the bytes are in the file before the next request opens it. Folders must exist
  // already.
  void put(const std::string& relative, const std::string& bytes) {
    std::ofstream(root_ / relative, std::ios::binary) << bytes;
  }
  // The whole body the reply would send.
  static std::string body(const Reply& reply) {
    // A reply has either a file or a text, told apart by whether its descriptor is valid.
    // `scriptAt` counts from the file's start while `bytes` begins at `fileOffset`, hence the
    // subtraction: in index.html the script goes at 23, before "</body>", and with offset 0 that
    // is also its place in `bytes`. The `head` flag is ignored, so for HEAD this gives the body
    // that GET would have sent.
    if (reply.file.get() < 0) return reply.text;
    std::string bytes(reply.fileLength, '\0');
    EXPECT_EQ(
        pread(reply.file.get(), bytes.data(), bytes.size(), static_cast<off_t>(reply.fileOffset)),
        static_cast<ssize_t>(bytes.size()));
    if (reply.withScript) bytes.insert(reply.scriptAt - reply.fileOffset, reply.script);
    return bytes;
  }

  fs::path root_;
  UniqueFd output_;
  ServePlace place_;
};

// The table below names only what each case changes; the rest keeps its
// default, which is what the designated initialisers are for.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

struct Asked {
  // These are owning strings, although `Request` holds only views, because several targets in the
  // table are put together on the spot and must live until they are asked. The defaults describe a
  // request that is served, so a case fails only for what it names.
  std::string method = "GET";
  std::string target;
  std::string host = "localhost:8080";
  std::string origin;
  std::string range;
  std::size_t fields = 3;
  std::size_t hosts = 1;
};

// Runs each request through `answer` and checks three things: the status, that the bytes of
// secret.txt appear in no body, and that the announced length is the body's length. The last
// matters on a connection that is kept, where a wrong length would shift the start of the next
// reply.
TEST_F(Answer, GivesEachHostileOrOddRequestItsStatusAndNothingFromOutside) {
  // Dots that climb out are refused with 400 whether plain or percent-encoded, while a link that
  // leads out is 404, as if absent. A target of "/" and 8192 letters is one byte over
  // `targetBytesLimit`. On the ten-byte file, "bytes=5-100" is cut to what exists, and "bytes=10-"
  // starts past the last byte and gives 416. A range that is malformed, reversed, multiple or too
  // large for a number is ignored, and the whole file is sent with 200.
  const std::pair<Asked, int> cases[] = {
      {{.target = "/index.html"}, 200},
      {{.target = "/"}, 200},
      {{.target = "/inside.css"}, 200},
      {{.target = "/blog/"}, 200},
      {{.target = "/blog"}, 301},
      {{.target = "/index.html", .hosts = 2}, 400},
      {{.target = "/blog?x=1"}, 301},
      // out of webOutput
      {{.target = "/../secret.txt"}, 400},
      {{.target = "/%2e%2e/secret.txt"}, 400},
      {{.target = "/blog/%2E%2E/%2e%2e/secret.txt"}, 400},
      {{.target = "/out.txt"}, 404},
      {{.target = "/absolute.txt"}, 404},
      {{.target = "/up/secret.txt"}, 404},
      {{.target = "/" + (root_ / "secret.txt").string()}, 404},
      {{.target = "/index.html%00.css"}, 400},
      {{.target = "/bad%zzescape"}, 400},
      {{.target = "/trailing%2"}, 400},
      {{.target = "http://localhost:8080/index.html"}, 400},
      {{.target = "/fifo"}, 404},
      {{.target = "/nothing.html"}, 404},
      // hosts, when bound to a loopback address
      {{.target = "/", .host = "localhost"}, 200},
      {{.target = "/", .host = "LOCALHOST:8080"}, 200},
      {{.target = "/", .host = "127.0.0.1:8080"}, 200},
      {{.target = "/", .host = "[::1]:8080"}, 200},
      {{.target = "/", .host = "attacker.example"}, 403},
      {{.target = "/", .host = "attacker.example:8080"}, 403},
      {{.target = "/", .host = "localhost:9999"}, 403},
      {{.target = "/", .host = "localhost.attacker.example"}, 403},
      {{.target = "/", .host = "[::1"}, 403},
      {{.target = "/", .host = ""}, 400},
      // the reload channel and its origin
      {{.target = "/__pavimero/events"}, 200},
      {{.target = "/__pavimero/events", .origin = "http://localhost:8080"}, 200},
      {{.target = "/__pavimero/events", .origin = "http://127.0.0.1:8080"}, 200},
      {{.target = "/__pavimero/events", .origin = "http://attacker.example"}, 403},
      {{.target = "/__pavimero/events", .origin = "http://attacker.example:8080"}, 403},
      {{.target = "/__pavimero/events", .origin = "http://localhost:9999"}, 403},
      {{.target = "/__pavimero/events", .origin = "https://localhost:8080"}, 403},
      {{.target = "/__pavimero/events", .origin = "null"}, 403},
      {{.target = "/__pavimero/worker.js"}, 200},
      {{.target = "/__pavimero/reload.js"}, 200},
      // methods, sizes
      {{.method = "HEAD", .target = "/index.html"}, 200},
      {{.method = "POST", .target = "/index.html"}, 405},
      {{.method = "DELETE", .target = "/index.html"}, 405},
      {{.target = "/" + std::string(8 * 1024, 'a')}, 414},
      {{.target = "/", .fields = 101}, 431},
      {{.target = "/", .fields = 100}, 200},
      // ranges, on a file of ten bytes
      {{.target = "/style.css", .range = "bytes=2-4"}, 206},
      {{.target = "/style.css", .range = "bytes=5-5"}, 206},
      {{.target = "/style.css", .range = "bytes=8-"}, 206},
      {{.target = "/style.css", .range = "bytes=-3"}, 206},
      {{.target = "/style.css", .range = "bytes=5-100"}, 206},
      {{.target = "/style.css", .range = "bytes=10-"}, 416},
      {{.target = "/style.css", .range = "bytes=-0"}, 416},
      {{.target = "/style.css", .range = "bytes=4-2"}, 200},
      {{.target = "/style.css", .range = "bytes=0-1,4-5"}, 200},
      {{.target = "/style.css", .range = "items=0-1"}, 200},
      {{.target = "/style.css", .range = "bytes=99999999999999999999-"}, 200},
      {{.target = "/index.html", .range = "bytes=0-3"}, 200},
  };
  for (const auto& [asked, status] : cases) {
    // Filled by position, so the order must follow the fields of `Request`. The views point into
    // `asked`, which outlives the call.
    Request request{asked.method, asked.target, asked.host, asked.origin,
                    asked.range,  asked.fields, asked.hosts};
    Reply reply = answer(request, place_);
    std::string what = asked.method + " " + asked.target.substr(0, 60) + " Host " + asked.host +
                       " Origin " + asked.origin + " Range " + asked.range;
    EXPECT_EQ(reply.status, status) << what;
    EXPECT_EQ(body(reply).find("hidden bytes"), std::string::npos) << what;
    EXPECT_EQ(reply.contentLength(), body(reply).size()) << what;
  }
}

// The value of the header `name` in `reply`; empty when it has none.
std::string headerOf(const Reply& reply, const std::string& name) {
  // The name is matched in the exact case the reply writes it. For "ETag" the value starts 4 + 2
  // bytes after the match, past the colon and the space, and runs to the line's CRLF, which
  // `Reply` promises after each header line.
  std::size_t at = reply.headers.find(name + ": ");
  if (at == std::string::npos) return "";
  at += name.size() + 2;
  return reply.headers.substr(at, reply.headers.find("\r\n", at) - at);
}

TEST_F(Answer, ServesRangesExactlyAndPagesWholeWithTheScriptBeforeTheirEnd) {
  // The strings behind the views live until the calling expression ends, and the `Reply` owns what
  // it holds, so returning it is fine. The last number is the count of header fields.
  auto get = [&](const std::string& target, const std::string& range = "") {
    return answer(Request{"GET", target, "localhost", "", range, 2}, place_);
  };
  Reply part = get("/style.css", "bytes=2-4");
  EXPECT_EQ(body(part), "234");
  // Both ends of a range are inclusive, so 2-4 is three bytes, followed by the full size. A
  // refused range has "*" in place of the ends, which still tells the client how long the file is.
  EXPECT_NE(part.headers.find("Content-Range: bytes 2-4/10\r\n"), std::string::npos);
  EXPECT_EQ(body(get("/style.css", "bytes=-3")), "789");
  EXPECT_EQ(body(get("/style.css", "bytes=5-5")), "5");
  EXPECT_NE(get("/style.css", "bytes=10-").headers.find("Content-Range: bytes */10\r\n"),
            std::string::npos);

  // Under If-Range, only a range of the copy it names (strongly) is sent.
  std::string tag = headerOf(get("/style.css"), "ETag");
  // A validator that doesn't match is no error: the range is dropped and the whole file is sent
  // with 200. The weak form "W/" fails even with the same tag, since pieces may be joined only
  // when the copies are equal byte for byte.
  const std::pair<std::string, int> validators[] = {
      {tag, 206},
      {"\"stale\"", 200},
      {"W/" + tag, 200},
      {"Tue, 01 Dec 2026 10:00:00 GMT", 200},
  };
  for (const auto& [validator, status] : validators) {
    Request request{"GET", "/style.css", "localhost", "", "bytes=2-4", 2};
    request.ifRange = validator;
    Reply reply = answer(request, place_);
    EXPECT_EQ(reply.status, status) << validator;
    EXPECT_EQ(body(reply), status == 206 ? "234" : "0123456789") << validator;
  }

  // Four bytes are asked for, but the page comes whole. The script is added while sending, so
  // offsets into the file are not offsets into what the browser receives. Accept-Ranges must be
  // absent for the same reason.
  Reply page = get("/index.html", "bytes=0-3");
  EXPECT_EQ(body(page),
            "<html><body><p>home</p>" + std::string(reloadScript(0)) + "</body></html>");
  EXPECT_EQ(page.headers.find("Accept-Ranges"), std::string::npos);
  EXPECT_EQ(body(get("/blog/")), "<p>blog</p>" + std::string(reloadScript(0)));

  // The slash goes before the query, not after it. Without the redirect, relative links in the
  // folder's index page would resolve against "/" instead of "/blog/".
  Reply moved = get("/blog?x=1");
  EXPECT_NE(moved.headers.find("Location: /blog/?x=1\r\n"), std::string::npos) << moved.headers;
  std::string head = replyHead(get("/style.css"));
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(head.find("Content-Length: 10\r\n"), std::string::npos);
  // The first CRLF ends the last header line and the second is the blank line; without it the
  // client would go on reading the body as headers.
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
  // HEAD on the reload channel must not be marked as a stream, or the connection would be held
  // open for events that a HEAD reply may not carry.
  Reply headOfStream =
      answer(Request{"HEAD", "/__pavimero/events", "localhost", "", "", 2}, place_);
  EXPECT_FALSE(headOfStream.events);
  EXPECT_TRUE(headOfStream.close);
  // HTTP requires a 405 to say which methods are allowed. Closing the connection means that a body
  // the client sends with its PUT can't be read as the next request.
  Reply refused = answer(Request{"PUT", "/", "localhost", "", "", 2}, place_);
  EXPECT_NE(refused.headers.find("Allow: GET, HEAD\r\n"), std::string::npos);
  EXPECT_TRUE(refused.close);
}

TEST_F(Answer, APagesScriptNamesTheBuildItWasServedAfterInAFixedLength) {
  place_.build = 7;
  Reply page = answer(Request{"GET", "/", "localhost", "", "", 2}, place_);
  EXPECT_EQ(page.script, reloadScript(7));
  // The build number is padded to twelve digits, which is what keeps the tag's length the same for
  // builds 0 and 123456789. The ampersand is written "&amp;" because the address stands in an
  // attribute.
  EXPECT_NE(page.script.find("?page=000000000007&amp;run="), std::string::npos);
  EXPECT_EQ(reloadScript(0).size(), reloadScript(123456789).size());
  EXPECT_EQ(page.contentLength(), body(page).size());
}

TEST_F(Answer, AMissingPageIsTheSites404PageOrAPlainOneBothWithTheScript) {
  // The same request is asked three times while the folder changes around it: first with no
  // 404.html, then with one, then with no folder at all. The status stays 404 throughout, also
  // when the site's own page is what is sent.
  Request missing{"GET", "/later.html", "localhost", "", "", 2};
  Reply plain = answer(missing, place_);
  EXPECT_EQ(plain.status, 404);
  EXPECT_NE(body(plain).find(reloadScript(0)), std::string::npos);
  put("webOutput/404.html", "<h1>Lost</h1></body>");
  Reply site = answer(missing, place_);
  EXPECT_EQ(site.status, 404);
  EXPECT_EQ(body(site), "<h1>Lost</h1>" + std::string(reloadScript(0)) + "</body>");
  place_.outputFd = -1;  // after a build that made no ./webOutput
  EXPECT_EQ(answer(missing, place_).status, 404);
}

TEST_F(Answer, EveryFileIsAskedForAgainAndA304AnswersACurrentCopy) {
  // The tags are set by name because `ifNoneMatch` comes after the positional fields. An empty
  // string stands for a request without the header.
  auto get = [&](const std::string& target, const std::string& tags = "") {
    Request request{"GET", target, "localhost", "", "", 2};
    request.ifNoneMatch = tags;
    return answer(request, place_);
  };
  Reply styles = get("/style.css");
  std::string tag = headerOf(styles, "ETag");
  EXPECT_EQ(headerOf(styles, "Cache-Control"), "no-cache");
  // `headerOf` gives an empty string for a missing header, and two quotes alone would be an empty
  // tag. Either would make the comparisons below mean nothing, so the test stops here.
  ASSERT_GT(tag.size(), 2u);
  // If-None-Match compares weakly, unlike If-Range, so the "W/" form matches too. A list matches
  // if one of its tags does, and "*" matches whatever copy there is.
  for (const std::string& tags : {tag, "W/" + tag, "\"other\", " + tag, std::string("*")}) {
    Reply same = get("/style.css", tags);
    EXPECT_EQ(same.status, 304) << tags;
    EXPECT_EQ(headerOf(same, "ETag"), tag);
    EXPECT_EQ(replyHead(same).find("Content-Length"), std::string::npos);
  }
  EXPECT_EQ(get("/style.css", "\"other\"").status, 200);
  // Ten bytes become nineteen, so the change shows in the file's size even if both writes fall
  // within one tick of its timestamp.
  put("webOutput/style.css", "0123456789 and more");
  EXPECT_EQ(get("/style.css", tag).status, 200) << "a file the build wrote again";

  // The page file isn't touched between these requests; only the build number changes. If the tag
  // came from the file alone, a browser would get 304 and keep a page whose script names an old
  // build.
  std::string page = headerOf(get("/index.html"), "ETag");
  EXPECT_EQ(get("/index.html", page).status, 304);
  place_.build = 1;  // the page's script names the build
  EXPECT_EQ(get("/index.html", page).status, 200);
}

TEST_F(Answer, AFileWithoutExtensionIsPlainTextWhenItsBytesAreUtf8Text) {
  // The long case is 65535 letters and a two-byte character, 65537 bytes, so a cut at 64 KiB =
  // 65536 falls inside that character and must not count as bad UTF-8. The "\x7f" literal is split
  // because the "E" after it would be read as another hex digit. The two binary strings give their
  // lengths; without one, the last would end at its NUL byte.
  const std::pair<std::string, std::string> cases[] = {
      {"MIT License\n\tcopyright\r\n", "text/plain; charset=utf-8"},
      {"caf\xc3\xa9 \xe2\x9c\x93\n", "text/plain; charset=utf-8"},
      {"", "text/plain; charset=utf-8"},
      {std::string(65535, 'a') + "\xc3\xa9", "text/plain; charset=utf-8"},  // cut at 64 KiB
      {"caf\xe9\n", "application/octet-stream"},
      {std::string("\x7f"
                   "ELF\x02\x01",
                   6),
       "application/octet-stream"},
      {std::string("text\0more", 9), "application/octet-stream"},
  };
  for (const auto& [bytes, type] : cases) {
    put("webOutput/LICENSE", bytes);
    Reply reply = answer(Request{"GET", "/LICENSE", "localhost", "", "", 2}, place_);
    EXPECT_NE(reply.headers.find("Content-Type: " + type + "\r\n"), std::string::npos)
        << bytes.substr(0, 20);
  }
}

// A page's type names the charset the page declares, as a browser finds it
// in its first 1024 bytes; utf-8 when it declares none.
TEST_F(Answer, APagesTypeNamesTheCharsetItDeclares) {
  const std::string far(1100, ' ');
  // Names come out in lower case. The value with a line break must not be copied, as it would put
  // a header of its own into the reply. A page whose meta tag can be read as ASCII isn't really in
  // UTF-16, so browsers read such a declaration as utf-8, and the type says the same.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"page.html", "<p>none", "text/html; charset=utf-8"},
      {"page.html", "<meta charset=\"ISO-8859-1\"><p>caf\xe9", "text/html; charset=iso-8859-1"},
      {"page.html", "<!DOCTYPE html><html lang=en><head><META CHARSET=windows-1252>",
       "text/html; charset=windows-1252"},
      {"page.html", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">",
       "text/html; charset=koi8-r"},
      {"page.html", "<meta content='text/html;charset = \"shift_jis\"' http-equiv=content-type>",
       "text/html; charset=shift_jis"},
      // content without http-equiv, a comment, an attribute's text: no charset
      {"page.html", "<meta content=\"text/html; charset=koi8-r\">", "text/html; charset=utf-8"},
      {"page.html", "<!-- <meta charset=koi8-r> --><p>", "text/html; charset=utf-8"},
      {"page.html", "<p title=\"<meta charset=koi8-r>\">", "text/html; charset=utf-8"},
      {"page.html", far + "<meta charset=koi8-r>", "text/html; charset=utf-8"},
      {"page.html", "<meta charset=\"utf-16le\">", "text/html; charset=utf-8"},
      {"page.html", "<meta charset=\"x\r\nSet-Cookie: a=b\">", "text/html; charset=utf-8"},
      {"404.html", "<meta charset=iso-8859-1><h1>Perdu", "text/html; charset=iso-8859-1"},
      {"page.xhtml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><html/>",
       "application/xhtml+xml; charset=iso-8859-1"},
      {"page.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"/>",
       "application/xhtml+xml; charset=utf-8"},
  };
  for (const auto& [name, bytes, type] : cases) {
    put("webOutput/" + name, bytes);
    // The site's 404 page is reached through a name that doesn't exist, so the case covers the
    // type of the error reply and not that of 404.html asked for by name.
    std::string target = name == "404.html" ? "/missing.html" : "/" + name;
    EXPECT_EQ(
        headerOf(answer(Request{"GET", target, "localhost", "", "", 2}, place_), "Content-Type"),
        type)
        << bytes;
  }
}

TEST_F(Answer, BeforeTheFirstBuildEndsEveryPageSaysItIsBuildingAndTheChannelIsOpen) {
  // A page left by an earlier run is there to be served, which shows that the 503 comes from
  // `ready` and not from a missing file.
  put("webOutput/index.html", "<p>old</p>");
  place_.ready = false;
  for (const char* target : {"/", "/index.html", "/later.html", "/style.css"}) {
    Reply reply = answer({"GET", target, "localhost", "", "", 2}, place_);
    EXPECT_EQ(reply.status, 503) << target;
    EXPECT_NE(body(reply).find("building the site"), std::string::npos) << target;
    EXPECT_NE(body(reply).find(reloadScript(0)), std::string::npos) << target;
  }
  // The channel has to open even now, since a waiting page learns through it that the build has
  // ended. The bad target after it shows that malformed requests are refused before the building
  // page is considered.
  EXPECT_TRUE(answer({"GET", "/__pavimero/events", "localhost", "", "", 2}, place_).events);
  EXPECT_EQ(answer({"GET", "/../x", "localhost", "", "", 2}, place_).status, 400);
}

TEST_F(Answer, AcceptsAnyHostWhenBoundBeyondLoopbackButStillChecksTheOrigin) {
  place_.loopback = false;
  EXPECT_EQ(answer(Request{"GET", "/", "192.168.1.9:8080", "", "", 2}, place_).status, 200);
  EXPECT_EQ(answer(Request{"GET", "/__pavimero/events", "192.168.1.9:8080",
                           "http://192.168.1.9:8080", "", 2},
                   place_)
                .status,
            200);
  EXPECT_EQ(answer(Request{"GET", "/__pavimero/events", "192.168.1.9:8080",
                           "http://attacker.example", "", 2},
                   place_)
                .status,
            403);
}

TEST(UnreadableRequest, TellsATooLongTargetFromTooLargeHeaders) {
  // Over the 16384-byte limit with no line end, so the request line itself is what is too long. In
  // the next case the line ends early and the excess is in a field, hence 431. With `lineRead`
  // true, what arrived can't be the request line, and even one endless line is 431.
  std::string longLine = "GET /" + std::string(20000, 'a');
  EXPECT_EQ(unreadableRequest(longLine, true, false).status, 414);
  EXPECT_EQ(
      unreadableRequest("GET / HTTP/1.1\r\nX: " + std::string(20000, 'a'), true, false).status,
      431);
  // What comes after a request line read whole is its header fields, however long a line.
  EXPECT_EQ(unreadableRequest("X-Big: " + std::string(20000, 'a'), true, true).status, 431);
  EXPECT_EQ(unreadableRequest("X-1: " + std::string(9000, 'a') + "\r\nX-2: ", true, true).status,
            431);
  EXPECT_EQ(unreadableRequest("NOT HTTP\r\n\r\n", false, false).status, 400);
}

TEST(Loggable, WritesEveryByteOutsidePrintableAsciiAsAnEscape) {
  EXPECT_EQ(loggable("/a b/c.html?x=1"), "/a b/c.html?x=1");
  // Without the escapes, the control sequence would clear the terminal and the line break would
  // let a target write a log line of its own. Text outside ASCII is escaped byte by byte as well,
  // which `passedOn` doesn't do.
  EXPECT_EQ(loggable("/\x1b[2J\r\n200 GET /forged"), "/\\x1b[2J\\x0d\\x0a200 GET /forged");
  EXPECT_EQ(loggable("\x7f\xc2\x9b"), "\\x7f\\xc2\\x9b");
}

TEST(PassedOn, EscapesControlBytesButKeepsLinesColoursAndUtf8) {
  EXPECT_EQ(passedOn("\x1b[32;1mok\x1b[0m caf\xc3\xa9\tdone\n"),
            "\x1b[32;1mok\x1b[0m caf\xc3\xa9\tdone\n");
  // Only colour sequences pass. One that sets the window title loses its ESC, as do the
  // screen-clearing one below, which ends in "J" and not "m", and one cut off at the end of the
  // input.
  EXPECT_EQ(passedOn("name\x1b]0;title\x07\r\x7f\n"), "name\\x1b]0;title\\x07\\x0d\\x7f\n");
  EXPECT_EQ(passedOn("\x1b[2J\x1b["), "\\x1b[2J\\x1b[");
}

TEST(FirstWarnings, PassesOnTheFirstWarningsOfABuildAndCountsTheRest) {
  WarningsShown shown;
  std::string passed;
  // Each warning arrives in two calls, the second being just "x" and the line feed. That piece
  // doesn't begin with "warning: ", so `shown` must carry over whether its line is being kept or
  // left out, and must not count it twice. The panic after warning 21, which is dropped, checks
  // that leaving out stops at the line's end.
  for (int i = 1; i <= 23; ++i) {
    std::string line = "warning: " + std::to_string(i) + " x\n";
    // a line that comes in pieces (one too long to wait for its end) is one line
    std::size_t cut = line.size() - 2;
    passed += firstWarnings(line.substr(0, cut), shown);
    passed += firstWarnings(line.substr(cut), shown);
    if (i == 21) passed += firstWarnings("panic: stop\n  while building\n", shown);
  }
  // Twenty warnings and the two lines of the panic; the other 23 - 20 = 3 are what the closing
  // line reports.
  EXPECT_EQ(std::count(passed.begin(), passed.end(), '\n'), 22) << passed;
  EXPECT_NE(passed.find("warning: 20 x\n"), std::string::npos);
  EXPECT_EQ(passed.find("warning: 21 x"), std::string::npos);
  EXPECT_NE(passed.find("panic: stop\n  while building\n"), std::string::npos);
  EXPECT_EQ(moreWarningsLine(shown), "... and 3 more warnings (pavimero build shows them all)\n");
  // The field counts all warnings, not those left out: 2332 - 20 = 2312, written with a comma. One
  // left out takes the singular, and exactly twenty give no line.
  shown.warnings = 2332;
  EXPECT_EQ(moreWarningsLine(shown),
            "... and 2,312 more warnings (pavimero build shows them all)\n");
  shown.warnings = 21;
  EXPECT_EQ(moreWarningsLine(shown), "... and 1 more warning (pavimero build shows them all)\n");
  EXPECT_EQ(moreWarningsLine(WarningsShown{.warnings = 20}), "");
}

TEST(BuiltEventData, NamesEachChangedFileAsTheAddressOfItsPathOrTellsAll) {
  EXPECT_EQ(builtEventData(3, "ab12", {}, false), "3 ab12");
  // Encoding works on bytes, so "é" becomes %C3%A9, and a percent sign is encoded too, or decoding
  // would change the name. A line feed in a file name has to become %0A, since a bare one would
  // look like the start of another file.
  EXPECT_EQ(
      builtEventData(3, "ab12", {"index.html", "blog/a b.html", "caf\xc3\xa9/x%y\n.css"}, false),
      "3 ab12\n/index.html\n/blog/a%20b.html\n/caf%C3%A9/x%25y%0A.css");
  EXPECT_EQ(builtEventData(1, "ab12", {"index.html"}, true), "1 ab12 all");
  // The event has no trailing line feed, so 1000 files after the first line give exactly 1000 of
  // them. The limit itself is still listed; the 1001st file turns the event into "all". Repeated
  // names are neither merged nor dropped.
  std::vector<std::string> many(listedChangesLimit, "a.html");
  std::string listed = builtEventData(4, "r", many, false);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), static_cast<long>(listedChangesLimit));
  many.push_back("b.html");
  EXPECT_EQ(builtEventData(4, "r", many, false), "4 r all");
}

TEST(SseEvent, FramesEveryLineOnItsOwnWhateverEndsIt) {
  // A blank line ends an event, so an empty line of data must be sent as "data: " and nothing
  // more. CRLF counts as one line end but two CRs as two, which leaves an empty line between "a"
  // and "b". A final line feed adds no empty line, while empty data still gets one.
  const std::pair<std::string, std::string> cases[] = {
      {"", "event: failed\ndata: \n\n"},
      {"one", "event: failed\ndata: one\n\n"},
      {"a\nb", "event: failed\ndata: a\ndata: b\n\n"},
      {"a\r\rb", "event: failed\ndata: a\ndata: \ndata: b\n\n"},
      {"a\r\nevent: reload\r\n\r\ndata: x",
       "event: failed\ndata: a\ndata: event: reload\ndata: \n"
       "data: data: x\n\n"},
      {"ends\n", "event: failed\ndata: ends\n\n"},
  };
  for (const auto& [data, event] : cases) EXPECT_EQ(sseEvent("failed", data), event) << data;
}

TEST(OverlayText, PutsTheStopFirstThenTheWarningsAndCutsItsLength) {
  EXPECT_EQ(overlayText("warning: one\nwarning: two\npanic: ./a.json:1:2: bad\n  while x\n"),
            "panic: ./a.json:1:2: bad\n  while x\nwarning: one\nwarning: two\n");
  EXPECT_EQ(overlayText("no stop here\n"), "no stop here\n");

  std::string many;
  for (int i = 0; i < 500; ++i) many += "warning: " + std::to_string(i) + "\n";
  std::string cut = overlayText("panic: stop\n" + many);
  // Of 501 lines, 200 are kept: the stop and warnings 0 to 198. The note about the other 501 - 200
  // = 301 is a line of its own, which makes 201 line feeds.
  EXPECT_EQ(std::count(cut.begin(), cut.end(), '\n'), 201);
  EXPECT_EQ(cut.rfind("panic: stop\nwarning: 0\n", 0), 0u);
  EXPECT_NE(cut.find("\n(301 more lines left out)\n"), std::string::npos);

  // Only 152 lines, below the line limit, but over 225,000 bytes, so here the size limit does the
  // cutting. It is measured on the framed event, where each line also carries its "data: ".
  std::string wide;
  for (int i = 0; i < 150; ++i) wide += std::string(1500, 'w') + "\n";
  std::string narrow = overlayText("panic: stop\n" + wide + std::string(5000, 'x') + "\n");
  EXPECT_LE(sseEvent("failed", narrow).size(), 64u * 1024);
  EXPECT_NE(narrow.find("more lines left out)"), std::string::npos);
  // A stop that is one very long line is shortened within the line and marked, rather than dropped
  // whole.
  EXPECT_NE(overlayText("panic: " + std::string(5000, 'y')).find(" (cut)"), std::string::npos);
}

}  // namespace

}  // namespace pavimero
