/*
 * Generates the input trees that the benchmarks build, for pavimero itself and for Hugo sites to
 * set beside it. A seeded Random feeds the text helpers, those compose entries, templates and
 * Markdown posts, and put writes each result under the given root. Random is passed by reference
 * and advances with each draw, so adding, dropping or moving one draw changes the content
 * generated after it. The Hugo writers rely on this: they seed as the matching workload does and
 * call the same post helpers in the same order, which gives both sites the same posts.
 * makeEditionTwo and turnLinkCheckOff edit the configuration that writeBenchSite leaves behind, so
 * they come after it.
 */
#include "benchSites.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace pavimero {

namespace fs = std::filesystem;

namespace {

// splitmix64: small, fast, and the same sequence everywhere.
struct Random {
  // The seed itself at the start, as in Random{seed}. It only ever grows by the constant in
  // next(); the mixed value is returned and not stored.
  std::uint64_t state;
  // Advances the state, then scrambles a copy of it with shifts and multiplications. The
  // arithmetic is unsigned, so overflow wraps modulo 2^64 by definition and gives the same numbers
  // on each platform.
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must not be 0, since the remainder would then divide by zero.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
};

// Lowercase letters only, so text made of these words can stand in JSON strings, YAML, Markdown
// and HTML without escaping. The draws use std::size, so the list can change length, but any
// change to it alters the generated sites.
const char* const words[] = {"static", "site",  "page",   "build", "fast",  "exact", "data",
                             "entry",  "card",  "folder", "theme", "plain", "quick", "brown",
                             "fox",    "jumps", "over",   "lazy",  "dog",   "lorem", "ipsum"};

// Text of exactly `bytes` characters: whole words are added until the size is reached, then the
// tail is cut. For 8 bytes, "static" and "site" make "static site" (11), which becomes "static s".
// The last word may therefore be partial, and the number of draws depends on the lengths of the
// words picked. Zero bytes gives an empty string and draws nothing.
std::string sentence(Random& r, std::size_t bytes) {
  std::string s;
  while (s.size() < bytes) {
    if (!s.empty()) s += ' ';
    s += words[r.below(std::size(words))];
  }
  s.resize(bytes);
  return s;
}

// Creates the missing parent folders, so callers can name nested paths in any order, and replaces
// a file that is already there. Binary mode keeps "\n" as one byte on each platform. The stream is
// a temporary, so the file is flushed and closed when the statement ends.
void put(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The members of one JSON object, without its braces and without a comma at the end, so that
// callers can put a "pageName" in front and close the object themselves. `i` goes only into the
// url; the rest is drawn from `r`. postTemplate, postAround and cardTemplate name these fields, so
// a renamed one has to change there too.
std::string entryFields(Random& r, std::uint64_t i) {
  std::string e;
  e += "\"title\": \"" + sentence(r, 24 + r.below(16)) + "\", ";
  e += "\"url\": \"https://example.org/posts/" + std::to_string(i) + "\", ";
  e += "\"summary\": \"" + sentence(r, 190 + r.below(20)) + "\", ";
  e += "\"author\": \"" + sentence(r, 10 + r.below(6)) + "\", ";
  // Days stop at 28, so that the date exists in each month. Neither number is padded: month 3 and
  // day 7 give 2026-3-7.
  e += "\"date\": \"2026-" + std::to_string(1 + r.below(12)) + "-" +
       std::to_string(1 + r.below(28)) + "\", ";
  e += "\"tag\": \"" + std::string(words[r.below(std::size(words))]) + "\", ";
  // Written without quotes, as a JSON number: draws of 417 and 5 give 417.5. "featured" below is
  // likewise a bare true or false.
  e += "\"rank\": " + std::to_string(r.below(100000)) + "." + std::to_string(r.below(100)) + ", ";
  e += "\"featured\": " + std::string(r.below(2) ? "true" : "false");
  return e;
}

// A page template of about 4 KB for entries of entryFields. Whole sections are added until 3900
// bytes are reached, so the size passes that by less than one section, and the closing tags
// follow.
std::string postTemplate() {
  std::string t =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>{{title}}</title>\n<link rel=\"stylesheet\" href=\"/style.css\">\n</head>\n<body>\n";
  // Each is a member that entryFields writes. The sections take them in turn through k % 8, so the
  // 8 must stay the length of this array.
  const char* fields[] = {"title", "summary", "author", "date", "tag", "url", "rank", "featured"};
  std::size_t k = 0;
  while (t.size() < 3900) {
    t += "<section class=\"block\">\n  <h2>Section about {{" + std::string(fields[k % 8]) +
         "}}</h2>\n  <p>Filler text that stands for the body of a real page, with links and "
         "markup around the data of the entry.</p>\n</section>\n";
    ++k;
  }
  return t + "</body>\n</html>\n";
}

// A post of about 4 KB with 20 internal links: 8 in the template to the
// site's pages and files (2 of them with fragments), 2 to the posts before
// and after it and 8 to related posts, named by its entry.
std::string linkedPost() {
  // The targets here have to exist in the "links" workload: #comments is the id of a section near
  // the end of this page, #contact is the id in the about.html written there, and the other paths
  // are in that workload's "files" or "copyRaw".
  std::string t =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>{{title}}</title>\n<link rel=\"stylesheet\" href=\"/style.css\">\n</head>\n<body>\n"
      "<header><a href=\"/index.html\">Home</a> <a href=\"/about.html\">About</a> "
      "<a href=\"/archive.html\">Archive</a></header>\n"
      "<nav><a href=\"#comments\">Comments</a> <a href=\"/about.html#contact\">Contact</a></nav>\n"
      "<article>\n<h1>{{title}}</h1>\n";
  for (int k = 0; k < 16; ++k) {
    t += "<section class=\"block\" id=\"part-" + std::to_string(k) + "\">\n  <h2>Section " +
         std::to_string(k) +
         " about {{title}}</h2>\n  <p>Filler text that stands for the body of a real page, with "
         "links and markup around the data of the entry.</p>\n</section>\n";
  }
  // prev, next and r0 to r7 are filled from the entry with page names that lack an extension, so
  // the template adds ".html".
  t += "<p><a href=\"{{prev}}.html\">Previous</a> <a href=\"{{next}}.html\">Next</a></p>\n<ul>\n";
  for (int k = 0; k < 8; ++k) {
    std::string key = "r" + std::to_string(k);
    t += "<li><a href=\"/{{" + key + "}}.html\">Related: {{" + key + "}}</a></li>\n";
  }
  return t +
         "</ul>\n</article>\n<img src=\"/img/logo.png\" alt=\"\"> <script "
         "src=\"/app.js\"></script>\n"
         "<section id=\"comments\"><p>No comments yet.</p></section>\n"
         "<footer><a href=\"/privacy.html\">Privacy</a> <a href=\"/index.html\">Home</a></footer>\n"
         "</body>\n</html>\n";
}

// The header and footer that the includes workload includes and the pasted
// one pastes: about 1.5 KB and 0.5 KB, as a real site's are.
std::string header() {
  // Built without Random or placeholders, so the pavimero and the Hugo sites can use the same text
  // as their partial.
  std::string h = "<header class=\"site\">\n  <a class=\"home\" href=\"/\">The site</a>\n  <nav>\n";
  // `i` only numbers the links; the size ends the loop. Whole lines are added, so the text passes
  // 1400 bytes by less than a line before the closing tags.
  for (int i = 0; h.size() < 1400; ++i) {
    h += "    <a href=\"/section" + std::to_string(i) + "/\">Section " + std::to_string(i) +
         "</a>\n";
  }
  return h + "  </nav>\n</header>\n";
}

std::string footer() {
  std::string f = "<footer class=\"site\">\n";
  while (f.size() < 450) f += "  <p>Small print about the site and its pages.</p>\n";
  return f + "</footer>\n";
}

// A post page around `header` and `footer`, which are tags or their text.
std::string postAround(const std::string& header, const std::string& footer) {
  // {{summary}} stands twice, so an entry brings some 400 bytes of its own text to the page.
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<title>{{title}}</title>\n</head>\n<body>\n" +
         header +
         "<article>\n<h1>{{title}}</h1>\n<p class=\"meta\">{{author}}, {{date}}, #{{tag}}</p>\n"
         "<p>{{summary}}</p>\n<p>{{summary}}</p>\n</article>\n" +
         footer + "</body>\n</html>\n";
}

// The code blocks of a post, in the languages a blog shows most: 14 lines
// of C++, 11 of Python and 5 of shell.
const char* const codeBlocks =
    "```cpp\n#include <string>\n#include <vector>\n\n// Joins the parts with a comma.\n"
    "std::string joined(const std::vector<std::string>& parts) {\n  std::string out;\n"
    "  for (std::size_t i = 0; i < parts.size(); ++i) {\n    if (i > 0) out += \", \";\n"
    "    out += parts[i];\n  }\n  return out;\n}\n\nint answer = 0x2a;  /* hex */\n```\n\n"
    "```python\nimport os\n\n\ndef sizes(folder):\n    \"\"\"The size of each file.\"\"\"\n"
    "    result = {}\n    for name in os.listdir(folder):\n        path = os.path.join(folder, "
    "name)\n"
    "        if os.path.isfile(path):\n            result[name] = os.path.getsize(path)  # bytes\n"
    "    return result\n```\n\n"
    "```sh\nset -eu\nfor f in posts/*.md; do\n  echo \"$f: $(wc -l < \"$f\")\"\ndone\n"
    "make build && ./build/pavimero\n```\n\n";

// A post of about 7 KB of Markdown: headings (two of them h3 with code and
// punctuation), lists, links, code (three blocks in a language), a table,
// emphasis and a footnote, after a front matter of title, date, tags and
// draft.
std::string markdownPost(Random& r, std::uint64_t i) {
  // Years run from 2010 to 2024, months from 01 to 09 and days from 10 to 19. Each date is thus a
  // real one of fixed width, and dates compare as text in the same order as in time.
  std::string date = "20" + std::to_string(10 + r.below(15)) + "-" + (r.below(9) < 9 ? "0" : "") +
                     std::to_string(1 + r.below(9)) + "-1" + std::to_string(r.below(10));
  // The two tags are drawn independently and can be the same word. taggedPost finds this line by
  // its "tags: [" at the start of a line, so the two must change together.
  std::string post = "---\ntitle: \"" + sentence(r, 20 + r.below(20)) + "\"\ndate: " + date +
                     "\ntags: [" + words[r.below(std::size(words))] + ", " +
                     words[r.below(std::size(words))] + "]\ndraft: false\n---\n";
  post += "# " + sentence(r, 30) + "\n\n";
  // The reference [^1] is answered by the definition added at the very end of the post.
  post += sentence(r, 200) + ", as the note says.[^1]\n\n";
  bool code = false;
  // Adds whole rounds of heading, paragraph, list, code and table until 6000 bytes are passed, so
  // a post ends less than one round above that.
  while (post.size() < 6000) {
    post += "## " + sentence(r, 24) + "\n\n" + sentence(r, 300) + " *" + sentence(r, 12) +
            "* and **" + sentence(r, 10) + "** with a [link](https://example.org/" +
            std::to_string(i) + ").\n\n";
    post += "### The `" + sentence(r, 8) + "` part & more\n\n";
    post += "- " + sentence(r, 40) + "\n- " + sentence(r, 40) + "\n- `" + sentence(r, 12) + "`\n\n";
    post += "```\n" + sentence(r, 60) + "\n" + sentence(r, 60) + "\n```\n\n";
    // The blocks with a language go in once, in the first round; later rounds have only the plain
    // fenced block.
    if (!code) post += codeBlocks;
    code = true;
    post += "| a | b | c |\n|---|---|---|\n| " + sentence(r, 8) + " | " + sentence(r, 8) + " | " +
            std::to_string(r.below(1000)) + " |\n\n";
  }
  return post + "[^1]: " + sentence(r, 60) + ".\n";
}

// A post of markdownPost with 3 of 50 tags ("t0" to "t49") drawn from `tags`
// in place of its own two, so that its text is the blog's.
std::string taggedPost(Random& r, Random& tags, std::uint64_t i) {
  // `r` is spent on the post alone and the tags come from their own generator. Drawing tags from
  // `r` would shift the text of each later post away from the blog's.
  std::string post = markdownPost(r, i);
  std::uint64_t a = tags.below(50);
  // The step from a is 1 to 49, so b cannot equal a. With a = 48 and a draw of 3, b = 52 % 50 = 2.
  std::uint64_t b = (a + 1 + tags.below(49)) % 50;
  // c may hit a or b, and then moves on by one, wrapping at 50, until it is free. Only two values
  // are taken, so two steps suffice: a = 48, b = 49 and c = 48 go to 49 and then to 0.
  std::uint64_t c = tags.below(50);
  while (c == a || c == b) c = (c + 1) % 50;
  // The match starts at the newline before the line, and + 1 moves past it. The front matter comes
  // first in the post, so the first match is the right one. Without that line, find would give
  // npos, npos + 1 is 0, and the post's first line would be replaced instead.
  std::size_t from = post.find("\ntags: [") + 1;
  // The newline that ends the line stays outside the replaced range, so "draft" keeps a line of
  // its own.
  std::size_t to = post.find('\n', from);
  return post.replace(
      from, to - from,
      "tags: [t" + std::to_string(a) + ", t" + std::to_string(b) + ", t" + std::to_string(c) + "]");
}

// A page of a paginated list around `list` (its title, entries and links).
std::string pagedAround(const std::string& list) {
  // Expects partials/header.html and partials/footer.html to be written by the same workload.
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<title>{{site.title}}</title>\n</head>\n<body>\n"
         "<pavimero-template html=\"partials/header.html\" />\n" +
         list + "<pavimero-template html=\"partials/footer.html\" />\n</body>\n</html>\n";
}

// The index page of the "listing" workload, which writes the card.html and data.json it names.
const char* const tagPage =
    "<!DOCTYPE html>\n<html>\n<head><title>Listing</title></head>\n<body>\n<ul class=\"cards\">\n"
    "  <pavimero-template html=\"card.html\" "
    "data=\"data.json\"></pavimero-template>\n</ul>\n</body>\n</html>\n";

// Writes n files of 1 to 64 KB, 100 to a folder and ten such folders to a parent. File 2345 is in
// folder 23 and so becomes a2/b23/file2345.dat.
void writeAssets(Random& r, std::uint64_t n, const fs::path& dir, bool withLargeFiles) {
  // One random block of 64 KB serves all the files, which saves drawing each byte of each file.
  // The files are prefixes of it, so they share their beginnings and differ in length.
  std::string block;
  for (int i = 0; i < 65536; ++i) block += static_cast<char>(r.next());
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint64_t folder = i / 100;
    fs::path path = dir / ("a" + std::to_string(folder / 10)) / ("b" + std::to_string(folder)) /
                    ("file" + std::to_string(i) + ".dat");
    // Sizes run from 1024 to 65535 bytes, which stays within the block.
    put(path, block.substr(0, 1024 + r.below(65536 - 1024)));
  }
  if (!withLargeFiles) return;
  // Three files of 1024 blocks of 64 KB, 64 MB each, streamed rather than held in memory. These
  // streams do not go through put, so `dir` must exist already; the loop above creates it when n
  // is at least 1.
  for (int i = 0; i < 3; ++i) {
    std::ofstream out(dir / ("large" + std::to_string(i) + ".bin"), std::ios::binary);
    for (int k = 0; k < 1024; ++k) out << block;
  }
}

}  // namespace

