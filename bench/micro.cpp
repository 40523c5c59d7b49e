// Micro-benchmarks of the hot paths: filling a template from one entry,
// scanning a page for tags by each edition's rules, reading a data file of
// 100,000 entries, highlighting code: by the library pavimero uses
// (KSyntaxHighlighting, through its plugin) against GNU source-highlight,
// which Debian 12 ships only as a command (its library cannot be installed
// beside Boost 1.81), so it is timed as one process over the same code;
// and reading one page of the link bench and one post of the blog as
// built: by the reader of HTML, by gumbo (when the bench is built with
// it), and for the preview's script.
#include <benchmark/benchmark.h>
#include <md4c-html.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef PAVIMERO_MICRO_GUMBO
#include <gumbo.h>
#endif

#include "benchSites.h"
#include "dataEntries.h"
#include "highlighting.h"
#include "pageLinks.h"
#include "serveHttp.h"
#include "substitution.h"
#include "templateFiles.h"
#include "templateTags.h"

namespace pavimero {

namespace fs = std::filesystem;

namespace {

// Aborts when the parser reports an error, so that a benchmark cannot go on to time an empty or
// partial set of entries.
DataEntries entriesOf(std::string text) {
  DataEntries entries;
  if (!parseDataEntries(std::move(text), "data.json", entries).empty()) std::abort();
  return entries;
}

// Template and entry are prepared outside the loop, so the timed part is the filling alone. The
// rate counts output bytes: after the loop `out` still holds one filled card.
void fillOneEntry(benchmark::State& state) {
  DataEntries entries = entriesOf(listingData(1, 42));
  std::string card = cardTemplate();
  PreparedTemplate prepared = prepareTemplate(card);
  FillPlan plan;
  std::string out;
  for (auto _ : state) {
    // Emptying the string in practice keeps its memory, so later rounds measure filling and not
    // allocation.
    out.clear();
    appendFilled(out, prepared, plan, entries[0]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(fillOneEntry);

// Repeats one line until the page has at least 1 MB. The line contains markup but no tag to find,
// so the scanners have to walk the whole page.
std::string pageWithoutTags() {
  std::string page;
  while (page.size() < (1 << 20)) {
    page += "<p class=\"text\">An ordinary line of a page, no tag on it at all.</p>\n";
  }
  return page;
}

void scanPageForTagLines(benchmark::State& state) {
  std::string page = pageWithoutTags();
  for (auto _ : state) {
    TagScan scan = scanTagLines(page);
    benchmark::DoNotOptimize(scan.tags.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(scanPageForTagLines);

// Same page and same byte count as scanPageForTagLines, so the two rates compare the scanners
// directly.
void scanPageForTagsAsHtml(benchmark::State& state) {
  std::string page = pageWithoutTags();
  for (auto _ : state) {
    TagScan scan = scanTags(page, knownTagAttributes());
    benchmark::DoNotOptimize(scan.tags.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(scanPageForTagsAsHtml);

// Markdown of the blog's posts: as md4c renders it alone (what its md2html
// does with a file), and as a placeholder {{x|markdown}} fills it.
std::string blogMarkdown() {
  // The folder has a fixed name and is cleared before and after use, so two runs at the same time
  // would disturb each other.
  fs::path dir = fs::temp_directory_path() / "pavimero-micro-blog";
  fs::remove_all(dir);
  writeBenchSite("blog", 200, 42, dir);
  std::string all;
  for (const auto& entry : fs::directory_iterator(dir / "webInput/posts")) {
    std::ifstream in(entry.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), {});
  }
  fs::remove_all(dir);
  return all;
}

// md4c hands over its output in pieces through this callback; `out` is the string passed as user
// data to md_html.
void appendPiece(const MD_CHAR* text, MD_SIZE size, void* out) {
  static_cast<std::string*>(out)->append(text, size);
}

void renderMarkdownWithMd4cAlone(benchmark::State& state) {
  std::string markdown = blogMarkdown();
  std::string out;
  for (auto _ : state) {
    out.clear();
    md_html(markdown.data(), static_cast<MD_SIZE>(markdown.size()), appendPiece, &out,
            MD_DIALECT_GITHUB, 0);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * markdown.size()));
}
BENCHMARK(renderMarkdownWithMd4cAlone)->Unit(benchmark::kMillisecond);

// The rate counts Markdown bytes read, as in renderMarkdownWithMd4cAlone, so the difference shows
// the cost of the placeholder path.
void renderMarkdownThroughAPlaceholder(benchmark::State& state) {
  std::string markdown = blogMarkdown();
  DataField field{"x", markdown};
  PreparedTemplate prepared = prepareTemplate("{{x|markdown}}");
  FillPlan plan;
  std::string out;
  for (auto _ : state) {
    out.clear();
    appendFilled(out, prepared, plan, DataEntry(&field, 1));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * markdown.size()));
}
BENCHMARK(renderMarkdownThroughAPlaceholder)->Unit(benchmark::kMillisecond);

// About 256 KB of real code in each language, from this checkout (C++, shell)
// and the machine's Python: what a blog's code blocks hold.
std::string codeOf(const std::string& language) {
  std::vector<fs::path> files;
  fs::path source = fs::path(PAVIMERO_SOURCE_DIR);
  if (language == "cpp") {
    for (const auto& e : fs::recursive_directory_iterator(source / "src")) {
      if (e.path().extension() == ".cpp") files.push_back(e.path());
    }
  } else if (language == "python") {
    for (const auto& e : fs::directory_iterator("/usr/lib/python3.11")) {
      if (e.path().extension() == ".py") files.push_back(e.path());
    }
  } else {
    for (const auto& e : fs::directory_iterator(source / "tools")) {
      if (e.path().extension() == ".sh") files.push_back(e.path());
    }
    files.push_back(source / "tests/package_test.sh");
    files.push_back(source / ".ci/run");
  }
  std::sort(files.begin(), files.end());
  std::string code;
  for (std::size_t round = 0; code.size() < (256 << 10) && round < 64; ++round) {
    for (const fs::path& f : files) {
      std::ifstream in(f, std::ios::binary);
      code.append(std::istreambuf_iterator<char>(in), {});
      if (code.size() >= (256 << 10)) break;
    }
  }
  return code;
}

// The code cut into blocks of 30 lines, as posts hold it.
std::vector<std::string> blocksOf(const std::string& code) {
  std::vector<std::string> blocks(1);
  int lines = 0;
  for (char c : code) {
    blocks.back() += c;
    if (c == '\n' && ++lines % 30 == 0) blocks.emplace_back();
  }
  return blocks;
}

void highlightWithKSyntaxHighlighting(benchmark::State& state, const std::string& language) {
  std::vector<std::string> blocks = blocksOf(codeOf(language));
  std::size_t bytes = 0;
  for (const std::string& b : blocks) bytes += b.size();
  std::string out;
  if (!appendHighlighted(out, language, "x")) {
    state.SkipWithError("no highlighting plugin");
    return;
  }
  for (auto _ : state) {
    for (const std::string& b : blocks) {
      out.clear();
      appendHighlighted(out, language, b);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK_CAPTURE(highlightWithKSyntaxHighlighting, cpp, std::string("cpp"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(highlightWithKSyntaxHighlighting, python, std::string("python"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(highlightWithKSyntaxHighlighting, sh, std::string("sh"))
    ->Unit(benchmark::kMillisecond);

// source-highlight's command over the same code in one file: one process,
// so its start (about 13 ms) is shared by all of it; one process a block
// would cost that start for each.
void highlightWithSourceHighlightCommand(benchmark::State& state, const std::string& language) {
  std::string code = codeOf(language);
  fs::path file = fs::temp_directory_path() / ("pavimero-micro-code." + language);
  std::ofstream(file, std::ios::binary) << code;
  std::string command = "source-highlight -s " +
                        std::string(language == "python" ? "python" : language) +
                        " -f html-css -i " + file.string() + " -o /dev/null 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    state.SkipWithError("source-highlight is not installed");
    return;
  }
  for (auto _ : state) {
    int status = std::system(command.c_str());
    benchmark::DoNotOptimize(status);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * code.size()));
  fs::remove(file);
}
BENCHMARK_CAPTURE(highlightWithSourceHighlightCommand, cpp, std::string("cpp"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(highlightWithSourceHighlightCommand, python, std::string("python"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(highlightWithSourceHighlightCommand, sh, std::string("sh"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The page `page` of the output of a bench site of `workload` with 3
// entries, as pavimero (beside this program) builds it.
std::string builtPage(const std::string& workload, const std::string& page) {
  fs::path dir = fs::temp_directory_path() / ("pavimero-micro-" + workload);
  fs::remove_all(dir);
  writeBenchSite(workload, 3, 42, dir);
  fs::path pavimero = fs::read_symlink("/proc/self/exe").parent_path() / "pavimero";
  std::string command =
      "cd '" + dir.string() + "' && '" + pavimero.string() + "' --quiet 2>/dev/null";
  if (std::system(command.c_str()) != 0) std::abort();
  std::string built = fileText(dir / "webOutput" / page);
  fs::remove_all(dir);
  if (built.empty()) std::abort();
  return built;
}

const std::string& linksPage() {
  static const std::string page = builtPage("links", "post1.html");
  return page;
}

const std::string& blogPost() {
  static const std::string page = builtPage("blog", "posts/post1/index.html");
  return page;
}

void readLinksPageByTheReader(benchmark::State& state) {
  const std::string& page = linksPage();
  for (auto _ : state) {
    PageLinks links = readPageLinks(page);
    benchmark::DoNotOptimize(links.links.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(readLinksPageByTheReader);

void readBlogPostByTheReader(benchmark::State& state) {
  const std::string& page = blogPost();
  for (auto _ : state) {
    PageLinks links = readPageLinks(page);
    benchmark::DoNotOptimize(links.links.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(readBlogPostByTheReader);

#ifdef PAVIMERO_MICRO_GUMBO
void parseWithGumbo(benchmark::State& state, const std::string& page) {
  for (auto _ : state) {
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
    benchmark::DoNotOptimize(out->root);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void readLinksPageByGumbo(benchmark::State& state) { parseWithGumbo(state, linksPage()); }
BENCHMARK(readLinksPageByGumbo);

void readBlogPostByGumbo(benchmark::State& state) { parseWithGumbo(state, blogPost()); }
BENCHMARK(readBlogPostByGumbo);
#endif

void placeReloadScriptInLinksPage(benchmark::State& state) {
  const std::string& page = linksPage();
  for (auto _ : state) benchmark::DoNotOptimize(reloadScriptPlaceIn(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(placeReloadScriptInLinksPage);

void placeReloadScriptInBlogPost(benchmark::State& state) {
  const std::string& page = blogPost();
  for (auto _ : state) benchmark::DoNotOptimize(reloadScriptPlaceIn(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(placeReloadScriptInBlogPost);

// The parser consumes its text, so each round needs a new copy, made while the clock is paused.
// The entries live inside the loop, so freeing them is timed along with the parsing.
void readDataFileOf100000Entries(benchmark::State& state) {
  std::string data = listingData(100000, 42);
  for (auto _ : state) {
    state.PauseTiming();
    std::string text = data;  // the file as read, which the entries keep
    state.ResumeTiming();
    DataEntries entries;
    Error e = parseDataEntries(std::move(text), "data.json", entries);
    benchmark::DoNotOptimize(e.text.data());
    benchmark::DoNotOptimize(entries.fields.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(readDataFileOf100000Entries)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace pavimero

BENCHMARK_MAIN();
