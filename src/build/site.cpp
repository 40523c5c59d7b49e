#include "site.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "buildLog.h"
#include "buildRecord.h"
#include "buildReport.h"
#include "dataEntries.h"
#include "globNames.h"
#include "keptLists.h"
#include "linkCheck.h"
#include "onThreads.h"
#include "paths.h"
#include "places.h"
#include "pruneOutput.h"
#include "rawCopies.h"
#include "repeatedPages.h"
#include "sitemap.h"
#include "substitution.h"
#include "templating.h"
#include "textOut.h"
#include "workItems.h"

namespace pavimero {

namespace {

using Clock = std::chrono::steady_clock;

std::string_view extensionOf(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// What the pages phase does with a name of `files`.
enum class PageKind { page, copied, skipped };

PageKind pageKindOf(std::string_view name, Edition edition) {
  std::string_view extension = extensionOf(name);
  if (extension == "css") return PageKind::copied;
  // Edition 1 builds HTML pages only; edition 2 any text (a feed, robots.txt).
  if (edition == Edition::one && extension != "html") return PageKind::skipped;
  return PageKind::page;
}

// The site values: the configuration's title, author, github and website,
// the members of its "site", and the build's date and time, by key.
struct SiteValues {
  std::vector<std::unique_ptr<std::string>> texts;
  std::vector<DataField> fields;
};

void makeSiteValues(const Site& site, SiteValues& values) {
  std::vector<std::pair<std::string, std::string>> named = {{"title", site.config.Title},
                                                            {"author", site.config.Author},
                                                            {"github", site.config.Github},
                                                            {"website", site.config.Website},
                                                            {"baseUrl", site.config.BaseUrl}};
  for (const auto& member : site.config.Site) named.push_back(member);
  std::time_t when = static_cast<std::time_t>(site.options.buildTime);
  std::tm utc{};
  gmtime_r(&when, &utc);
  char date[16];
  char time[32];
  std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
  std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%SZ", &utc);
  named.emplace_back("buildDate", date);
  named.emplace_back("buildTime", time);
  // Of a name given twice, the later counts: the "site" member over the key.
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (i + 1 < named.size() && named[i + 1].first == named[i].first) continue;
    values.texts.push_back(std::make_unique<std::string>("site." + named[i].first));
    const std::string& key = *values.texts.back();
    values.texts.push_back(std::make_unique<std::string>(named[i].second));
    values.fields.push_back({key, *values.texts.back()});
  }
}

// One name of `files` or `copyRaw` as the phases take it: a glob stands for
// each file it matches.
struct ListedName {
  std::string name;
  std::size_t element;  // in the configuration's list
  std::size_t at;       // where that element is written
};

// The names of the list `names`, written at `places`, with every glob
// replaced by its matches; a file that an earlier glob or name of the list
// already named is not taken again for a glob. A glob that matches nothing
// is warned about.
Error listedNames(const Site& site, const std::vector<std::string>& names,
                  const std::vector<std::size_t>& places, std::string_view list,
                  GlobMatches matches, Diagnostics& d, std::vector<ListedName>& out) {
  std::set<std::string> taken;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (name.empty()) continue;  // warned about when the configuration was read
    std::size_t at = i < places.size() ? places[i] : 0;
    if (!isGlob(name)) {
      taken.insert(normalizedPath(name));
      out.push_back({name, i, at});
      continue;
    }
    std::vector<std::string> found = globMatches(site.paths.input, name, matches);
    if (found.empty()) {
      Error e = d.warn(errorAt(Kind::notFound, site.paths.config, site.config.places.text, at,
                               quoted(name) + " under " + std::string(list) +
                                   " matches nothing in " + site.paths.input));
      if (!e.empty()) return e;
    }
    for (std::string& match : found) {
      if (taken.insert(normalizedPath(match)).second) out.push_back({std::move(match), i, at});
    }
  }
  return {};
}

// Makes one page of `files` ready: a page built with its template tags, a
// CSS page as it is. A large page goes to its new file as it is built.
Error preparePage(const BuildSession& session, std::string_view name, WorkItem& item,
                  std::size_t thread) {
  std::string input = joinPath(session.input, name);
  if (session.inputs != nullptr) session.inputs->note(input);
  BuildStep step("building page " + input);
  item.steps = liveBuildSteps();  // for the placing too
  if (pageKindOf(name, session.edition) == PageKind::copied) return readFile(input, item.bytes);
  PageWay way{.streamed = true};
  if (session.trust != nullptr) {
    PageKey key;
    key.add("page");
    key.add(name);
    way.key = key.value();
  }
  return makePage(session, item, thread, std::move(way),
                  [name](const TemplatingContext& context, TextOut& out) {
                    return putTemplates(context, name, out);
                  });
}

Error buildPages(Site& site, BuildSession& session) {
  WorkRunner& runner = session.runner;
  Diagnostics& d = runner.pending();
  std::size_t group = site.claims.group({site.paths.config, "files element", "files elements"});
  std::size_t tally = runner.tally(Tally::Kind::pages);
  auto names = std::make_shared<std::vector<ListedName>>();
  Error e = listedNames(site, site.config.Files, site.config.places.files, "files",
                        GlobMatches::files, d, *names);
  if (!e.empty()) return e;
  session.expectedPages += names->size();
  // A page that a later name of the list writes again, before any name that
  // stops the build, is not written for nothing.
  std::vector<std::string> targets(names->size());
  for (std::size_t k = 0; k < names->size(); ++k) {
    const std::string& fName = (*names)[k].name;
    if (!outputNameProblem(fName, site.paths.output).empty()) break;
    if (pageKindOf(fName, site.config.edition) != PageKind::skipped) {
      targets[k] = joinPath(site.paths.output, fName);
    }
  }
  std::vector<std::uint64_t> hashes(targets.size());
  for (std::size_t k = 0; k < targets.size(); ++k) hashes[k] = normalizedHash(targets[k]);
  std::vector<char> writtenAgain = writtenAgainLater(targets, hashes);
  for (std::size_t k = 0; k < names->size(); ++k) {
    const ListedName& listed = (*names)[k];
    const std::string& fName = listed.name;
    std::size_t at = listed.at;
    if (pageKindOf(fName, site.config.edition) == PageKind::skipped) {
      e = d.warn(errorAt(Kind::other, site.paths.config, site.config.places.text, at,
                         quoted(fName) +
                             " under files is neither html nor css, so it was skipped; copyRaw "
                             "copies such files"));
      if (!e.empty()) return e;
      continue;
    }
    std::string problem = outputNameProblem(fName, site.paths.output);
    if (!problem.empty())
      return configError(session, at, "files name " + quoted(fName) + " " + problem);
    std::unique_ptr<WorkItem> item = runner.item();
    item->target = joinPath(site.paths.output, fName);
    item->superseded = writtenAgain[k] != 0;
    item->claimed = true;
    item->claimGroup = group;
    item->claimItem = listed.element;
    item->tally = tally;
    item->copiedAsIs = pageKindOf(fName, site.config.edition) == PageKind::copied;
    // The names live as long as any of their items.
    item->prepare = [&session, names, &fName](WorkItem& self, std::size_t thread) {
      return preparePage(session, fName, self, thread);
    };
    e = runner.add(std::move(item));
    if (!e.empty()) return e;
  }
  return {};
}

Error copyRaw(Site& site, WorkRunner& runner) {
  std::size_t group = site.claims.group({site.paths.config, "copyRaw element", "copyRaw elements"});
  std::size_t tally = runner.tally(Tally::Kind::raw);
  std::size_t element = 0;
  RawCopy copy{site.paths.config, site.config.places.text, runner.pending(),
               [&runner, group, &element, tally](std::string source, std::string target) {
                 std::unique_ptr<WorkItem> item = runner.item();
                 item->copyFrom = std::move(source);
                 item->target = std::move(target);
                 item->claimed = true;
                 item->claimGroup = group;
                 item->claimItem = element;
                 item->tally = tally;
                 return runner.add(std::move(item));
               },
               [&runner](std::string target) {
                 std::unique_ptr<WorkItem> item = runner.item();
                 item->target = std::move(target);
                 item->folder = true;
                 return runner.add(std::move(item));
               }};
  std::vector<ListedName> names;
  Error e = listedNames(site, site.config.CopyRaw, site.config.places.copyRaw, "copyRaw",
                        GlobMatches::filesAndFolders, runner.pending(), names);
  if (!e.empty()) return e;
  for (const ListedName& listed : names) {
    element = listed.element;
    // Edition 2 reads "img/" as the folder img, so its files are named
    // ./webOutput/img/a.png; edition 1 joins the names as written.
    std::string_view name = listed.name;
    if (site.config.edition == Edition::two) {
      while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    }
    e = copyRawName(copy, site.paths.input, name, site.paths.output, listed.at);
    if (!e.empty()) return e;
  }
  return {};
}

// Edition 2's report of a complete build: a line for each part that placed
// files, then the summary.
void giveShortReport(Site& site, const std::vector<Tally>& tallies, std::size_t drafts,
                     double seconds) {
  Diagnostics& d = site.diagnostics;
  std::size_t written = 0;
  std::size_t kept = 0;
  for (const Tally& tally : tallies) {
    std::size_t files = tally.written + tally.kept + tally.dropped;
    written += tally.written;
    kept += tally.kept;
    if (files == 0) continue;
    switch (tally.kind) {
      case Tally::Kind::pages:
        d.report(pagesLine(tally.written + tally.dropped - tally.copied, tally.kept, tally.copied),
                 Color::Green);
        break;
      case Tally::Kind::repeated:
        d.report(repeatedLine(files, tally.name), Color::Green);
        break;
      case Tally::Kind::raw:
        d.report(rawCopiesLine(files), Color::Green);
        break;
    }
  }
  std::size_t warnings = d.warningsGiven();
  d.report(summaryLine(site.paths.output, seconds, written, kept, warnings, drafts),
           warnings > 0 ? Color::Yellow : Color::Green);
}

// Draws the count of a long build, from half a second on, at most ten times
// a second.
class CountDrawer {
 public:
  CountDrawer(Diagnostics& d, const BuildSession& session, Clock::time_point start)
      : d_(d), session_(session), start_(start) {}

