#include "markdownFiles.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace pavimero {

namespace {

namespace fs = std::filesystem;

using Fields = std::vector<std::pair<std::string, std::string>>;

class MarkdownPosts : public ::testing::Test {
 protected:
  // `mkdtemp` writes over the X's of its argument, so it gets the string's own buffer, and `root_`
  // takes the name afterwards. Were it to fail, the test body would not run and `root_` would stay
  // empty, which leaves `TearDown` nothing to remove.
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "pavimero-md-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    root_ = name;
  }
  void TearDown() override { fs::remove_all(root_); }
  // Binary mode keeps `\r\n` and zero bytes as the test gives them. The stream is a temporary,
  // closed at the end of its statement, so the file is complete before `read` opens it.
  void write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path, std::ios::binary) << text;
  }
  Error read(const std::string& pattern, DataEntries& entries) {
    return readMarkdownFiles(root_.string(), pattern, "./webInput/" + pattern, 2, entries);
  }
  // Entry `i` whole, its body rendered.
  static Fields whole(const DataEntries& entries, std::size_t i) {
    Fields out;
    Error e = wholeEntry(entries, i, [&](DataEntry entry) {
      for (const DataField& f : entry) out.emplace_back(f.key, f.value);
      return Error();
    });
    // An `ASSERT_` macro returns without a value, which a function returning `Fields` cannot do,
    // so a failure is noted here and the comparison goes on.
    EXPECT_TRUE(e.empty()) << e.text;
    return out;
  }
  fs::path root_;
};

TEST_F(MarkdownPosts, FrontMatterKeysAsWrittenAndKeysOfTheFile) {
  write("posts/2024/hello.md",
        "---\r\n"
        "title: \"Hello, \\\"world\\\"\"\r\n"
        "date: 2024-01-05\r\n"
        "code: 010\r\n"
        "tags: [notes, markdown]\r\n"
        "deep: [{a: 1}]\r\n"
        "author: {name: Ann, links: {home: /ann/}}\r\n"
        "---\r\n"
        "# Hi\r\n\r\nThe *post*.\r\n");
  write("posts/bare.md", "Just *text*.\n");
  write("posts/named.md", "---\ntitle: First\nslug: other\nbody: set\ntitle: Second\n---\nx\n");
  write("posts/skip.txt", "not a post");
  DataEntries entries;
  Error e = read("posts/**/*.md", entries);
  ASSERT_TRUE(e.empty()) << e.text;
  ASSERT_EQ(entries.size(), 3u);  // in byte order of their paths
  // Fields come sorted by key, values as text: `010` keeps its zero. A mapping, or a list holding
  // one, is empty itself, with its members under dotted paths, while a list of texts is also
  // joined by ", ". The page name leaves out `posts/`, the slug the directory `2024/` too.
  EXPECT_EQ(whole(entries, 0),
            (Fields{{"author", ""},
                    {"author.links", ""},
                    {"author.links.home", "/ann/"},
                    {"author.name", "Ann"},
                    {"body", "<h1 id=\"hi\">Hi</h1>\n<p>The <em>post</em>.</p>\n"},
                    {"code", "010"},
                    {"date", "2024-01-05"},
                    {"deep", ""},
                    {"deep.0", ""},
                    {"deep.0.a", "1"},
                    {"pageName", "2024/hello"},
                    {"path", "posts/2024/hello.md"},
                    {"slug", "hello"},
                    {"summary", "<p>The <em>post</em>.</p>"},
                    {"tags", "notes, markdown"},
                    {"tags.0", "notes"},
                    {"tags.1", "markdown"},
                    {"title", "Hello, \"world\""},
                    {"toc", ""}}));
  EXPECT_EQ(whole(entries, 1), (Fields{{"body", "<p>Just <em>text</em>.</p>\n"},
                                       {"pageName", "bare"},
                                       {"path", "posts/bare.md"},
                                       {"slug", "bare"},
                                       {"summary", "<p>Just <em>text</em>.</p>"},
                                       {"toc", ""}}));
  // A body of the front matter's own is no Markdown: no contents nor summary of it.
  EXPECT_EQ(whole(entries, 2), (Fields{{"body", "set"},
                                       {"pageName", "named"},
                                       {"path", "posts/named.md"},
                                       {"slug", "other"},
                                       {"summary", ""},
                                       {"title", "Second"},
                                       {"toc", ""}}));
  // A key given again is warned of where it is given again.
  ASSERT_EQ(entries.warnings.size(), 1u);
  EXPECT_EQ(entries.warnings[0].text,
            root_.string() +
                "/posts/named.md:5:1: front matter key \"title\" is given "
                "again; this later value counts");
}

TEST_F(MarkdownPosts, StopsAtTheFirstBadFileInPathOrder) {
  using namespace std::string_literals;
  struct Case {
    // A `std::string`, since one case holds a zero byte: the `s` suffix keeps the length of the
    // literal, where a plain C string would end at that byte.
    std::string text;
    // Front matter without an end is told at its opening line. In `ok \xC3\x28`, 0xC3 begins a
    // two-byte character that 0x28 cannot continue, so the stop is at column 4, where the
    // character begins.
    const char* place;  // where the stop points
  } cases[] = {
      {"---\ntitle: x\nno end\n", "b.md:1:1"},
      {"---\ntitle: [x\n---\n", "b.md:3:"},
      {"---\n- a\n- b\n---\n", "b.md:2:1"},
      {"ok \xC3\x28 no\n", "b.md:1:4"},
      {"a\0b\n"s, "b.md:1:2"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_);
    fs::create_directories(root_);
    write("a.md", "fine\n");
    write("b.md", c.text);
    // Broken as well, but later in path order: the message must still be about `b.md`.
    write("c.md", "---\nbroken: [\n---\n");
    DataEntries entries;
    Error e = read("*.md", entries);
    EXPECT_NE(e.text.find(c.place), std::string::npos) << c.text << ": " << e.text;
  }
}

TEST_F(MarkdownPosts, APostInUtf16StopsWithTheHintToSaveItAsUtf8) {
  using namespace std::string_literals;
  // Little-endian `---`, once with a byte order mark and once without, so the hint cannot depend
  // on the mark.
  for (const std::string& text : {"\xFF\xFE-\0-\0-\0\n\0"s, "-\0-\0-\0\n\0t\0i\0"s}) {
    write("a.md", text);
    DataEntries entries;
    Error e = read("*.md", entries);
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.context.back(), "hint: the file looks like UTF-16; save it as UTF-8") << e.text;
  }
}

// A parser that met malformed YAML is not used again: the posts after it
// once freed its memory twice.
TEST_F(MarkdownPosts, MalformedYamlBeforeOtherPostsStopsAtItsPlace) {
  struct Case {
    const char* yaml;
    const char* place;
  } cases[] = {
      {"title: a: b\n", "a.md:2:9: front matter: "},
      {"title: [a, b\n", "a.md:3:1: front matter: "},
      {"- a\n- b\n", "a.md:2:1: front matter must be keys"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_);
    fs::create_directories(root_);
    write("a.md", std::string("---\n") + c.yaml + "---\nx\n");
    for (const char* name : {"b.md", "c.md", "d.md"}) write(name, "---\ntitle: fine\n---\nx\n");
    DataEntries entries;
    Error e = read("*.md", entries);
    EXPECT_NE(e.text.find(c.place), std::string::npos) << c.yaml << ": " << e.text;
  }
}

}  // namespace

}  // namespace pavimero