// Each {{name}} is a field of entryFields; [[i]] is the number of the entry in the listing and has
// no field behind it.
std::string cardTemplate() {
  return "    <li class=\"card\" id=\"card-[[i]]\" data-rank=\"{{rank}}\" "
         "data-featured=\"{{featured}}\">\n"
         "      <a class=\"card-link\" href=\"{{url}}\">\n"
         "        <h2 class=\"card-title\">{{title}}</h2>\n"
         "      </a>\n"
         "      <p class=\"card-summary\">{{summary}}</p>\n"
         "      <footer class=\"card-footer\">\n"
         "        <span class=\"card-author\">by {{author}}</span>\n"
         "        <time class=\"card-date\" datetime=\"{{date}}\">{{date}}</time>\n"
         "        <a class=\"card-tag\" href=\"/tags/{{tag}}.html\">#{{tag}}</a>\n"
         "        <span class=\"card-number\">entry number [[i]] of the listing</span>\n"
         "      </footer>\n"
         "    </li>\n";
}

// Seeds a generator of its own, so a direct call yields the same bytes as the data.json of the
// "listing" workload for the same n and seed.
std::string listingData(std::uint64_t n, std::uint64_t seed) {
  Random r{seed};
  std::string data = "[\n";
  for (std::uint64_t i = 0; i < n; ++i) {
    // JSON allows no comma after the last element, so only entries with a successor get one. With
    // n = 0 the result is an empty array.
    data += "  {" + entryFields(r, i) + (i + 1 < n ? "},\n" : "}\n");
  }
  return data + "]\n";
}

