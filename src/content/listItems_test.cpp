/*
 * Checks how listItems, listHolds and itemMembers read entries that parseDataEntries makes from
 * YAML, so the flat keys under test are the parser's own and not written by hand.
 */
#include "listItems.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pavimero {

namespace {

TEST(ListItems, AListsItemsAKeyThatIsNoListAsOneAndNothingAsNone) {
  DataEntries entries;
  // The long list has eleven items because index 10 sorts before 2 in byte order; a walk over the
  // fields would give them in the wrong order.
  ASSERT_TRUE(parseDataEntries("- tags: [b, a, b]\n"
                               "  one: x\n"
                               "  empty: ''\n"
                               "  none: []\n"
                               "  author: {name: Ann}\n"
                               "  long: [i0, i1, i2, i3, i4, i5, i6, i7, i8, i9, i10]\n",
                               "a.yaml", entries)
                  .empty());
  struct Case {
    const char* key;
    std::vector<std::string> items;
  } cases[] = {
      {"tags", {"b", "a", "b"}},
      {"one", {"x"}},
      {"empty", {}},
      {"none", {}},
      {"absent", {}},
      {"author", {""}},
      {"author.name", {"Ann"}},
      {"long", {"i0", "i1", "i2", "i3", "i4", "i5", "i6", "i7", "i8", "i9", "i10"}},
  };
  // The mapping "author" counts as one item with an empty value, where the empty text and the
  // empty list give none.
  for (const Case& c : cases) {
    std::vector<std::string> items;
    for (const DataField* item : listItems(entries[0], c.key)) items.emplace_back(item->value);
    EXPECT_EQ(items, c.items) << c.key;
  }
  EXPECT_TRUE(listHolds(entries[0], "tags", "a"));
  // The joined text is the value of the key's own field, not of an item.
  EXPECT_FALSE(listHolds(entries[0], "tags", "b, a, b"));
  EXPECT_FALSE(listHolds(entries[0], "empty", ""));
}

TEST(ListItems, AMappingItemsMembersAreAnEntryOfTheirOwn) {
  DataEntries entries;
  // The key "links.10" shares its first bytes with "links.1" but is neither its member nor an
  // item, as index 3 is absent and ends the list.
  ASSERT_TRUE(parseDataEntries("- links:\n"
                               "    - {url: /a/, title: A, meta: {rel: me}}\n"
                               "    - {url: /b/}\n"
                               "    - plain\n"
                               "  links.10: elsewhere\n"
                               "  author: {name: Ann}\n",
                               "a.yaml", entries)
                  .empty());
  using Fields = std::vector<std::pair<std::string, std::string>>;
  auto members = [&](std::string_view key) {
    std::vector<const DataField*> items = listItems(entries[0], key);
    std::vector<Fields> out;
    std::vector<DataField> fields;
    for (const DataField* item : items) {
      // The same vector serves each item, so members left from the one before would show up in the
      // next, most plainly in the text item, which has none.
      itemMembers(entries[0], *item, fields);
      Fields& f = out.emplace_back();
      for (const DataField& field : fields) f.emplace_back(field.key, field.value);
    }
    return out;
  };
  EXPECT_EQ(members("links"),
            (std::vector<Fields>{
                {{"meta", ""}, {"meta.rel", "me"}, {"title", "A"}, {"url", "/a/"}},
                {{"url", "/b/"}},
                {},
            }));
  EXPECT_EQ(members("author"), (std::vector<Fields>{{{"name", "Ann"}}}));
}

}  // namespace

}  // namespace pavimero
