/*
 * Follows one small set of tagged entries all the way: parsed from YAML, grouped by tag, turned
 * into records and made into data entries again. The later checks build on the groups of the
 * earlier ones, so the ASSERTs on sizes guard the indexing after them.
 */
#include "entryGroups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pavimero {

namespace {

TEST(EntryGroups, AValuePerGroupInByteOrderEachEntryOnceInTheListsOrder) {
  DataEntries data;
  // Entry 0 repeats a tag, entry 2 gives a plain text instead of a list, and entry 3 has no tags
  // and so joins no group.
  ASSERT_TRUE(parseDataEntries("- {tags: [notes, c++, notes]}\n"
                               "- {tags: [Big Ideas]}\n"
                               "- {tags: notes}\n"
                               "- {other: x}\n"
                               "- {tags: [c++]}\n"
                               "- {tags: [notes]}\n",
                               "a.yaml", data)
                  .empty());
  // The list as sorted: entry 5 is left out.
  std::vector<std::size_t> listed{4, 0, 1, 2, 3};
  std::vector<EntryGroup> groups = groupEntries(data, listed, "tags");
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].value, "Big Ideas");
  EXPECT_EQ(groups[0].entries, (std::vector<std::size_t>{1}));
  EXPECT_EQ(groups[1].value, "c++");
  EXPECT_EQ(groups[1].entries, (std::vector<std::size_t>{4, 0}));
  // The list reaches entry 4 before entry 0, yet first is the lowest index, not the first one met.
  EXPECT_EQ(groups[1].first, 0u);
  EXPECT_EQ(groups[2].value, "notes");
  EXPECT_EQ(groups[2].entries, (std::vector<std::size_t>{0, 2}));

  std::vector<MadeEntry> made;
  for (const EntryGroup& g : groups) made.push_back(groupKeys(g));
  made[2].emplace_back("name", "given again");
  DataEntries entries = madeEntries(made);
  ASSERT_EQ(entries.size(), 3u);
  auto text = [&](std::size_t i, std::string_view key) {
    const DataField* f = findField(entries[i], key);
    return f ? std::string(f->value) : std::string("?");
  };
  EXPECT_EQ(text(0, "slug"), "big-ideas");
  EXPECT_EQ(text(1, "slug"), "c");
  EXPECT_EQ(text(1, "count"), "2");
  EXPECT_EQ(text(1, "entries"), "");
  EXPECT_EQ(text(2, "name"), "given again");
  // Five keys went in with the second "name"; four come out.
  EXPECT_EQ(entries[2].size(), 4u);
}

}  // namespace

}  // namespace pavimero