  void operator()() {
    Clock::time_point now = Clock::now();
    if (now - start_ < std::chrono::milliseconds(500) ||
        now - drawn_ < std::chrono::milliseconds(100)) {
      return;
    }
    drawn_ = now;
    std::size_t pages = 0;
    std::size_t copied = 0;
    for (const Tally& tally : session_.runner.tallies()) {
      (tally.kind == Tally::Kind::raw ? copied : pages) +=
          tally.written + tally.kept + tally.dropped;
    }
    d_.drawCount(countLine(pages, std::max(pages, session_.expectedPages), copied));
  }

 private:
  Diagnostics& d_;
  const BuildSession& session_;
  Clock::time_point start_;
  Clock::time_point drawn_;
};

Error writeSitemap(Site& site);

// The three phases, in order; the first error ends them.
// The phases in order, the first error ending them, then what the runner
// holds placed; the drafts' pages are kept in the site.
Error runPhases(Site& site, BuildSession& session) {
  WorkRunner& runner = session.runner;
  Error e = buildPages(site, session);
  if (e.empty()) {
    runner.pending().phase("starting to generate Pages to repeat");
    e = buildRepeatedPages(session, site.config.RepeatPages, site.config.places.repeatPages);
  }
  if (e.empty()) e = copyRaw(site, runner);
  site.draftPages = std::move(session.draftPages);
  return e.empty() ? runner.finish() : runner.stopWith(std::move(e));
}

// What follows the phases once every page is in place: files written twice,
// the sitemap (before the links, since a page may link to it), the link
// check against the output as a reader will find it.
Error afterThePhases(Site& site, const std::string& writtenTwicePath,
                     std::vector<LinkBook>* linkBooks, const LinkRecords& linkRecords) {
  Error e = site.claims.warnAll(site.diagnostics);
  if (e.empty() && site.config.edition == Edition::two) {
    e = writeKeptList(writtenTwicePath, site.claims.writtenTwice(), site.options.write);
  }
  if (e.empty() && !site.config.BaseUrl.empty()) e = writeSitemap(site);
  if (e.empty() && linkBooks != nullptr) {
    // Kept for the next build whatever this one finds, and written while
    // the links are checked (which leaves the books' records alone).
    onThreads(2, [&](std::size_t k) {
      if (k == 1) {
        linkRecords.save(*linkBooks, site.options.write);
      } else {
        e = checkLinks(*linkBooks, site.output, site.options.prune, site.paths.output,
                       site.diagnostics);
      }
    });
  }
  return e;
}

// `given`, where the build is recorded, learns what it gave up to its report.
Error buildPhases(Site& site, Clock::time_point start, BuildGiven* given, PageTrust* trust) {
  // What each build thread keeps from page to page, for as long as the
  // runner's threads may use it. A thread decodes a large data file of a
  // template tag on all the threads: the other items wait for its page in
  // order anyway.
  std::vector<PageMemo> memos(std::max<std::size_t>(site.options.jobs, 1));
  InputLog* inputs = site.options.inputsFd >= 0 || given != nullptr ? &site.inputs : nullptr;
  for (PageMemo& memo : memos) {
    memo.dataFiles.threads = memos.size();
    memo.dataFiles.lists = site.config.edition == Edition::two;
    memo.dataFiles.inputs = inputs;
  }
  TemplateCache templates;
  templates.inputs = inputs;
  MarkdownLists markdownLists;
  markdownLists.inputs = inputs;
  WorkRunner runner(site.options.jobs, site.diagnostics, site.options.write, site.output,
                    site.claims);
  SiteValues values;
  makeSiteValues(site, values);
  BuildSession session{.input = site.paths.input,
                       .output = site.paths.output,
                       .configPath = site.paths.config,
                       .configText = site.config.places.text,
                       .edition = site.config.edition,
                       .threads = site.options.jobs,
                       .drafts = site.options.drafts,
                       .runner = runner,
                       .claims = site.claims,
                       .memos = memos,
                       .templates = templates,
                       .markdownLists = markdownLists,
                       .siteValues = values.fields,
                       .inputs = inputs,
                       .trust = trust};
  if (trust != nullptr) {
    trust->pages.resize(memos.size());
    trust->kept.assign(memos.size(), 0);
    trust->toldByBytes.assign(memos.size(), 0);
  }
  std::vector<LinkBook> linkBooks;
  LinkRecords linkRecords;
  if (linksChecked(site.config)) {
    linkBooks.resize(memos.size());
    session.links = &linkBooks;
    linkRecords.load(linkRecordsPath(site.paths.output));
    session.linkRecords = &linkRecords;
  }
  // Edition 2 keeps what it learns for the next build beside the output;
  // edition 1 writes nothing there.
  std::string writtenTwicePath = keptListPath(site.paths.output, "written-twice");
  if (site.config.edition == Edition::two) {
    runner.onReported = CountDrawer(site.diagnostics, session, start);
    runner.holdBack(readKeptList(writtenTwicePath));
  }
  Error e = runPhases(site, session);
  site.diagnostics.eraseCount();
  if (e.empty()) e = markdownLists.warnPlainCode(site.diagnostics);
  if (e.empty()) e = afterThePhases(site, writtenTwicePath, session.links, linkRecords);
  if (e.empty() && given != nullptr) {
    given->written = site.diagnostics.recorded();
    given->warnings = site.diagnostics.warningsGiven() - given->warnings;
    given->tallies = runner.tallies();
    given->draftsLeftOut = session.draftsLeftOut;
    // A page kept from a build that named its time is of that build's time.
    bool kept = trust != nullptr && keptPages(*trust) > 0;
    given->namesBuildTime = templates.namesBuildTime() || (kept && trust->lastNamedBuildTime);
  }
  if (e.empty() && site.config.edition == Edition::two) {
    giveShortReport(site, runner.tallies(), session.draftsLeftOut,
                    std::chrono::duration<double>(Clock::now() - start).count());
  }
  return e;
}

// The day `path` last changed, in UTC, as a sitemap writes it; empty when it
// cannot be told.
std::string lastChanged(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  std::tm utc{};
  gmtime_r(&st.st_mtim.tv_sec, &utc);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &utc);
  return day;
}

