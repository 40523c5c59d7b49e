/*
 * Checks the two steps from a diagnostic to a line for tools: messageOf, which takes over place,
 * text, hints and steps, and formattedMessage, which writes them as JSON or as an annotation. The
 * first test runs a table of errors made in different ways, with and without a place, and then the
 * kinds that systemFailure gives. The second compares whole output lines, so key order, null
 * values and escapes all count.
 */
#include "messages.h"

#include <gtest/gtest.h>

#include "errors.h"

namespace pavimero {

namespace {

TEST(MessageOf, TakesThePlaceAsTheDiagnosticHoldsIt) {
  struct Case {
    Error e;
    std::string file;
    long line;  // -1: none
    long column;
    std::string message;
  };
  const Case cases[] = {
      {errorAt(Kind::brokenLink, "./webInput/card.html", "ab\ncd <a href=x>", 6,
               "link \"a.htm\" leads to no file; did you mean \"a.html\"?"),
       "./webInput/card.html", 2, 4, "link \"a.htm\" leads to no file; did you mean \"a.html\"?"},
      {errorAt(Kind::malformed, "./webInput/a b:c.json", "x", 0, "x: y"), "./webInput/a b:c.json",
       1, 1, "x: y"},
      {errorIn(Kind::malformed, "./webInput/posts/x.md", "not UTF-8 at byte 4"),
       "./webInput/posts/x.md", -1, -1, "not UTF-8 at byte 4"},
      {Error("./webInput/notes/*.md matches no Markdown file"), "", -1, -1,
       "./webInput/notes/*.md matches no Markdown file"},
      // What the system said of a file names it, and stays whole.
      {systemFailure("open", "./webInput/cards.json", ENOENT), "./webInput/cards.json", -1, -1,
       "open ./webInput/cards.json: No such file or directory"},
      {systemFailure("list folder", "/srv/my site/img", EACCES), "/srv/my site/img", -1, -1,
       "list folder /srv/my site/img: Permission denied"},
      // Nothing is read from the text: a text that looks placed has none.
      {Error("./webInput/a.json:2:5: x"), "", -1, -1, "./webInput/a.json:2:5: x"},
      {Error("version 2:3 is old"), "", -1, -1, "version 2:3 is old"},
  };
  for (const Case& c : cases) {
    Message m = messageOf("warning", c.e);
    EXPECT_EQ(m.file, c.file) << c.e.text;
    EXPECT_EQ(m.line.value_or(-1), c.line) << c.e.text;
    EXPECT_EQ(m.column.value_or(-1), c.column) << c.e.text;
    EXPECT_EQ(m.text, c.message) << c.e.text;
  }
  // The kind depends on the operation as well as on errno: EACCES on open is notReadable, while
  // the failures of write and mkdir are notWritable.
  EXPECT_EQ(systemFailure("open", "a", ENOENT).kind, Kind::notFound);
  EXPECT_EQ(systemFailure("open", "a", ENOTDIR).kind, Kind::notFound);
  EXPECT_EQ(systemFailure("open", "a", EACCES).kind, Kind::notReadable);
  EXPECT_EQ(systemFailure("write", "a", ENOSPC).kind, Kind::notWritable);
  EXPECT_EQ(systemFailure("mkdir", "a", EEXIST).kind, Kind::notWritable);
  EXPECT_EQ(systemFailure("open", "a", EACCES).errnum, EACCES);
}

TEST(FormattedMessage, WritesOneJsonObjectOrOneAnnotationALine) {
  // Offset 9 is the space before the comma. The second line starts at offset 2, so the column is 9
  // - 2 + 1 = 8.
  Error e = errorAt(Kind::malformed, "./webInput/a.json", "{\n  {\"a\": ,}", 9, "100% wrong")
                .hint("remove the comma");
  // Set by hand, since no BuildStep is live in this test.
  e.steps = {"reading ./webInput/a.json"};
  Message stop = messageOf("error", e);
  EXPECT_EQ(formattedMessage(stop, MessageFormat::json),
            "{\"level\":\"error\",\"file\":\"./webInput/a.json\",\"line\":2,\"column\":8,"
            "\"message\":\"100% wrong\",\"hints\":[\"remove the comma\"],"
            "\"steps\":[\"reading ./webInput/a.json\"]}\n");
  EXPECT_EQ(formattedMessage(stop, MessageFormat::github),
            "::error file=webInput/a.json,line=2,col=8::100%25 wrong%0Ahint: remove the "
            "comma%0A  reading ./webInput/a.json\n");
  // Without a file, JSON still writes the three place keys, as null, while the annotation has no
  // property list at all.
  Message nowhere{"warning", "", std::nullopt, std::nullopt, "odd\r\nbytes", {}, {}};
  EXPECT_EQ(formattedMessage(nowhere, MessageFormat::json),
            "{\"level\":\"warning\",\"file\":null,\"line\":null,\"column\":null,"
            "\"message\":\"odd\\r\\nbytes\",\"hints\":[],\"steps\":[]}\n");
  EXPECT_EQ(formattedMessage(nowhere, MessageFormat::github), "::warning::odd%0D%0Abytes\n");
  // Comma and colon part the properties of an annotation, so inside the file name they must appear
  // as %2C and %3A.
  Message named = messageOf("warning", errorAt(Kind::other, "./webInput/a,b:c.json", "x", 0, "x"));
  EXPECT_EQ(formattedMessage(named, MessageFormat::github),
            "::warning file=webInput/a%2Cb%3Ac.json,line=1,col=1::x\n");
  // The control bytes of a message from outside are written as \xNN.
  EXPECT_EQ(messageOf("warning", Error("a\x1b[2Jb")).text, "a\\x1B[2Jb");
}

}  // namespace

}  // namespace pavimero
