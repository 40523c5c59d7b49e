#include "messages.h"

#include <gtest/gtest.h>

namespace pavimero {

namespace {

TEST(MessageOf, TakesThePlaceFromTheStartOfTheText) {
  struct Case {
    std::string text;
    std::string file;
    long line;  // -1: none
    long column;
    std::string message;
  };
  const Case cases[] = {
      {"./webInput/card.html:3:12: link \"a.htm\" leads to no file; did you mean \"a.html\"?",
       "./webInput/card.html", 3, 12, "link \"a.htm\" leads to no file; did you mean \"a.html\"?"},
      {"./webInput/a b:c.json:14:1: x: y", "./webInput/a b:c.json", 14, 1, "x: y"},
      {"./webInput/posts/x.md: not UTF-8 at byte 4", "./webInput/posts/x.md", -1, -1,
       "not UTF-8 at byte 4"},
      {"./webInput/notes/*.md matches no Markdown file", "", -1, -1,
       "./webInput/notes/*.md matches no Markdown file"},
      // What the system said of a file names it, and stays whole.
      {"open ./webInput/cards.json: No such file or directory", "./webInput/cards.json", -1, -1,
       "open ./webInput/cards.json: No such file or directory"},
      {"list folder /srv/my site/img: Permission denied", "/srv/my site/img", -1, -1,
       "list folder /srv/my site/img: Permission denied"},
      {"cannot open ./webInput", "", -1, -1, "cannot open ./webInput"},
      {"either/or: x", "", -1, -1, "either/or: x"},
      {"Open ./a: x", "", -1, -1, "Open ./a: x"},
      {"version 2:3 is old", "", -1, -1, "version 2:3 is old"},
  };
  for (const Case& c : cases) {
    Message m = messageOf("warning", c.text);
    EXPECT_EQ(m.file, c.file) << c.text;
    EXPECT_EQ(m.line.value_or(-1), c.line) << c.text;
    EXPECT_EQ(m.column.value_or(-1), c.column) << c.text;
    EXPECT_EQ(m.text, c.message) << c.text;
  }
}

TEST(FormattedMessage, WritesOneJsonObjectOrOneAnnotationALine) {
  Message stop = messageOf("error", "./webInput/a.json:2:5: 100% wrong",
                           {"  {\"a\": ,}", "      ^", "hint: remove the comma"},
                           {"reading ./webInput/a.json"});
  EXPECT_EQ(formattedMessage(stop, MessageFormat::json),
            "{\"level\":\"error\",\"file\":\"./webInput/a.json\",\"line\":2,\"column\":5,"
            "\"message\":\"100% wrong\",\"hints\":[\"remove the comma\"],"
            "\"steps\":[\"reading ./webInput/a.json\"]}\n");
  EXPECT_EQ(formattedMessage(stop, MessageFormat::github),
            "::error file=webInput/a.json,line=2,col=5::100%25 wrong%0Ahint: remove the "
            "comma%0A  reading ./webInput/a.json\n");
  Message nowhere = messageOf("warning", "odd\r\nbytes");
  EXPECT_EQ(formattedMessage(nowhere, MessageFormat::json),
            "{\"level\":\"warning\",\"file\":null,\"line\":null,\"column\":null,"
            "\"message\":\"odd\\r\\nbytes\",\"hints\":[],\"steps\":[]}\n");
  EXPECT_EQ(formattedMessage(nowhere, MessageFormat::github), "::warning::odd%0D%0Abytes\n");
  Message named = messageOf("warning", "./webInput/a,b:c.json:1:1: x");
  EXPECT_EQ(formattedMessage(named, MessageFormat::github),
            "::warning file=webInput/a%2Cb%3Ac.json,line=1,col=1::x\n");
}

}  // namespace

}  // namespace pavimero
