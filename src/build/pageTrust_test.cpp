/*
 * Plays two builds in a temporary folder: one page is logged as an earlier build would log it,
 * then offered to keepPage as the next build would. The fixture's madeNow makes the log entry
 * through logPageMade, and logged carries it through the real log encoding and sets up the trust.
 * The page file must be in place before logged runs, since its identity is taken there. The
 * encoding of link places is tested apart, with no files at all.
 */
#include "pageTrust.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "hashing.h"

namespace pavimero {

namespace fs = std::filesystem;

namespace {

// A build's log of one page, made of two inputs, and what the next build
// finds of them.
class PageTrustTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "pavimero-trust-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name;
    // Only the output is written; the two inputs exist as names, since whether they changed is
    // told by flags and not read from disk.
    put("out/a.html", page);
    // Settled: written well before the log is.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  void put(const std::string& name, const std::string& content) const {
    fs::create_directories(fs::path(path(name)).parent_path());
    std::ofstream(path(name), std::ios::binary | std::ios::trunc) << content;
  }

  // The log of the earlier build, whose page `made` was made; the trust of
  // the next build in it, its inputs unchanged as `unchanged` says.
  void logged(const LoggedPage& made, std::vector<char> unchanged) {
    // The build's own record has an empty target, and its inputs fix the numbering: post.html is 0
    // and head.html is 1, the same order as the flags in `unchanged`.
    LoggedOutput build{.target = "",
                       .inputs = {{.path = path("in/post.html")}, {.path = path("in/head.html")}}};
    LoggedOutput out{.target = made.target,
                     .values = loggedKey(values, made.key),
                     .given = made.places,
                     .madeHash = made.hash,
                     .madeSize = made.size};
    for (const std::string& read : made.reads) {
      out.reads.push_back(read == path("in/post.html") ? 0 : 1);
    }
    // Takes the identity of the file as it is on disk now, so a test must change the output after
    // this call, not before.
    takeOutputIdentity(out, fileClockNow());
    ASSERT_TRUE(log.take(encodeBuildLog("v", std::vector<LoggedOutput>{build, out}), "v"));
    ASSERT_TRUE(log.find("", record));
    // The trust points at the fixture's `log` and `record`, so both must stay in place while it is
    // used. It is built anew on each call, which sets the counts back to zero.
    trust = PageTrust{.log = &log,
                      .record = &record,
                      .unchanged = std::move(unchanged),
                      .lastValues = values,
                      .logging = true,
                      .pages = std::vector<std::vector<LoggedPage>>(1),
                      .kept = std::vector<std::size_t>(1, 0)};
  }

  // The page as this build makes it, having read `reads`.
  LoggedPage madeNow(PageReads reads, const std::vector<LinkPlace>* places = nullptr) {
    // A separate trust collects the page, so the one under test is not touched. An empty target in
    // the result means that the page was refused for the log.
    PageTrust making{.logging = true, .pages = std::vector<std::vector<LoggedPage>>(1)};
    WorkItem item;
    item.target = path("out/a.html");
    logPageMade(making, item, 0, key, reads, page, places);
    if (making.pages[0].empty()) return {};
    return making.pages[0][0];
  }

  fs::path dir;
  std::string page = "<p>a</p>\n";
  std::uint64_t values = 41;
  std::uint64_t key = 43;
  BuildLog log;
  LoggedOutput record;
  PageTrust trust;
};