// Whether the page at `path` asks robots not to index it; its head is read.
bool pageAsksNotToIndex(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  std::string head(65536, '\0');
  ssize_t n = ::pread(fd.get(), head.data(), head.size(), 0);
  head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return asksNotToIndex(head);
}

// The sitemap of a site with a baseUrl: every .html file the build wrote or
// kept, its 404.html pages and those that ask not to be indexed left out.
// Written as the pages are, so an unchanged one is kept.
Error writeSitemap(Site& site) {
  std::string folder = normalizedPath(site.paths.output) + "/";
  std::set<std::string> paths;
  for (const std::string& written : site.output.paths) {
    std::string path = normalizedPath(written);
    if (path.rfind(folder, 0) == 0) paths.insert(path.substr(folder.size()));
  }
  if (paths.count("sitemap.xml") > 0) {
    return site.diagnostics.warn(joinPath(site.paths.output, "sitemap.xml") +
                                 " is a page of the site, which it keeps; no sitemap is made of "
                                 "\"baseUrl\"");
  }
  std::vector<SitemapPage> pages;
  for (const std::string& path : paths) {
    std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
    if (path.size() < 5 || path.compare(path.size() - 5, 5, ".html") != 0 || name == "404.html") {
      continue;
    }
    std::string file = joinPath(site.paths.output, path);
    if (pageAsksNotToIndex(file)) continue;
    pages.push_back({path, lastChanged(file)});
  }
  for (const auto& [name, xml] : sitemapFiles(site.config.BaseUrl, pages)) {
    OutputFile out(joinPath(site.paths.output, name), site.options.write, site.output);
    out.compare(xml);
    Error e = out.matchesInPlace() ? Error() : out.write(xml);
    if (e.empty()) e = out.commit();
    if (!e.empty()) return e;
  }
  return {};
}

