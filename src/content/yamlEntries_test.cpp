#include "yamlEntries.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pavimero {

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Pairs sort by key and then by value, so these comparisons ignore the order the reader gave, and
// expected lists must be written in sorted order, "a" before "a.b".
Fields sorted(Fields fields) {
  std::sort(fields.begin(), fields.end());
  return fields;
}

std::vector<std::string> texts(const std::vector<Error>& warnings) {
  std::vector<std::string> out;
  for (const Error& w : warnings) out.push_back(w.text);
  return out;
}

TEST(YamlEntries, MappingsAtAnyDepthAreDottedKeysAndAKeyWrittenWholeWins) {
  struct Case {
    const char* yaml;
    Fields fields;
  } cases[] = {
      {"author: {name: Ann, url: /ann/}\nmeta:\n  og:\n    image: x.png\n",
       {{"author", ""},
        {"author.name", "Ann"},
        {"author.url", "/ann/"},
        {"meta", ""},
        {"meta.og", ""},
        {"meta.og.image", "x.png"}}},
      // A key written whole wins, before the path or after it.
      {"a.b: own\na: {b: path, c: 1}\n", {{"a", ""}, {"a.b", "own"}, {"a.c", "1"}}},
      {"a: {b: path}\na.b: own\n", {{"a", ""}, {"a.b", "own"}}},
      {"a: {b.c: own, b: {c: path}}\n", {{"a", ""}, {"a.b", ""}, {"a.b.c", "own"}}},
      // A mapping given again counts whole, its earlier members gone.
      {"a: {x: 1, y: 2}\na: {x: 3}\n", {{"a", ""}, {"a.x", "3"}}},
      {"a: {x: 1, a.y: 2}\na: {x: 3}\n", {{"a", ""}, {"a.x", "3"}}},
      {"a: {x: {deep: 1}, y: 2}\na: {x: 3}\n", {{"a", ""}, {"a.x", "3"}}},
      {"a: {x: 1}\na.y: kept\na: {z: 2}\n", {{"a", ""}, {"a.y", "kept"}, {"a.z", "2"}}},
      {"tags: [a, b]\ntime: 2024-01-05 10:00:00\nq: \"x\\ty\"\n",
       {{"q", "x\ty"},
        {"tags", "a, b"},
        {"tags.0", "a"},
        {"tags.1", "b"},
        {"time", "2024-01-05 10:00:00"}}},
      // A list's items by their index, mappings and lists among them.
      {"links:\n  - {title: Home, url: /}\n  - [x, y]\n  - z\nempty: []\n",
       {{"empty", ""},
        {"links", ""},
        {"links.0", ""},
        {"links.0.title", "Home"},
        {"links.0.url", "/"},
        {"links.1", "x, y"},
        {"links.1.0", "x"},
        {"links.1.1", "y"},
        {"links.2", "z"}}},
      // A list given again counts whole; a key written whole wins over an item.
      {"t: [a, b, c]\nt: [d]\n", {{"t", "d"}, {"t.0", "d"}}},
      {"t.1: own\nt: [a, b]\n", {{"t", "a, b"}, {"t.0", "a"}, {"t.1", "own"}}},
  };
  for (const Case& c : cases) {
    YamlReader reader;
    YamlFields read;
    std::string text = std::string("---\n") + c.yaml + "---\n";
    // Each fence is 4 bytes with its newline, so skipping 4 and shortening by 8 leaves just the
    // YAML: a 13-byte text around "t: x\n" gives the 5 bytes from offset 4.
    Error e = reader.readFrontMatter("p.md", text, text.substr(4, text.size() - 8), 2, read);
    EXPECT_TRUE(e.empty()) << e.text;
    EXPECT_EQ(sorted(read.fields), c.fields) << c.yaml;
  }
}

TEST(YamlEntries, WarnsAtEachKeyGivenAgain) {
  YamlReader reader;
  YamlFields read;
  // The first "x" of the second "a" gets no warning, since the earlier "a.x" went with its
  // mapping; the repeat inside the same braces, at column 11, does.
  std::string text = "---\na: {x: 1}\nlist: [{b: 1}]\na: {x: 2, x: 3}\n? [k]\n: v\n---\n";
  ASSERT_TRUE(
      reader.readFrontMatter("p.md", text, text.substr(4, text.size() - 8), 2, read).empty());
  EXPECT_EQ(sorted(read.fields),
            (Fields{{"a", ""}, {"a.x", "3"}, {"list", ""}, {"list.0", ""}, {"list.0.b", "1"}}));
  EXPECT_EQ(texts(read.warnings),
            (std::vector<std::string>{
                "p.md:4:1: front matter key \"a\" is given again; this later value counts",
                "p.md:4:11: front matter key \"a.x\" is given again; this later value counts",
                "p.md:5:3: a front matter key must be a text; this one is left out"}));
}