TEST_F(PageTrustTest, APageIsKeptOnlyWhereAllItWasMadeOfIsAsItWas) {
  // post.html is named twice on purpose: the entry must list it once, at its first position.
  PageReads reads{{path("in/post.html"), path("in/head.html"), path("in/post.html")}};
  // An empty `byHand` leaves the output alone and "-" removes it; any other text replaces its
  // bytes. Cases that leave out `kept` expect the page to be made.
  struct Case {
    const char* what;
    std::vector<char> unchanged;
    std::uint64_t key;
    bool superseded = false;
    std::string byHand = {};  // the output file's bytes, written again
    bool kept = false;
  } cases[] = {
      {"all as it was", {1, 1}, 43, false, {}, true},
      {"an include changed", {1, 0}, 43},
      {"the page's template changed", {0, 1}, 43},
      {"another entry, or another place", {1, 1}, 44},
      {"written again later in the build", {1, 1}, 43, true},
      {"its output changed by hand", {1, 1}, 43, false, "<p>b</p>\n"},
      {"its output removed by hand", {1, 1}, 43, false, "-"},
  };
  for (const Case& c : cases) {
    // Put back for each case, as the one before may have changed or removed it.
    put("out/a.html", page);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    LoggedPage made = madeNow(reads);
    ASSERT_EQ(made.reads, (std::vector<std::string>{path("in/post.html"), path("in/head.html")}));
    logged(made, c.unchanged);
    if (c.byHand == "-") fs::remove(path("out/a.html"));
    // The replacement is as long as the page, nine bytes, so the size alone could not give the
    // change away.
    if (!c.byHand.empty() && c.byHand != "-") put("out/a.html", c.byHand);
    WorkItem item;
    item.target = path("out/a.html");
    item.superseded = c.superseded;
    // The records may be null here because keepPage uses them only when it has a book.
    EXPECT_EQ(keepPage(trust, item, 0, c.key, path("out"), nullptr, nullptr), c.kept) << c.what;
    EXPECT_EQ(item.trusted, c.kept) << c.what;
    EXPECT_EQ(trust.kept[0], c.kept ? 1u : 0u) << c.what;
    // A kept page is logged again as it was, for the build after.
    ASSERT_EQ(trust.pages[0].size(), c.kept ? 1u : 0u) << c.what;
    if (c.kept) {
      EXPECT_EQ(trust.pages[0][0].reads, made.reads);
      EXPECT_EQ(trust.pages[0][0].places, made.places);
      EXPECT_EQ(trust.pages[0][0].hash, stableHash(page));
    }
  }
}

TEST_F(PageTrustTest, OnlyAPageWhoseMakingFilesAloneTellIsLogged) {
  // The three places differ only in which file holds the link: one the page read, the page itself,
  // and one that is in neither.
  std::vector<LinkPlace> inRead{{.path = path("in/head.html"), .at = 5}};
  std::vector<LinkPlace> inPage{{.path = path("out/a.html"), .at = 3}};
  std::vector<LinkPlace> inData{{.path = path("in/posts.json"), .at = 9, .entry = 2}};
  EXPECT_FALSE(madeNow({{path("in/head.html")}}, &inRead).target.empty());
  // With no reads at all the place can still be encoded, because the page itself is file 0.
  EXPECT_FALSE(madeNow({{}}, &inPage).target.empty());
  // A link written in a data file no unchanged input names: its place
  // moves with the entries before it.
  EXPECT_TRUE(madeNow({{path("in/head.html")}}, &inData).target.empty());
  // A list of Markdown files, which its folders decide.
  EXPECT_TRUE(madeNow({{path("in/head.html")}, true}).target.empty());
}

TEST(LinkPlaces, ReadBackAsWrittenOrNotAtAll) {
  std::vector<std::string> reads{"in/post.md", "in/head.html"};
  // Between them the places cover each way a name is stored: the second repeats the first's name,
  // the third has none, and the last has an empty one, which must not come back as unnamed. The
  // position 300000 needs three bytes, and entry 0 is stored as 1, apart from no entry.
  std::vector<LinkPlace> places{
      {.path = "in/post.md",
       .at = 7,
       .within = 40,
       .nth = 1,
       .entry = 3,
       .named = true,
       .pageName = "posts/a"},
      {.path = "in/post.md",
       .at = 90,
       .within = 12,
       .entry = 3,
       .named = true,
       .pageName = "posts/a"},
      {.path = "in/head.html", .at = 300000},
      {.path = "out/a.html", .at = 5},
      {.path = "in/post.md", .at = 2, .entry = 0, .named = true, .pageName = "posts/b"},
      {.path = "in/post.md", .at = 3, .entry = 4, .named = true, .pageName = ""},
  };
  std::string bytes;
  ASSERT_TRUE(encodeLinkPlaces(places, reads, "out/a.html", bytes));
  std::vector<LinkPlace> back;
  ASSERT_TRUE(decodeLinkPlaces(bytes, reads, "out/a.html", back));
  EXPECT_EQ(back, places);
  // The count of six comes first, so every shorter piece runs out of bytes before its places are
  // complete, and must be refused wherever it is cut.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(decodeLinkPlaces(bytes.substr(0, cut), reads, "out/a.html", back)) << cut;
  }
  std::string other;
  // The file is neither among the reads nor the page, so there is no number to give it.
  EXPECT_FALSE(encodeLinkPlaces({{.path = "in/data.json"}}, reads, "out/a.html", other));
}

}  // namespace

}  // namespace pavimero
