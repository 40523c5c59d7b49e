#include "site.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "dataEntries.h"
#include "places.h"
#include "pruneOutput.h"
#include "rawCopies.h"
#include "repeatedPages.h"
#include "substitution.h"
#include "templating.h"
#include "textOut.h"
#include "workItems.h"

namespace {

std::string_view extensionOf(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// The error about what the configuration says at `at`, shown there.
Error configError(const Site& site, std::size_t at, const std::string& what) {
  const std::string& text = site.config.places.text;
  return Error(placeText(site.paths.config, text, at) + ": " + what).at(text, at);
}

// Makes one page of `files` ready: an HTML page built with its template tags,
// a CSS page as it is. A large page goes to its new file as it is built.
Error preparePage(const Site& site, std::string_view fName, WorkItem& item, PageMemo& memo,
                  TemplateCache& templates) {
  std::string input = joinPath(site.paths.input, fName);
  BuildStep step("building page " + input);
  item.steps = liveBuildSteps();  // for the placing too
  if (extensionOf(fName) == "css") return readFile(input, item.bytes);
  TemplatingContext context{site.paths.input, Edition::one, templates, memo, item.report};
  TextOut out;
  out.drain = [&item](std::string_view piece) {
    if (!item.file) item.file = std::make_unique<OutputFile>(item.target, *item.how, item.record);
    return item.file->write(piece);
  };
  Error e = putTemplates(context, fName, out);
  item.bytes = std::move(out.text);
  return e;
}

Error buildPages(Site& site, WorkRunner& runner, std::vector<PageMemo>& memos,
                 TemplateCache& templates) {
  Diagnostics& d = runner.pending();
  std::size_t group = site.claims.group({site.paths.config, "files element", "files elements"});
  const std::vector<std::size_t>& places = site.config.places.files;
  for (std::size_t i = 0; i < site.config.Files.size(); ++i) {
    const std::string& fName = site.config.Files[i];
    if (fName.empty()) continue;  // warned about when the configuration was read
    std::size_t at = i < places.size() ? places[i] : 0;
    std::string_view extension = extensionOf(fName);
    if (extension != "html" && extension != "css") {
      Error e =
          d.warn(placeText(site.paths.config, site.config.places.text, at) + ": " + quoted(fName) +
                 " under files is neither html nor css, so it was skipped; copyRaw copies "
                 "such files");
      if (!e.empty()) return std::move(e).at(site.config.places.text, at);
      continue;
    }
    std::string problem = outputNameProblem(fName, site.paths.output);
    if (!problem.empty())
      return configError(site, at, "files name " + quoted(fName) + " " + problem);
    std::unique_ptr<WorkItem> item = runner.item();
    item->target = joinPath(site.paths.output, fName);
    item->claimed = true;
    item->claimGroup = group;
    item->claimItem = i;
    item->prepare = [&site, &fName, &memos, &templates](WorkItem& self, std::size_t thread) {
      return preparePage(site, fName, self, memos[thread], templates);
    };
    Error e = runner.add(std::move(item));
    if (!e.empty()) return e;
  }
  return {};
}

Error copyRaw(Site& site, WorkRunner& runner) {
  std::size_t group = site.claims.group({site.paths.config, "copyRaw element", "copyRaw elements"});
  std::size_t element = 0;
  RawCopy copy{site.paths.config, site.config.places.text, runner.pending(),
               [&runner, group, &element](std::string source, std::string target) {
                 std::unique_ptr<WorkItem> item = runner.item();
                 item->copyFrom = std::move(source);
                 item->target = std::move(target);
                 item->claimed = true;
                 item->claimGroup = group;
                 item->claimItem = element;
                 return runner.add(std::move(item));
               },
               [&runner](std::string target) {
                 std::unique_ptr<WorkItem> item = runner.item();
                 item->target = std::move(target);
                 item->folder = true;
                 return runner.add(std::move(item));
               }};
  const std::vector<std::size_t>& places = site.config.places.copyRaw;
  for (std::size_t i = 0; i < site.config.CopyRaw.size(); ++i) {
    const std::string& fName = site.config.CopyRaw[i];
    if (fName.empty()) continue;  // warned about when the configuration was read
    element = i;
    Error e = copyRawName(copy, site.paths.input, fName, site.paths.output,
                          i < places.size() ? places[i] : 0);
    if (!e.empty()) return e;
  }
  return {};
}

// The build up to pruning; the first error ends it.
Error runBuild(Site& site) {
  Diagnostics& d = site.diagnostics;
  site.output.on = site.options.prune;
  d.progress("getting files from /webInput");
  // "conifg" is misspelt on purpose: sites and their tests check these bytes.
  d.progress("getting conifg from file pavimeroConfig.json");
  Error e = readPavimeroConfig(site.paths.config, site.config, d);
  if (!e.empty()) return e;
  d.progress("configuration:");
  std::string files = "[";
  for (std::size_t i = 0; i < site.config.Files.size(); ++i) {
    if (i > 0) files += ' ';
    files += site.config.Files[i];
  }
  files += ']';
  d.line(files);
  d.progress("templating");
  // An existing folder is fine; any other failure shows at the first write.
  ::mkdir(site.paths.output.c_str(), 0777);
  e = buildSite(site);
  if (!e.empty()) return e;
  d.progress("webpage finished, files at /webOutput");
  if (site.options.prune) return pruneOutput(site.paths.output, site.output, d);
  return {};
}

}  // namespace

Error buildSite(Site& site) {
  // What each build thread keeps from page to page, for as long as the
  // runner's threads may use it. A thread decodes a large data file of a
  // template tag on all the threads: the other items wait for its page in
  // order anyway.
  std::vector<PageMemo> memos(std::max<std::size_t>(site.options.jobs, 1));
  for (PageMemo& memo : memos) memo.dataFiles.threads = memos.size();
  TemplateCache templates;
  WorkRunner runner(site.options.jobs, site.diagnostics, site.options.write, site.output,
                    site.claims);
  Error e = buildPages(site, runner, memos, templates);
  if (e.empty()) {
    runner.pending().phase("starting to generate Pages to repeat");
    RepeatedPagesContext context{site.paths.input,
                                 site.paths.output,
                                 site.paths.config,
                                 site.config.places.text,
                                 site.options.jobs,
                                 Edition::one,
                                 runner,
                                 site.claims,
                                 memos,
                                 templates};
    e = buildRepeatedPages(context, site.config.RepeatPages, site.config.places.repeatPages);
  }
  if (e.empty()) e = copyRaw(site, runner);
  e = e.empty() ? runner.finish() : runner.stopWith(std::move(e));
  if (e.empty()) e = site.claims.warnAll(site.diagnostics);
  return e;
}

int build(Site& site) {
  check(runBuild(site));
  return 0;
}
