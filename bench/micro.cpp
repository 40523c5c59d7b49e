// Micro-benchmarks of the hot paths: filling a template from one entry,
// scanning a page for tags by each edition's rules, and reading a data file
// of 100,000 entries.
#include <benchmark/benchmark.h>
#include <md4c-html.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "benchSites.h"
#include "dataEntries.h"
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