// Picks the site by comparing the name branch by branch; an unknown name returns false before
// anything is written. It does not empty `root`, so files of an earlier, larger site stay there
// unless the caller removes them first, as builtPage and blogMarkdown do.
bool writeBenchSite(std::string_view workload, std::uint64_t n, std::uint64_t seed,
                    const fs::path& root) {
  fs::path in = root / "webInput";
  Random r{seed};
  if (workload == "listing") {
    put(in / "pavimeroConfig.json", "{\"files\": [\"index.html\"]}\n");
    put(in / "index.html", tagPage);
    put(in / "card.html", cardTemplate());
    put(in / "data.json", listingData(n, seed));
  } else if (workload == "pages") {
    put(in / "pavimeroConfig.json",
        "{\"RepeatPages\": [{\"htmlPage\": \"post.html\", \"data\": \"posts.json\"}]}\n");
    put(in / "post.html", postTemplate());
    std::string data = "[\n";
    for (std::uint64_t i = 0; i < n; ++i) {
      // One post in four goes to a subfolder through its page name: with i = 7 it is
      // "archive/post7", with i = 8 "post8".
      std::string name = (i % 4 == 3 ? "archive/post" : "post") + std::to_string(i);
      data +=
          "  {\"pageName\": \"" + name + "\", " + entryFields(r, i) + (i + 1 < n ? "},\n" : "}\n");
    }
    put(in / "posts.json", data + "]\n");
  } else if (workload == "assets") {
    put(in / "pavimeroConfig.json", "{\"copyRaw\": [\"assets\"]}\n");
    writeAssets(r, n, in / "assets", true);
  } else if (workload == "site") {
    std::string files;
    // The 50 pages and their 1000 shared cards do not depend on n. Each page lists the cards three
    // times, so the pages together fill 50 * 3 * 1000 = 150,000 cards.
    for (int p = 0; p < 50; ++p) {
      std::string name = "page" + std::to_string(p) + ".html";
      // Grows into the members of the "files" array; only the first name goes without a comma
      // before it.
      files += (p ? ", \"" : "\"") + name + "\"";
      std::string page = "<html><body>\n";
      for (int t = 0; t < 3; ++t) {
        page += "<h2>Part " + std::to_string(t) +
                "</h2>\n<ul>\n  <pavimero-template html=\"card.html\" "
                "data=\"cards.json\"></pavimero-template>\n</ul>\n";
      }
      put(in / name, page + "</body></html>\n");
    }
    put(in / "pavimeroConfig.json",
        "{\"files\": [" + files +
            "], \"RepeatPages\": [{\"htmlPage\": \"post.html\", \"data\": "
            "\"posts.json\"}], \"copyRaw\": [\"assets\"]}\n");
    put(in / "card.html", cardTemplate());
    // Another seed than the one of `r`, so the cards do not repeat the text of the posts below.
    put(in / "cards.json", listingData(1000, seed + 1));
    put(in / "post.html", postTemplate());
    std::string data = "[\n";
    for (std::uint64_t i = 0; i < n; ++i) {
      data += "  {\"pageName\": \"post" + std::to_string(i) + "\", " + entryFields(r, i) +
              (i + 1 < n ? "},\n" : "}\n");
    }
    put(in / "posts.json", data + "]\n");
    // One asset for each ten posts, without the large files; n below 10 gives none. They draw from
    // `r` after the posts, so their bytes depend on n as well.
    writeAssets(r, n / 10, in / "assets", false);
  } else if (workload == "blog" || workload == "broken") {
    // "broken": the blog whose posts each link to twelve pages that are not
    // there, as a blog moved from elsewhere does.
    bool broken = workload == "broken";
    put(in / "pavimeroConfig.json",
        "{\"edition\": 2, \"title\": \"The blog\", \"files\": [\"index.html\"], "
        "\"RepeatPages\": [{\"htmlPage\": \"post.html\", \"data\": \"posts/*.md\", "
        "\"output\": \"posts/{{pageName}}/\"}]}\n");
    put(in / "partials/header.html", header());
    put(in / "partials/footer.html", footer());
    put(in / "post.html",
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>{{title}} · {{site.title}}</title>\n</head>\n<body>\n"
        "<pavimero-template html=\"partials/header.html\" />\n"
        "<article>\n<h1>{{title}}</h1>\n<p class=\"meta\">{{date}}, {{tags}}</p>\n{{toc}}\n{{body}}"
        "</article>\n<pavimero-template html=\"partials/footer.html\" />\n</body>\n</html>\n");
    // The ten newest posts by date, the same choice as the home page layout in writeHugoSite.
    put(in / "index.html",
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>{{site.title}}</title>\n</head>\n<body>\n"
        "<pavimero-template html=\"partials/header.html\" />\n<ol>\n"
        "<pavimero-template html=\"partials/item.html\" data=\"posts/*.md\" sort=\"-date\" "
        "limit=\"10\" />\n</ol>\n<pavimero-template html=\"partials/footer.html\" />\n"
        "</body>\n</html>\n");
    put(in / "partials/item.html",
        "<li><a href=\"/posts/{{pageName}}/\">{{title}}</a> {{date}}\n{{summary}}</li>\n");
    for (std::uint64_t i = 0; i < n; ++i) {
      // Nothing in this branch draws from `r` before or between the posts. writeHugoSite counts on
      // that to produce the same ones.
      std::string post = markdownPost(r, i);
      // For "blog" the condition fails at once and the post stays as it is. For "broken" each
      // round adds one link to a page that is not there and one to a post that is. Posts are built
      // as folders under posts/, so from post 3 the link ../old-3-0/ means posts/old-3-0/. The
      // modulo sends the last post's next link to post 0.
      for (int k = 0; broken && k < 12; ++k) {
        post += "\nSee [the old page " + std::to_string(k) + "](../old-" + std::to_string(i) + "-" +
                std::to_string(k) + "/) and [the next post](../post" + std::to_string((i + 1) % n) +
                "/).\n";
      }
      put(in / "posts" / ("post" + std::to_string(i) + ".md"), post);
    }
  } else if (workload == "tagged") {
    // The blog's posts with 3 of 50 tags each: a page per tag and an
    // archive, both 20 posts to a page, and an index of the tags.
    put(in / "pavimeroConfig.json",
        "{\"edition\": 2, \"title\": \"The blog\", \"files\": [\"index.html\", "
        "\"tags/index.html\"], \"RepeatPages\": ["
        "{\"htmlPage\": \"post.html\", \"data\": \"posts/*.md\", \"output\": "
        "\"posts/{{pageName}}/\", \"sort\": \"-date\"}, "
        "{\"htmlPage\": \"archive.html\", \"data\": \"posts/*.md\", \"sort\": \"-date\", "
        "\"pageSize\": 20, \"output\": \"posts/page/{{pageNumber}}/\", \"firstOutput\": "
        "\"posts/\"}, "
        "{\"htmlPage\": \"tag.html\", \"data\": \"posts/*.md\", \"groupBy\": \"tags\", "
        "\"sort\": \"-date\", \"pageSize\": 20, \"output\": "
        "\"tags/{{slug}}/page/{{pageNumber}}/\", \"firstOutput\": \"tags/{{slug}}/\"}]}\n");
    put(in / "partials/header.html", header());
    put(in / "partials/footer.html", footer());
    // The previous and next links stand inside conditions on their urls, as the layout in
    // writeTaggedHugoSite wraps its own in `with`.
    put(in / "post.html",
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>{{title}} · {{site.title}}</title>\n</head>\n<body>\n"
        "<pavimero-template html=\"partials/header.html\" />\n"
        "<article>\n<h1>{{title}}</h1>\n<p class=\"meta\">{{date}}, "
        "<pavimero-template html=\"partials/tag.html\" each=\"tags\" /></p>\n{{toc}}\n{{body}}"
        "</article>\n<nav><pavimero-if key=\"prev.url\"><a href=\"{{prev.url}}\">"
        "{{prev.title}}</a></pavimero-if> <pavimero-if key=\"next.url\"><a href=\"{{next.url}}\">"
        "{{next.title}}</a></pavimero-if></nav>\n"
        "<pavimero-template html=\"partials/footer.html\" />\n</body>\n</html>\n");
    put(in / "partials/tag.html", "<a href=\"/tags/{{item|slug}}/\">{{item}}</a>\n");
    put(in / "index.html",
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>{{site.title}}</title>\n</head>\n<body>\n"
        "<pavimero-template html=\"partials/header.html\" />\n<ol>\n"
        "<pavimero-template html=\"partials/item.html\" data=\"posts/*.md\" sort=\"-date\" "
        "limit=\"10\" />\n</ol>\n<pavimero-template html=\"partials/footer.html\" />\n"
        "</body>\n</html>\n");
    put(in / "partials/item.html",
        "<li><a href=\"/posts/{{pageName}}/\">{{title}}</a> {{date}}\n{{summary}}</li>\n");
    put(in / "partials/entry.html",
        "<li><a href=\"/posts/{{pageName}}/\">{{title}}</a> {{date}}</li>\n");
    // Shared by the archive and the tag pages. Both are sorted by descending date, so the page
    // before holds the newer posts.
    const std::string links =
        "<nav><a href=\"{{prevUrl}}\">Newer</a> <a href=\"{{nextUrl}}\">Older</a></nav>\n";
    put(in / "archive.html",
        pagedAround("<h1>Posts, page {{pageNumber}} of {{pageCount}}</h1>\n<ol>\n"
                    "<pavimero-template html=\"partials/entry.html\" each=\"entries\" />\n"
                    "</ol>\n" +
                    links));
    put(in / "tag.html",
        pagedAround("<h1>{{name}}, page {{pageNumber}} of {{pageCount}}</h1>\n<ol>\n"
                    "<pavimero-template html=\"partials/entry.html\" each=\"entries\" />\n"
                    "</ol>\n" +
                    links));
    // Not paginated, but it takes its header and footer from the same frame. The entries are the
    // tags, the most used first, as in the terms layout of the Hugo site.
    put(in / "tags/index.html",
        pagedAround("<h1>Tags</h1>\n<ul>\n<pavimero-template html=\"partials/count.html\" "
                    "data=\"posts/*.md\" groupBy=\"tags\" sort=\"-count\" />\n</ul>\n"));
    put(in / "partials/count.html",
        "<li><a href=\"/tags/{{slug}}/\">{{name}}</a> {{count}}</li>\n");
    // The same second seed as in writeTaggedHugoSite, so both sites give a post the same tags.
    Random tags{seed + 1};
    for (std::uint64_t i = 0; i < n; ++i) {
      put(in / "posts" / ("post" + std::to_string(i) + ".md"), taggedPost(r, tags, i));
    }
  } else if (workload == "brokenPost") {
    put(in / "pavimeroConfig.json",
        "{\"edition\": 2, \"RepeatPages\": [{\"htmlPage\": \"post.html\", \"data\": "
        "\"posts/*.md\"}]}\n");
    put(in / "post.html", "<article>{{body}}</article>\n");
    std::string post = "---\ntitle: Many\n---\n";
    for (std::uint64_t i = 0; i < n; ++i) {
      // No page named gone<i>.html is written, so each paragraph holds one broken link and the
      // post has n of them.
      post += sentence(r, 60) + " [link " + std::to_string(i) + "](gone" + std::to_string(i) +
              ".html).\n\n";
    }
    put(in / "posts/many.md", post);
  } else if (workload == "brokenPage") {
    put(in / "pavimeroConfig.json", "{\"edition\": 2, \"files\": [\"index.html\"]}\n");
    put(in / "index.html",
        "<ul>\n<pavimero-template html=\"card.html\" data=\"cards.json\" />\n</ul>\n");
    // One template line makes all the broken links: the entries supply the names s0, s1 and so on,
    // and nothing is written under /p/.
    put(in / "card.html", "<li><a href=\"/p/{{name}}.html\">{{name}}</a></li>\n");
    std::string cards = "[\n";
    for (std::uint64_t i = 0; i < n; ++i) {
      cards += "{\"name\": \"s" + std::to_string(i) + (i + 1 < n ? "\"},\n" : "\"}\n");
    }
    put(in / "cards.json", cards + "]\n");
  } else if (workload == "deep") {
    put(in / "pavimeroConfig.json", "{\"edition\": 2, \"files\": [\"index.html\"]}\n");
    std::string page;
    // The opening tags all come before the text and the closing ones after it, so the depth is n:
    // with n = 2 the page is <div><div>x</div></div>.
    for (std::uint64_t i = 0; i < n; ++i) page += "<div>";
    page += "x";
    for (std::uint64_t i = 0; i < n; ++i) page += "</div>";
    put(in / "index.html", page + "\n");
  } else if (workload == "links") {
    // "files" and "copyRaw" together cover the fixed pages and files that linkedPost links to;
    // dropping one would leave a broken link in each post.
    put(in / "pavimeroConfig.json",
        "{\"edition\": 2, \"files\": [\"index.html\", \"about.html\", \"archive.html\", "
        "\"privacy.html\", \"style.css\"], \"RepeatPages\": [{\"htmlPage\": \"post.html\", "
        "\"data\": \"posts.json\"}], \"copyRaw\": [\"img\", \"app.js\"]}\n");
    put(in / "post.html", linkedPost());
    for (const char* page : {"index.html", "archive.html", "privacy.html"}) {
      put(in / page, "<p>A page of the site</p>\n");
    }
    // The id is the target of the link /about.html#contact in linkedPost.
    put(in / "about.html", "<p id=\"contact\">About</p>\n");
    put(in / "style.css", "body { margin: 0 }\n");
    put(in / "app.js", "console.log(1);\n");
    put(in / "img/logo.png", "PNG");
    std::string data = "[\n";
    // The quoted page name of a post, wrapped into 0 to n - 1 so that each link meets an existing
    // post. It is called only inside the loop below, where n is at least 1.
    auto post = [n](std::uint64_t k) { return "\"post" + std::to_string(k % n) + "\""; };
    for (std::uint64_t i = 0; i < n; ++i) {
      // n is added before 1 is taken off, so the unsigned value cannot go below zero. With n = 3,
      // post 0 has post2 before it, and post 2 has post0 after it.
      data += "  {\"pageName\": " + post(i) + ", \"title\": \"" + sentence(r, 30) +
              "\", \"prev\": " + post(i + n - 1) + ", \"next\": " + post(i + 1);
      for (int k = 0; k < 8; ++k) {
        // Related posts are computed, not drawn, and spread over the site: for i = 2 and n = 100
        // they start with post15, post28 and post41. On a small site they repeat and can name the
        // page itself: with n = 3, post 1 has itself as r2.
        data += ", \"r" + std::to_string(k) + "\": " + post(i * 7 + k * 13 + 1);
      }
      data += i + 1 < n ? "},\n" : "}\n";
    }
    put(in / "posts.json", data + "]\n");
  } else if (workload == "includes" || workload == "pasted") {
    bool include = workload == "includes";
    put(in / "pavimeroConfig.json",
        "{\"edition\": 2, \"RepeatPages\": [{\"htmlPage\": \"post.html\", \"data\": "
        "\"posts.json\"}]}\n");
    put(in / "partials/header.html", header());
    put(in / "partials/footer.html", footer());
    // The added "\n" stands for the newline that follows each tag in the other form, so the two
    // templates differ only in the tag or the text in its place.
    put(in / "post.html", include
                              ? postAround("<pavimero-template html=\"partials/header.html\" />\n",
                                           "<pavimero-template html=\"partials/footer.html\" />\n")
                              : postAround(header() + "\n", footer() + "\n"));
    std::string data = "[\n";
    // Neither form draws from `r` before this, so "includes" and "pasted" get the same posts.json
    // for the same n and seed.
    for (std::uint64_t i = 0; i < n; ++i) {
      data += "  {\"pageName\": \"post" + std::to_string(i) + "\", " + entryFields(r, i) +
              (i + 1 < n ? "},\n" : "}\n");
    }
    put(in / "posts.json", data + "]\n");
  } else {
    return false;
  }
  return true;
}