// Whether a build of the preview kept so many of its pages from the log
// that writing it again would cost more than the pages it made again: one
// in eight or fewer, and none told by its bytes (which a log written anew
// tells by its identity). Its log stays as it was, which tells as truly of
// what it kept, and the next build makes again what this one made.
bool keptEnough(const Site& site, const PageTrust& trust, const std::vector<Tally>& tallies) {
  if (site.options.inputsFd < 0 || trust.log == nullptr) return false;
  for (std::size_t n : trust.toldByBytes) {
    if (n > 0) return false;
  }
  std::size_t pages = 0;
  for (const Tally& t : tallies) {
    if (t.kind != Tally::Kind::raw) pages += t.written + t.kept;
  }
  std::size_t kept = keptPages(trust);
  return kept > 0 && (pages - std::min(pages, kept)) * 8 <= kept;
}

// The build up to pruning; the first error ends it.
Error runBuild(Site& site) {
  Clock::time_point start = Clock::now();
  // Before any input is read: what changed since is not settled (fileIdentity.h).
  std::int64_t startedAt = fileClockNow();
  Diagnostics& d = site.diagnostics;
  site.output.on = site.options.prune;
  // The configuration says which edition's lines the build gives, so what
  // reading it warns of waits until the first lines are given.
  Diagnostics configWarnings(d.options(), Diagnostics::Sink::kept);
  if (site.options.inputsFd >= 0) site.inputs.note(site.paths.config);
  Error e = readPavimeroConfig(site.paths.config, site.config, configWarnings);
  d.giveStatusLines(site.config.edition == Edition::one);
  d.progress("getting files from /webInput");
  // "conifg" is misspelt on purpose: sites and their tests check these bytes.
  d.progress("getting conifg from file pavimeroConfig.json");
  d.give(configWarnings);
  if (!e.empty()) return e;
  // Two builds of one site would mix their files and what they keep for
  // the next; edition 1 keeps nothing beside the output, and no lock.
  BuildLock lock;
  if (site.config.edition == Edition::two) {
    std::string lockPath = keptListPath(site.paths.output, "lock");
    lock.take(lockPath, [&] {
      // Standard error holds messages alone in the formats for tools.
      if (site.options.report.messages != MessageFormat::text) return;
      (void)writeAll(STDERR_FILENO, "pavimero: another build of this site holds " + lockPath +
                                        "; waiting for it to end\n");
    });
  }
  // An edition-2 build whose record in the log holds is given again from it.
  std::string logPath = keptListPath(site.paths.output, "log");
  BuildValues values{.version = site.options.version,
                     .input = site.paths.input,
                     .output = site.paths.output,
                     .config = site.paths.config,
                     .drafts = site.options.drafts,
                     .report = d.options(),
                     .newFileMode = site.options.write.newFileMode,
                     .buildTime = site.options.buildTime};
  const Diagnostics::Options& told = site.options.report;
  bool recorded = site.config.edition == Edition::two && !site.options.prune && !told.verbose &&
                  !told.outputTerminal && !told.errorTerminal;
  // Not given again whole for the preview: its server must hear of every
  // file a build wrote or kept, which a kept page tells as it is kept.
  bool replayed = recorded && site.options.inputsFd < 0;
  BuildLog log;
  LogCheck check;
  PageTrust trust{.logging = recorded};
  if (recorded && !site.options.fresh && !site.options.write.alwaysWrite &&
      log.load(logPath, site.options.version)) {
    checkLog(log, values, startedAt, site.options.jobs, check, trust);
    if (check.holds && replayed) {
      BuildGiven& given = check.given;
      refreshLog(logPath, log, check, startedAt, site.options.version, site.options.write);
      d.replay(given.written, given.warnings);
      giveShortReport(site, allKept(std::move(given.tallies)), given.draftsLeftOut,
                      std::chrono::duration<double>(Clock::now() - start).count());
      return {};
    }
  }
  BuildGiven given;
  if (recorded) {
    d.record();
    given.warnings = d.warningsGiven();
  }
  // The pages an earlier build made of drafts go unless drafts are built.
  std::string draftsPath = keptListPath(site.paths.output, "drafts");
  std::vector<std::string> earlierDrafts = readKeptList(draftsPath);
  // The sitemap is made of what the build wrote and kept.
  site.output.on = site.options.prune || !site.config.BaseUrl.empty() ||
                   linksChecked(site.config) || !earlierDrafts.empty() ||
                   site.options.inputsFd >= 0;
  d.progress("configuration:");
  std::string files = "[";
  for (std::size_t i = 0; i < site.config.Files.size(); ++i) {
    if (i > 0) files += ' ';
    files += site.config.Files[i];
  }
  files += ']';
  d.statusLine(files);
  d.progress("templating");
  // An existing folder is fine; any other failure shows at the first write.
  ::mkdir(site.paths.output.c_str(), 0777);
  e = buildPhases(site, start, recorded ? &given : nullptr, recorded ? &trust : nullptr);
  if (!e.empty()) return e;
  d.progress("webpage finished, files at /webOutput");
  if (!site.options.drafts) {
    e = removeDraftPages(site.paths.output, earlierDrafts, site.output, d);
    site.draftPages.clear();
  }
  std::sort(site.draftPages.begin(), site.draftPages.end());
  if (e.empty() && (!earlierDrafts.empty() || !site.draftPages.empty())) {
    e = writeKeptList(draftsPath, site.draftPages, site.options.write);
  }
  if (!e.empty()) return e;
  if (recorded) {
    // A build that wrote a file twice or removed pages of drafts is not
    // what the next build would give: it is not recorded.
    BuildToRecord record{.values = values,
                         .inputsRead = site.inputs.paths(),
                         .configText = site.config.places.text,
                         .keptDrafts = draftsPath,
                         .startedAt = startedAt,
                         .trust = &trust};
    record.given = std::move(given);
    record.given.draftPages = site.draftPages;
    if (!site.claims.writtenTwice().empty() || (!site.options.drafts && !earlierDrafts.empty())) {
      (void)::unlink(logPath.c_str());
    } else if (!keptEnough(site, trust, record.given.tallies)) {
      recordBuild(logPath, record, site.options.jobs, site.options.write);
    }
  }
  if (site.options.prune) return pruneOutput(site.paths.output, site.output, d);
  return {};
}

}  // namespace

int build(Site& site) {
  Error e = runBuild(site);
  if (site.options.inputsFd >= 0) {
    site.inputs.send(site.options.inputsFd);
    if (e.empty()) sendOutputs(site.options.inputsFd, site.paths.output, site.output.paths);
  }
  check(e, site.options.report.messages);
  return 0;
}

}  // namespace pavimero