TEST(YamlEntries, ADataFileIsAListOfMappingsPlacedInItsOwnLines) {
  YamlReader reader;
  std::vector<YamlFields> entries;
  std::vector<Error> warnings;
  std::string text =
      "- name: Ann\n  links: {home: /ann/}\n- just text\n-\n  name: Bo\n  draft: maybe\n";
  ASSERT_TRUE(reader.readDataFile("a.yaml", text, entries, warnings).empty());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(sorted(entries[0].fields),
            (Fields{{"links", ""}, {"links.home", "/ann/"}, {"name", "Ann"}}));
  // The item that is no mapping still takes a slot, so Bo stays at index 2, as in the list.
  EXPECT_TRUE(entries[1].fields.empty());
  EXPECT_EQ(sorted(entries[2].fields), (Fields{{"draft", "maybe"}, {"name", "Bo"}}));
  EXPECT_EQ(texts(warnings),
            (std::vector<std::string>{
                "a.yaml:3:3: element 1 is a text, not a mapping; its entry has no keys",
                "a.yaml:6:10: draft: \"maybe\" is neither true nor false; the entry is built"}));
  for (const char* empty : {"", "# nothing\n", "[]\n"}) {
    entries.clear();
    EXPECT_TRUE(reader.readDataFile("a.yaml", empty, entries, warnings).empty());
    EXPECT_TRUE(entries.empty()) << empty;
  }
}

TEST(YamlEntries, StopsAtWhatIsNoListOfMappingsAndAtMalformedYaml) {
  struct Case {
    const char* text;
    const char* stop;
  } cases[] = {
      {"name: Ann\n", "a.yaml:1:1: a data file must hold a list of mappings, found a mapping"},
      {"just text\n", "a.yaml:1:1: a data file must hold a list of mappings, found a text"},
      {"- a: 1\n- b: [2\n", "a.yaml:3:1: "},
      {"- a: 1\n  b: 2\n c: 3\n", "a.yaml:3:"},
  };
  // Shared by the cases, so that each one after the first starts on a reader whose last read ended
  // in an error.
  YamlReader reader;
  for (const Case& c : cases) {
    std::vector<YamlFields> entries;
    std::vector<Error> warnings;
    Error e = reader.readDataFile("a.yaml", c.text, entries, warnings);
    // Compares just a prefix, which leaves libfyaml's own wording out of the two malformed cases;
    // the unclosed "[" is placed at 3:1, the end of the text after its last newline.
    EXPECT_EQ(e.text.substr(0, std::string_view(c.stop).size()), c.stop) << c.text;
    EXPECT_EQ(e.kind, Kind::malformed);
  }
  // The parser that met an error reads the next file afresh.
  std::vector<YamlFields> entries;
  std::vector<Error> warnings;
  EXPECT_TRUE(reader.readDataFile("b.yaml", "- a: 1\n", entries, warnings).empty());
  EXPECT_EQ(entries.size(), 1u);
}

TEST(YamlEntries, FindsWhereAValueIsWrittenByItsPath) {
  std::string post = "---\ntitle: T\nauthor:\n  name: Ann\n  when: {day: 2024-1-5}\n---\n";
  // A view into post, not a copy: std::string's own substr would return a temporary that is gone
  // before the lambda reads it.
  std::string_view yaml = std::string_view(post).substr(4, post.size() - 8);
  auto at = [&](std::string_view key) {
    return yamlValuePlace(post, yaml, 2, std::string_view::npos, key);
  };
  // Offsets are into the whole post: 4 bytes of fence and 7 of "title: " put this value at 11.
  EXPECT_EQ(at("title"), post.find("T\n"));
  EXPECT_EQ(at("author.name"), post.find("Ann"));
  EXPECT_EQ(at("author.when.day"), post.find("2024"));
  EXPECT_EQ(at("author.none"), std::string_view::npos);
  // A path starts at the top mapping, so a key that stands only under "author" is not found by its
  // last part.
  EXPECT_EQ(at("name"), std::string_view::npos);
  std::string data = "- {a: 1}\n- a: 2\n  b: {c: 3}\n";
  EXPECT_EQ(yamlValuePlace(data, data, 1, 1, "b.c"), data.find('3'));
  EXPECT_EQ(yamlValuePlace(data, data, 1, 0, "a"), data.find('1'));
  // The list has items 0 and 1, so 2 is past its end.
  EXPECT_EQ(yamlValuePlace(data, data, 1, 2, "a"), std::string_view::npos);
}

}  // namespace

}  // namespace pavimero