// Writes straight into `root`, in Hugo's own folders, not into webInput. The header and footer are
// the same text as the blog's partials.
bool writeHugoSite(std::uint64_t n, std::uint64_t seed, const fs::path& root) {
  Random r{seed};  // the posts of writeBenchSite("blog") for the same seed
  // The disabled kinds leave Hugo the home page and the posts to build, which are the pages that
  // the "blog" workload asks for.
  put(root / "config.toml",
      "baseURL = \"https://example.org/\"\ntitle = \"The blog\"\n"
      "disableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\", \"404\", \"section\"]\n"
      "[markup.goldmark.renderer]\nunsafe = true\n"
      // Its own highlighting of fenced code, as classes, and its contents of
      // h2 and h3, as the blog's pages show them.
      "[markup.highlight]\ncodeFences = true\nnoClasses = false\n"
      "[markup.tableOfContents]\nstartLevel = 2\nendLevel = 3\n");
  put(root / "layouts/partials/header.html", header());
  put(root / "layouts/partials/footer.html", footer());
  // The string given to .Date.Format is Go's reference date used as a pattern, so another day in
  // its place would change the format. The order of the parts follows the blog's post.html.
  put(root / "layouts/_default/single.html",
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>{{ .Title }} · {{ .Site.Title }}</title>\n</head>\n<body>\n"
      "{{ partial \"header.html\" . }}\n<article>\n<h1>{{ .Title }}</h1>\n"
      "<p class=\"meta\">{{ .Date.Format \"2006-01-02\" }}, {{ delimit .Params.tags \", \" }}"
      "</p>\n{{ .TableOfContents }}\n{{ .Content }}</article>\n{{ partial \"footer.html\" . }}\n"
      "</body>\n</html>\n");
  // The kinds that would use a list layout are disabled in the configuration, so one line is
  // enough here.
  put(root / "layouts/_default/list.html", "{{ .Title }}\n");
  put(root / "layouts/index.html",
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>{{ .Site.Title }}</title>\n</head>\n<body>\n{{ partial \"header.html\" . }}\n"
      "<ol>\n{{ range first 10 (where .Site.RegularPages \"Section\" \"posts\").ByDate.Reverse }}"
      "<li><a href=\"{{ .RelPermalink }}\">{{ .Title }}</a> {{ .Date.Format \"2006-01-02\" }}"
      "\n{{ .Summary }}</li>\n{{ end }}</ol>\n{{ partial \"footer.html\" . }}\n</body>\n</html>\n");
  for (std::uint64_t i = 0; i < n; ++i) {
    // The folder content/posts puts the posts in the section "posts", by which the home page
    // selects them.
    put(root / "content/posts" / ("post" + std::to_string(i) + ".md"), markdownPost(r, i));
  }
  return true;
}

// Both generators are seeded and used as in the "tagged" workload, and taggedPost is called once
// for each post in the same order, so text and tags agree.
bool writeTaggedHugoSite(std::uint64_t n, std::uint64_t seed, const fs::path& root) {
  Random r{seed};  // the posts of writeBenchSite("tagged") for the same seed
  Random tags{seed + 1};
  // Fewer kinds are disabled than in writeHugoSite, because the section list is the archive here
  // and the taxonomy and its terms are the tag pages. "paginate" matches the pageSize of 20 in the
  // "tagged" workload.
  put(root / "config.toml",
      "baseURL = \"https://example.org/\"\ntitle = \"The blog\"\npaginate = 20\n"
      "disableKinds = [\"RSS\", \"sitemap\", \"404\"]\n"
      "[taxonomies]\ntag = \"tags\"\n[markup.goldmark.renderer]\nunsafe = true\n");
  put(root / "layouts/partials/header.html", header());
  put(root / "layouts/partials/footer.html", footer());
  put(root / "layouts/_default/single.html",
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>{{ .Title }} · {{ .Site.Title }}</title>\n</head>\n<body>\n"
      "{{ partial \"header.html\" . }}\n<article>\n<h1>{{ .Title }}</h1>\n"
      "<p class=\"meta\">{{ .Date.Format \"2006-01-02\" }}, {{ range .GetTerms \"tags\" }}"
      "<a href=\"{{ .RelPermalink }}\">{{ .LinkTitle }}</a>\n{{ end }}</p>\n"
      "{{ .TableOfContents }}\n{{ .Content }}</article>\n<nav>{{ with .PrevInSection }}"
      "<a href=\"{{ .RelPermalink }}\">{{ .Title }}</a>{{ end }} {{ with .NextInSection }}"
      "<a href=\"{{ .RelPermalink }}\">{{ .Title }}</a>{{ end }}</nav>\n"
      "{{ partial \"footer.html\" . }}\n</body>\n</html>\n");
  // The archive of the posts and the page of each tag: 20 to a page.
  for (const char* layout : {"layouts/_default/list.html", "layouts/_default/term.html"}) {
    // One text serves both the section's list and a tag's page, as both are a title above a
    // paginated list of posts.
    put(root / layout,
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>{{ .Site.Title }}</title>\n</head>\n<body>\n{{ partial \"header.html\" . }}\n"
        "{{ $p := .Paginator }}<h1>{{ .Title }}, page {{ $p.PageNumber }} of {{ $p.TotalPages }}"
        "</h1>\n<ol>\n{{ range $p.Pages }}<li><a href=\"{{ .RelPermalink }}\">{{ .Title }}</a> "
        "{{ .Date.Format \"2006-01-02\" }}</li>\n{{ end }}</ol>\n<nav>{{ if $p.HasPrev }}"
        "<a href=\"{{ $p.Prev.URL }}\">Newer</a>{{ end }} {{ if $p.HasNext }}<a href=\""
        "{{ $p.Next.URL }}\">Older</a>{{ end }}</nav>\n{{ partial \"footer.html\" . }}\n"
        "</body>\n</html>\n");
  }
  // The index of all tags with their counts, the counterpart of tags/index.html in the "tagged"
  // workload.
  put(root / "layouts/_default/terms.html",
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>{{ .Site.Title }}</title>\n</head>\n<body>\n{{ partial \"header.html\" . }}\n"
      "<h1>Tags</h1>\n<ul>\n{{ range .Data.Terms.ByCount }}<li><a href=\""
      "{{ .Page.RelPermalink }}\">{{ .Page.LinkTitle }}</a> {{ .Count }}</li>\n{{ end }}</ul>\n"
      "{{ partial \"footer.html\" . }}\n</body>\n</html>\n");
  put(root / "layouts/index.html",
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>{{ .Site.Title }}</title>\n</head>\n<body>\n{{ partial \"header.html\" . }}\n"
      "<ol>\n{{ range first 10 (where .Site.RegularPages \"Section\" \"posts\").ByDate.Reverse }}"
      "<li><a href=\"{{ .RelPermalink }}\">{{ .Title }}</a> {{ .Date.Format \"2006-01-02\" }}"
      "\n{{ .Summary }}</li>\n{{ end }}</ol>\n{{ partial \"footer.html\" . }}\n</body>\n"
      "</html>\n");
  for (std::uint64_t i = 0; i < n; ++i) {
    put(root / "content/posts" / ("post" + std::to_string(i) + ".md"), taggedPost(r, tags, i));
  }
  return true;
}

namespace {

// Inserts `member` right after the opening brace unless the text already contains `key`, so a
// second call changes nothing and an existing value is kept. `member` has to end in a comma and
// the object must have a member already, or the JSON would break: {"files": ... becomes
// {"edition": 2, "files": ... here. With a missing or empty configuration, insert throws
// std::out_of_range, so the site must be written first.
void insertIntoConfig(const fs::path& root, std::string_view key, std::string_view member) {
  fs::path config = root / "webInput/pavimeroConfig.json";
  std::ifstream in(config, std::ios::binary);
  // The whole file has to be in memory before the output stream below opens the same path, since
  // opening it empties the file.
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (text.find(key) == std::string::npos) text.insert(1, member);
  std::ofstream(config, std::ios::binary) << text;
}

}  // namespace

// Each member is added only if its key is absent, and both go to the front, so a configuration
// with neither ends up with "checkLinks" before "edition".
void makeEditionTwo(const fs::path& root) {
  insertIntoConfig(root, "\"edition\"", "\"edition\": 2, ");
  // The template rules are compared here; the link check has a table of its own.
  insertIntoConfig(root, "\"checkLinks\"", "\"checkLinks\": false, ");
}

// A configuration that already names "checkLinks" is left as it is, whatever its value, so this
// can follow makeEditionTwo without adding the key twice.
void turnLinkCheckOff(const fs::path& root) {
  insertIntoConfig(root, "\"checkLinks\"", "\"checkLinks\": false, ");
}

}  // namespace pavimero
