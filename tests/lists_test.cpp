// Lists and the pages made of them, built by the pavimero binary: the stops
// of records and tags that group, paginate and list items, one small site
// each, where a fixture folder per case would repeat the same site.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "siteRunner.h"

namespace pavimero {

namespace {

// Each case pairs the tail of a RepeatPages record with a page template and expects the build to
// stop at an exact line and column. In the first seven the page is a plain "x", so the record or a
// post's tags are at fault; in the last three the record is sound and the tag in p.html is blamed.
TEST(ListsAndPages, RecordsAndTagsThatCannotListStopAtTheirPlace) {
  struct Case {
    std::string record;  // the record's members after htmlPage and data
    std::string page;    // its template
    // Matched as a regular expression, so literal dots, braces, parentheses and plus signs need a
    // backslash.
    std::string stop;    // the first line of standard error, a regular expression
  };
  const Case cases[] = {
      {R"("output": "blog/", "firstOutput": "blog/")", "x",
       R"(panic: \./webInput/pavimeroConfig\.json:1:111: RepeatPages record 0 firstOutput names )"
       R"(the first of the pages of a pageSize, and the record has no pageSize)"},
      {R"("output": "blog/{{pageNumber}}/", "firstOutput": "../blog/", "pageSize": 2)", "x",
       R"(panic: \./webInput/pavimeroConfig\.json:1:126: RepeatPages record 0 firstOutput )"
       R"("\.\./blog/" leaves \./webOutput)"},
      {R"("output": "blog/", "pageSize": 2)", "x",
       R"(panic: \./webInput/pavimeroConfig\.json:1:87: RepeatPages record 0 output "blog/" )"
       R"(names every page of its pageSize alike: write \{\{pageNumber\}\} in it)"},
      {R"("groupBy": "tags")", "x",
       R"(panic: \./webInput/pavimeroConfig\.json:1:88: RepeatPages record 0 writes a page per )"
       R"(value and needs an output pattern to name them \("tags/\{\{slug\}\}/"\))"},
      {R"("pageSize": 2)", "x",
       R"(panic: \./webInput/pavimeroConfig\.json:1:32: RepeatPages record 0 writes a page per )"
       R"(list of entries and needs an output pattern to name them \("blog/page/\{\{pageNumber\}\}/"\))"},
      {R"("output": "tags/", "groupBy": "tags")", "x",
       R"(panic: \./webInput/pavimeroConfig\.json:1:87: RepeatPages record 0 output "tags/" )"
       R"(names the page of every value of its groupBy alike: write \{\{slug\}\} in it)"},
      // A value whose slug is empty names no page: it is blamed where it is first.
      {R"("output": "tags/{{slug}}.html", "groupBy": "tags")", "x",
       R"(panic: \./webInput/posts/b\.md:2:7: the page of tags "\+\+" has an empty "slug"; its )"
       R"(page has no name)"},
      {R"("output": "{{slug}}.html")",
       R"(<pavimero-template html="t.html" each="tags" data="d.json" />)",
       R"(panic: \./webInput/p\.html:1:34: each lists the items of a key of the entry where the )"
       R"(tag stands, and data the entries of a data file: give the tag one of them)"},
      {R"("output": "{{slug}}.html")", R"(<pavimero-template html="t.html" groupBy="tags" />)",
       R"(panic: \./webInput/p\.html:1:34: groupBy gathers the entries of a data file by a key, )"
       R"(and this tag has no data)"},
      {R"("output": "{{slug}}.html")",
       R"(<pavimero-template html="t.html" each="tags" limit="1" />)",
       R"(panic: \./webInput/p\.html:1:46: limit orders or picks the entries of a data file, and )"
       R"(this tag has no data)"},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so that no file carries over from the one before.
    ScratchSite s;
    // The columns in the expected stops count from this text: its fixed part takes 76 characters,
    // so c.record starts at column 77 and the value after "output": at 87. Any change to its
    // length shifts them. The 1:32 of the lone pageSize case is the record's opening brace.
    s.put("webInput/pavimeroConfig.json",
          R"({"edition": 2, "RepeatPages": [{"htmlPage": "p.html", "data": "posts/*.md", )" +
              c.record + "}]}");
    s.put("webInput/p.html", c.page);
    s.put("webInput/t.html", "{{item}}");
    s.put("webInput/posts/a.md", "---\ntags: [one]\n---\n");
    // "one" is in both posts but "++" only here, so the empty slug must be blamed on b.md; 2:7 is
    // the bracket that opens the list, not the item.
    s.put("webInput/posts/b.md", "---\ntags: [one, ++]\n---\n");
    SiteRun run = runPavimero(s);
    SCOPED_TRACE(c.record + " " + c.page);
    EXPECT_EQ(run.status, 2);
    // With no newline in the text, find gives npos and substr keeps all of it.
    std::string first = run.err.substr(0, run.err.find('\n'));
    EXPECT_TRUE(std::regex_search(first, std::regex("^" + c.stop + "$"))) << first;
  }
}

// Two entries at a pageSize of 1 make two pages: firstOutput sends page 1 to p/2.html, and the
// output pattern gives page 2 the same name.
TEST(ListsAndPages, PagesOfAListThatWriteOneFileAreToldByTheirNumbers) {
  ScratchSite s;
  s.put("webInput/pavimeroConfig.json",
        R"({"edition": 2, "RepeatPages": [{"htmlPage": "p.html", "data": "d.yaml",
            "output": "p/{{pageNumber}}.html", "firstOutput": "p/2.html", "pageSize": 1}]})");
  s.put("webInput/p.html", "{{pageNumber}}");
  s.put("webInput/d.yaml", "- {a: 1}\n- {a: 2}\n");
  SiteRun run = runPavimero(s);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "warning: ./webInput/d.yaml: pages 1 and 2 both write ./webOutput/p/2.html; the later "
            "one is kept\n");
  // The template writes only its page number, so the content tells which page was kept.
  EXPECT_EQ(readAll(s.site() / "webOutput/p/2.html"), "2");
}

TEST(ListsAndPages, APageOfAGroupOrAListIsCheckedForTheKeysItHas) {
  ScratchSite s;
  s.put("webInput/pavimeroConfig.json",
        R"({"edition": 2, "files": ["index.html"], "RepeatPages": [{"htmlPage": "p.html",
            "data": "posts/*.md", "output": "t/{{slug}}/{{pageNumber}}.html", "groupBy": "tags",
            "pageSize": 5}]})");
  // A group has a name but no title, though the post itself has one, so {{title}} at column 10 is
  // warned of and {{name}} is not.
  s.put("webInput/p.html", "{{name}} {{title}} {{pageNumbr}}");
  s.put("webInput/index.html",
        R"(<pavimero-template html="c.html" data="posts/*.md" groupBy="tags" />)");
  s.put("webInput/c.html", "{{slug}} {{cont}}");
  s.put("webInput/posts/a.md", "---\ntitle: A\ntags: [x]\n---\n");
  SiteRun run = runPavimero(s);
  EXPECT_EQ(run.status, 0);
  // Compares the whole of standard error, so the order of the warnings counts, and a warning about
  // {{name}} or {{slug}} would fail here too.
  EXPECT_EQ(run.err,
            "warning: ./webInput/c.html:1:10: {{cont}} matches no key of ./webInput/posts/*.md "
            "grouped by tags; did you mean {{count}}?\n"
            "warning: ./webInput/p.html:1:10: {{title}} matches no key of ./webInput/posts/*.md "
            "grouped by tags in pages of 5\n"
            "warning: ./webInput/p.html:1:20: {{pageNumbr}} matches no key of "
            "./webInput/posts/*.md grouped by tags in pages of 5; did you mean {{pageNumber}}?\n");
}

}  // namespace

}  // namespace pavimero
