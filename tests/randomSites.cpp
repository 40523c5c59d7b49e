#include "randomSites.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pavimero {

namespace {

// splitmix64: the same numbers for a seed on every machine and standard
// library, which the distributions of <random> do not promise.
struct Random {
  std::uint64_t state;

  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
  int between(int low, int high) {
    return low + static_cast<int>(below(static_cast<std::size_t>(high - low + 1)));
  }
  bool percent(int p) { return static_cast<int>(below(100)) < p; }
  template <class T>
  const T& pick(const std::vector<T>& from) {
    return from[below(from.size())];
  }
};

// The mistakes that stop a build, at most one planted in a site.
enum class Stop {
  none,
  missingTemplate,
  missingData,
  badYaml,
  unclosedFrontMatter,
  postNotUtf8,
  includeLoop,
  tagNeverClosed,
  unknownAttribute,
  badLimit,
  badWhere,
  dataSyntax,
  namelessEntry,
  missingRaw,
  nameLeaves,
};

const char* const kStopNames[] = {
    "",
    "a template that is not there",
    "a data file that is not there",
    "front matter that is not YAML",
    "front matter never closed",
    "a post that is not UTF-8",
    "a template that includes itself",
    "a tag never closed",
    "an unknown attribute",
    "a limit that is no number",
    "a where without a value",
    "a data file that is not JSON",
    "an entry of a repeated page without pageName",
    "a raw copy that is not there",
    "a page name that leaves the output",
};

struct DataFile {
  std::string name;                    // "data/d0.json"
  std::vector<std::string> pageNames;  // of its entries
  std::vector<bool> drafts;            // of its entries
  bool repeated = false;               // a record repeats over it
  bool read = false;                   // a tag or a record reads it
};

struct PostSet {
  std::string folder;                  // "posts0"
  std::string glob;                    // "posts0/*.md" or "posts0/**/*.md"
  std::vector<std::string> pageNames;  // below the folder, without ".md"
  bool read = false;
};

// A site as it is planned: names first, so that links and tags can name
// what will be there, then the files' text.
struct Plan {
  Random r;
  Stop stop = Stop::none;
  std::vector<DataFile> data;
  std::vector<PostSet> posts;
  std::vector<std::string> partials;  // "partials/t0.html", a tag names only later ones
  std::vector<bool> repeats;          // of each partial: it or one it includes has a tag with data
  std::vector<std::string> pages;     // names under files, "index.html", "docs/guide.html"
  std::set<std::string> largePages;   // those past a megabyte
  std::vector<std::string> targets;   // output paths a link may lead to
  std::vector<std::string> anchors;   // "docs/guide.html#s1"
  std::vector<std::string> records;   // the RepeatPages records, as JSON
  std::vector<std::string> raw;       // the copyRaw names
  std::map<std::string, std::string> files;  // under webInput/
  bool withCommentsByName = false;           // a layout reads c/{{pageName}}.json
  RandomSite site;
};

const std::string kBom = "\xEF\xBB\xBF";

std::string jsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A few words, now and then with what a value may hold and a page must
// take as written or escape: markup, references, quotes, text that looks
// like a placeholder, letters beyond ASCII.
std::string words(Random& r) {
  static const std::vector<std::string> plain = {"tea",   "cake", "notes", "Hello", "world",
                                                 "naïve", "東京", "rain",  "on",    "the"};
  static const std::vector<std::string> odd = {"&",
                                               "<b>bold</b>",
                                               "\"quoted\"",
                                               "it's",
                                               "{{title}}",
                                               "[[i]]",
                                               "a<b",
                                               "&amp;",
                                               "</p>",
                                               "😀",
                                               "x=1",
                                               "{{pageName}}",
                                               "<a href=\"/nope.html\">a</a>",
                                               "<a href=/index.html>b</a>",
                                               "<span id=\"v\">c</span>",
                                               "<!-- d -->",
                                               "\" href=\"/nope.html"};
  std::string out;
  int n = r.between(1, 4);
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += ' ';
    out += r.percent(12) ? r.pick(odd) : r.pick(plain);
  }
  return out;
}

std::string date(Random& r) {
  std::string month = std::to_string(r.between(1, 12));
  std::string day = std::to_string(r.between(1, 28));
  return "2024-" + std::string(month.size() < 2 ? "0" : "") + month + "-" +
         std::string(day.size() < 2 ? "0" : "") + day;
}

// A number as JSON writes it, kept as written; now and then a text, so a
// sort by it goes by text.
std::string rankValue(Random& r) {
  static const std::vector<std::string> odd = {"9.5", "-2",      "-0",     "1e2",
                                               "0.0", "\"n/a\"", "\"010\""};
  return r.percent(25) ? r.pick(odd) : std::to_string(r.between(-3, 40));
}

// The path of `target` from a page in folder `from` ("" for the top).
std::string relativeTo(const std::string& from, const std::string& target) {
  std::string up;
  for (char c : from) {
    if (c == '/') up += "../";
  }
  if (!from.empty()) up += "../";
  return up + target;
}

std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string withCrlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A link for a page in folder `from` (absolute where that is not known):
// mostly to a file of the site, now and then to a fragment, a folder, out
// of the site, or to nothing.
std::string link(Plan& p, const std::string* from) {
  Random& r = p.r;
  int kind = static_cast<int>(r.below(100));
  if (kind < 8 || p.targets.empty()) {
    static const std::vector<std::string> broken = {
        "/nope.html", "gone/", "#nowhere", "/img/none.png", "index.htm", "/docs/guide.html#nope"};
    return r.pick(broken);
  }
  if (kind < 14) {
    static const std::vector<std::string> outside = {
        "https://example.org/", "mailto:ann@example.org", "//cdn.example.org/a.js", "#top", "#",
        "data:text/plain,x"};
    return r.pick(outside);
  }
  std::string target;
  if (kind < 28 && !p.anchors.empty()) {
    target = r.pick(p.anchors);
  } else {
    target = r.pick(p.targets);
    // A folder's index.html as the folder.
    if (target.size() > 10 && target.ends_with("/index.html") && r.percent(50)) {
      target.resize(target.size() - 10);
    }
    if (kind < 32) target += "?v=1";
  }
  if (kind >= 32 && kind < 37 && target.size() > 6) {
    // A letter dropped: a near name to suggest.
    target.erase(target.size() - 2, 1);
  }
  std::size_t space = target.find(' ');
  if (space != std::string::npos && r.percent(50)) target.replace(space, 1, "%20");
  if (from != nullptr && r.percent(60)) return relativeTo(*from, target);
  return "/" + target;
}

struct ListRules {
  std::vector<std::pair<std::string, std::string>> rules;  // name, value
};

// Whether lists pick some of their entries (where, offset, limit, drafts
// left out): two lists of one pair of files that pick different entries
// once warned of what their entries lack by whichever a thread filled first.
constexpr bool kListsPick = true;

ListRules listRules(Random& r) {
  static const std::vector<std::string> keys = {"title", "date", "rank", "pageName", "lang"};
  static const std::vector<std::string> wheres = {"lang=en", "lang!=fr", "draft!=true", "lang="};
  ListRules out;
  if (r.percent(40)) out.rules.push_back({"sort", (r.percent(50) ? "-" : "") + r.pick(keys)});
  if (!kListsPick) return out;
  if (r.percent(15)) out.rules.push_back({"offset", std::to_string(r.between(0, 3))});
  if (r.percent(25)) out.rules.push_back({"limit", std::to_string(r.between(0, 5))});
  if (r.percent(20)) out.rules.push_back({"where", r.pick(wheres)});
  return out;
}

// A template tag as edition 2 reads it, in one of the ways HTML allows.
std::string tag(Random& r, const std::string& html, const std::string& data,
                const ListRules& rules) {
  std::vector<std::pair<std::string, std::string>> attributes = {{"html", html}};
  if (!data.empty()) attributes.push_back({"data", data});
  attributes.insert(attributes.end(), rules.rules.begin(), rules.rules.end());
  if (r.percent(30)) std::swap(attributes.front(), attributes[r.below(attributes.size())]);
  std::string name = r.percent(90) ? "pavimero-template" : "PAVIMERO-Template";
  std::string out = "<" + name;
  for (auto [key, value] : attributes) {
    // A reference where the name has a dot, decoded as HTML decodes it.
    std::size_t dot = value.find('.');
    if (dot != std::string::npos && r.percent(5)) {
      value.replace(dot, 1, r.percent(50) ? "&#46;" : "&#x2E;");
    }
    out += r.percent(85) ? " " : "\n  ";
    std::string written = key;
    if (r.percent(8)) {
      for (char& c : written) c = static_cast<char>(c - 'a' + 'A');
    }
    out += written;
    int quoting = static_cast<int>(r.below(10));
    bool bare = value.find_first_of(" \"'=<>`{}") == std::string::npos && !value.empty();
    if (quoting < 2) {
      out += "='" + value + "'";
    } else if (quoting < 3 && bare) {
      out += "=" + value;
    } else {
      out += "=\"" + value + "\"";
    }
  }
  int close = static_cast<int>(r.below(10));
  if (close < 4) return out + " />";
  if (close < 6) return out + (out.back() == '\'' || out.back() == '"' ? "/>" : " />");
  return out + (close < 8 ? "></" : ">\n  </") + name + ">";
}

// A name that a tag's data may take: a JSON file or a glob of posts; of a
// few entries only (`few`) where the tag may itself be repeated, so that no
// page grows past a few thousand entries.
std::string dataName(Plan& p, bool few) {
  std::vector<std::string*> names;
  for (DataFile& d : p.data) {
    if (!few || d.pageNames.size() <= 8) names.push_back(&d.name);
  }
  for (PostSet& s : p.posts) names.push_back(&s.glob);
  if (names.empty()) return "";
  const std::string& name = *names[p.r.below(names.size())];
  for (DataFile& d : p.data) d.read = d.read || d.name == name;
  for (PostSet& s : p.posts) s.read = s.read || s.glob == name;
  return name;
}

// A placeholder of a value, now and then of a key no entry has, with a
// filter that is none, or with spaces inside.
std::string placeholder(Random& r) {
  static const std::vector<std::string> keys = {"title", "date", "rank", "lang",     "tags",
                                                "body",  "href", "slug", "pageName", "path"};
  int kind = static_cast<int>(r.below(100));
  if (kind < 4) return "{{subtitle}}";
  if (kind < 6) return "{{ title }}";
  if (kind < 8) return "{{title|htlm}}";
  if (kind < 10) return "{{site.nothing}}";
  if (kind < 22) {
    static const std::vector<std::string> others = {"[[i]]",
                                                    "[[n]] of [[count]]",
                                                    "{{site.title}}",
                                                    "{{site.author}}",
                                                    "{{site.description|html}}",
                                                    "{{site.buildDate}}",
                                                    "{{site.language}}",
                                                    "{{site.buildTime}}"};
    return r.pick(others);
  }
  std::string key = r.pick(keys);
  int filter = static_cast<int>(r.below(10));
  if (filter < 4) return "{{" + key + "|html}}";
  if (filter < 5) return "{{" + key + "|markdown}}";
  return "{{" + key + "}}";
}

// The text of partial `k`: values, links, and tags of later partials, with
// their data or without; a tag with data names only a partial that repeats
// nothing itself.
std::string partialText(Plan& p, std::size_t k) {
  Random& r = p.r;
  std::string out = r.percent(5) ? kBom : "";
  out += "<li id=\"t" + std::to_string(k) + "-[[i]]\">";
  int pieces = r.between(1, 5);
  for (int i = 0; i < pieces; ++i) {
    int kind = static_cast<int>(r.below(10));
    if (kind < 4) {
      out += placeholder(r);
    } else if (kind < 5) {
      const std::vector<std::string> filled = {
          "<a href=\"{{href}}\">{{title|html}}</a>",
          "<a href='{{href}}' title=\"{{title}}\">x</a>",
          "<a href=\"#t" + std::to_string(k) + "-[[i]]\">[[n]]</a>",
          "<a href=\"/{{pageName}}.html\">{{pageName}}</a>",
          "<img src=\"{{href}}\" alt=\"{{title|html}}\">",
          "<a href=\"/{{href}}\">{{lang}}</a>"};
      out += r.pick(filled);
    } else if (kind < 6) {
      out += "<a href=\"" + link(p, nullptr) + "\">" + words(r) + "</a>";
    } else if (kind < 8 && k + 1 < p.partials.size()) {
      std::size_t later = k + 1 + r.below(p.partials.size() - k - 1);
      std::string data = r.percent(50) && !p.repeats[later] ? dataName(p, true) : "";
      p.repeats[k] = p.repeats[k] || !data.empty() || p.repeats[later];
      out += tag(r, p.partials[later], data, data.empty() ? ListRules{} : listRules(r));
    } else if (kind < 9) {
      out += "<!-- <pavimero-template html=\"partials/none.html\" /> {{title}} -->";
    } else {
      out += " " + words(r) + " ";
    }
  }
  out += "</li>";
  if (r.percent(70)) out += "\n";
  return r.percent(4) ? withCrlf(out) : out;
}

// The template of repeated pages over JSON data (`json`) or posts.
std::string layoutText(Plan& p, bool json, bool commentsByName) {
  Random& r = p.r;
  std::string out = r.percent(5) ? kBom : "";
  out += "<!DOCTYPE html>\n<html><head><title>{{title|html}} · {{site.title}}</title>";
  if (r.percent(40)) out += "<link rel=\"stylesheet\" href=\"/style.css\">";
  out += "</head>\n<body>\n";
  if (!p.partials.empty() && r.percent(50)) out += tag(r, p.partials.front(), "", {}) + "\n";
  out += "<h1 id=\"top\">{{title}}</h1>\n";
  out += json ? (r.percent(50) ? "{{body|markdown}}\n" : "<p>{{body|html}}</p>\n") : "{{body}}\n";
  out += "<p>[[i]] " + placeholder(r) + " " + placeholder(r) + "</p>\n";
  if (json && r.percent(60)) out += "<a href=\"{{href}}\">more</a>\n";
  if (commentsByName) {
    out +=
        "<section>" + tag(r, "partials/comment.html", "c/{{pageName}}.json", {}) + "</section>\n";
  }
  if (!p.partials.empty() && r.percent(50)) {
    std::string data = dataName(p, true);
    out += tag(r, r.pick(p.partials), data, data.empty() ? ListRules{} : listRules(r)) + "\n";
  }
  out += "<a href=\"" + link(p, nullptr) + "\">" + words(r) + "</a>\n";
  out += "</body></html>\n";
  return r.percent(5) ? out.substr(0, out.size() - 1) : out;
}

// An element that links by another attribute than href.
std::string element(Plan& p, const std::string& from) {
  Random& r = p.r;
  switch (r.below(6)) {
    case 0:
      return "<img src=\"" + link(p, &from) + "\" srcset=\"" + link(p, &from) + " 1x, " +
             link(p, &from) + " 2x\" alt=\"\">\n";
    case 1:
      return "<script src=\"" + link(p, &from) + "\"></script>\n";
    case 2:
      return "<iframe src=\"" + link(p, &from) + "\"></iframe>\n";
    case 3:
      return "<form action=\"" + link(p, &from) + "\"></form>\n";
    case 4:
      return "<video poster=\"" + link(p, &from) + "\"><source src=\"" + link(p, &from) +
             "\"></video>\n";
    default:
      return "<img src=\"" + link(p, &from) + "\" alt=\"\">\n";
  }
}

// The text of page `name`: sections with ids, tags over data and includes,
// links, site values, and placeholders that a page, having no entry, keeps.
std::string pageText(Plan& p, const std::string& name) {
  Random& r = p.r;
  std::string from = folderOf(name);
  std::string out = r.percent(8) ? kBom : "";
  if (name.ends_with(".xml")) {
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed><title>{{site.title}}</title>";
    std::string data = dataName(p, false);
    if (!data.empty()) out += tag(r, "partials/entry.xml", data, listRules(r));
    return out + "</feed>\n";
  }
  if (name.starts_with("more/")) {
    static const std::vector<std::string> shapes = {
        "<a href=\"m{{j}}.html\">{{i}}</a>\n", "<p id=\"x\">{{site.title}} [[i]] {{tags}}</p>",
        "<a href=\"../index.html#s0\">{{site.title}}</a><img src=\"../img/a.png\" alt=\"\">\n",
        "<a href=\"m0.html\">the same</a>\n", "<a href=\"m{{j}}.html#x\">{{i}}</a>"};
    std::string shape = shapes[r.below(shapes.size())];
    std::size_t at = shape.find("{{j}}");
    if (at != std::string::npos) shape.replace(at, 5, std::to_string(r.below(60)));
    at = shape.find("{{i}}");
    if (at != std::string::npos) shape.replace(at, 5, name.substr(5));
    return out + shape;
  }
  if (name.ends_with(".txt")) {
    return out + "Built {{site.buildDate}} for {{site.title}}; {{title}} stays.\n";
  }
  out += "<!DOCTYPE html>\n<html><head><title>{{site.title}}</title>";
  if (r.percent(40)) out += "<link rel=\"stylesheet\" href=\"" + link(p, &from) + "\">";
  if (r.percent(5)) out += "<base href=\"/docs/\">";
  if (r.percent(5)) out += "<meta name=\"robots\" content=\"noindex\">";
  out += "</head>\n<body>\n";
  int sections = r.between(1, 4);
  for (int s = 0; s < sections; ++s) {
    out += "<h2 id=\"s" + std::to_string(s) + "\">" + words(r) + "</h2>\n";
    int pieces = r.between(1, 4);
    for (int i = 0; i < pieces; ++i) {
      int kind = static_cast<int>(r.below(10));
      if (kind < 4 && !p.partials.empty()) {
        std::string data = r.percent(75) ? dataName(p, false) : "";
        std::string list =
            tag(r, r.pick(p.partials), data, data.empty() ? ListRules{} : listRules(r));
        out += r.percent(50) ? "<ul>" + list + "</ul>\n" : list + " ";
      } else if (kind < 7) {
        out += "<a href=\"" + link(p, &from) + "\">" + words(r) + "</a> ";
      } else if (kind < 8) {
        out += element(p, from);
      } else if (kind < 9) {
        out += "<p>" + placeholder(r) + "</p>\n";
      } else {
        out += "<p>" + words(r) + "</p>\n";
      }
    }
  }
  // Past a megabyte, a page goes to its file as it grows, and its links are
  // read back from there.
  if (r.percent(3)) {
    out += "<p>" + std::string(1100000, 'x') + "</p>\n<a href=\"" + link(p, &from) + "\">far</a>\n";
    p.largePages.insert(name);
  }
  // Bytes that are no text, which a page keeps as they are.
  if (r.percent(3)) out += std::string("<p>\0\xFF\xFE</p>\n", 11);
  out += "</body></html>\n";
  return r.percent(5) ? withCrlf(out) : out;
}

std::string frontMatterValue(Random& r) {
  std::string text = words(r);
  // YAML reads a plain value up to ": " or " #"; quoted, any text is one.
  if (text.find_first_of(":#&*!|>'\"%@`{}[],") != std::string::npos || r.percent(20)) {
    return jsonText(text);
  }
  return text;
}

// A post: front matter (none, drafts, lists, a value too deep for a text),
// then a Markdown body with links.
std::string postText(Plan& p) {
  Random& r = p.r;
  std::string out;
  if (r.percent(88)) {
    out += "---\n";
    out += "title: " + frontMatterValue(r) + "\n";
    if (r.percent(80)) out += "date: " + date(r) + "\n";
    if (r.percent(40)) {
      out += "tags: [notes, " + std::string(r.percent(50) ? "tea" : "rain") + "]\n";
    }
    if (r.percent(50)) out += std::string("lang: ") + (r.percent(60) ? "en" : "fr") + "\n";
    if (r.percent(30)) out += "rank: " + std::to_string(r.between(0, 9)) + "\n";
    if (kListsPick && r.percent(8)) out += "draft: true\n";
    if (r.percent(5)) out += "nested: {a: 1}\n";
    if (r.percent(5)) out += "href: " + link(p, nullptr) + "\n";
    if (r.percent(3)) out += "site.title: Its own title\n";
    out += "---\n";
  }
  out += "# " + words(r) + "\n\nSome *text*, `code` and [a link](" + link(p, nullptr) + ").\n";
  if (r.percent(30)) out += "\n- one\n- [two](" + link(p, nullptr) + ")\n";
  if (r.percent(20)) out += "\n<div class=\"x\">raw <b>HTML</b></div>\n";
  // A tag of a partial that fills no post's text again (a loop) and
  // includes nothing, in a paragraph of its own or inline; one in code is
  // text.
  if (r.percent(15)) {
    std::vector<std::string> plain;
    for (const std::string& partial : p.partials) {
      const std::string& text = p.files[partial];
      if (text.find("{{body") == std::string::npos && text.find("{{summary") == std::string::npos &&
          text.find("<pavimero-template") == std::string::npos) {
        plain.push_back(partial);
      }
    }
    if (!plain.empty()) {
      std::string t = tag(r, r.pick(plain), "", {});
      out += r.percent(50) ? "\n" + t + "\n" : "\nSee " + t + " inline.\n";
    }
    out += "\nAs text: `<pavimero-template html=\"partials/none.html\" />`.\n";
  }
  // Code highlighted, or of a language without highlighting, which the
  // build warns of at its end.
  if (r.percent(12))
    out += "\n```" + std::string(r.percent(50) ? "python" : "nolang") + "\nx = 1\n```\n";
  return out;
}

// The output path of an entry named `pageName` under `pattern` ("" for the
// edition's default).
std::string outputOf(const std::string& pattern, const std::string& pageName) {
  if (pattern.empty()) return pageName + ".html";
  std::string out = pattern;
  std::size_t at = out.find("{{pageName}}");
  if (at != std::string::npos) out.replace(at, 12, pageName);
  at = out.find("{{slug}}");
  if (at != std::string::npos) {
    std::size_t slash = pageName.rfind('/');
    out.replace(at, 8, slash == std::string::npos ? pageName : pageName.substr(slash + 1));
  }
  if (out.ends_with("/")) out += "index.html";
  return out;
}

void planData(Plan& p) {
  Random& r = p.r;
  int n = r.between(0, 3);
  for (int k = 0; k < n; ++k) {
    DataFile d;
    d.name = "data/d" + std::to_string(k) + ".json";
    // Now and then enough entries for several windows of a build on many
    // threads.
    int entries = r.percent(8) ? r.between(40, 250) : r.between(0, 7);
    for (int i = 0; i < entries; ++i) {
      std::string name = "d" + std::to_string(k) + "-" + std::to_string(i);
      if (r.percent(10)) name = "2024/" + name;
      d.pageNames.push_back(name);
      d.drafts.push_back(kListsPick && r.percent(5));
    }
    p.data.push_back(d);
  }
  int sets = r.between(0, 2);
  for (int k = 0; k < sets; ++k) {
    PostSet s;
    s.folder = (r.percent(50) ? "posts" : "blog") + std::to_string(k);
    bool nested = r.percent(30);
    s.glob = s.folder + (nested ? "/**/*.md" : "/*.md");
    int posts = r.percent(8) ? r.between(20, 60) : r.between(0, 6);
    for (int i = 0; i < posts; ++i) {
      std::string name = "s" + std::to_string(k) + "-p" + std::to_string(i);
      s.pageNames.push_back(nested && r.percent(40) ? "2024/" + name : name);
    }
    // Byte order of paths, as the glob takes them.
    std::sort(s.pageNames.begin(), s.pageNames.end());
    p.posts.push_back(s);
  }
}

void planRecords(Plan& p) {
  Random& r = p.r;
  if (p.data.empty() && p.posts.empty()) return;
  int n = r.between(0, 3);
  std::set<std::string> defaultTaken;  // sources repeated under the default name
  for (int k = 0; k < n; ++k) {
    std::string prefix = "r" + std::to_string(k) + "/";
    std::size_t source = r.below(p.data.size() + p.posts.size());
    bool json = source < p.data.size();
    std::string data = json ? p.data[source].name : p.posts[source - p.data.size()].glob;
    const std::vector<std::string>& names =
        json ? p.data[source].pageNames : p.posts[source - p.data.size()].pageNames;
    std::vector<std::string> patterns = {"", prefix + "{{pageName}}.html",
                                         prefix + "{{pageName}}/"};
    patterns.push_back(json ? prefix + "[[i]].html" : prefix + "{{slug}}.html");
    std::string pattern = r.pick(patterns);
    if (pattern.empty() && !defaultTaken.insert(data).second) {
      pattern = prefix + "{{pageName}}.html";
    }
    bool comments = json && names.size() <= 8 && r.percent(30);
    p.withCommentsByName = p.withCommentsByName || comments;
    std::string layout = "layouts/l" + std::to_string(k) + ".html";
    if (!comments && !p.partials.empty() && r.percent(15)) {
      layout = r.pick(p.partials);  // a template of tags serves as well
    } else {
      p.files[layout] = layoutText(p, json, comments);
    }
    if (json) {
      p.data[source].repeated = true;
      p.data[source].read = true;
    } else {
      p.posts[source - p.data.size()].read = true;
    }
    std::string record = "{\"htmlPage\": " + jsonText(layout) + ", \"data\": " + jsonText(data);
    if (!pattern.empty()) record += ", \"output\": " + jsonText(pattern);
    for (const auto& [rule, value] : listRules(r).rules) {
      bool number = rule == "limit" || rule == "offset";
      record += ", " + jsonText(rule) + ": " + (number ? value : jsonText(value));
    }
    p.records.push_back(record + "}");
    if (pattern.find("[[i]]") == std::string::npos) {
      for (const std::string& name : names) p.targets.push_back(outputOf(pattern, name));
    }
  }
}

void planPagesAndRaw(Plan& p) {
  Random& r = p.r;
  std::vector<std::string> candidates = {"about.html",      "docs/index.html", "docs/guide.html",
                                         "my page.html",    "feed.xml",        "notes.txt",
                                         "docs/api/x.html", "contact.htm",     "404.html"};
  p.pages.push_back("index.html");
  for (const std::string& name : candidates) {
    if (r.percent(35)) p.pages.push_back(name);
  }
  // Now and then many small pages of few shapes, some alike to the byte.
  if (r.percent(15)) {
    int n = r.between(6, 40);
    for (int i = 0; i < n; ++i) p.pages.push_back("more/m" + std::to_string(i) + ".html");
  }
  for (const std::string& page : p.pages) {
    p.targets.push_back(page);
    if (page.ends_with(".html") || page.ends_with(".htm")) {
      p.anchors.push_back(page + "#s0");
      p.anchors.push_back(page + "#top");
    }
  }
  if (r.percent(50)) p.targets.push_back("style.css");
  static const std::vector<std::string> kinds = {
      "img", "robots.txt", "raw/*.txt", "static/info.html", "CNAME", "img/**/*.svg"};
  for (const std::string& kind : kinds) {
    if (!r.percent(35)) continue;
    p.raw.push_back(kind);
    if (kind == "img") {
      p.targets.insert(p.targets.end(), {"img/a.png", "img/icons/star.svg"});
    } else if (kind == "img/**/*.svg") {
      p.targets.push_back("img/icons/star.svg");
    } else if (kind == "raw/*.txt") {
      p.targets.insert(p.targets.end(), {"raw/a.txt", "raw/b.txt"});
    } else {
      p.targets.push_back(kind);
      if (kind == "static/info.html") p.anchors.push_back("static/info.html#there");
    }
  }
  // The folder and a glob beneath it both copy the star.
  if (std::find(p.raw.begin(), p.raw.end(), "img") != p.raw.end() &&
      std::find(p.raw.begin(), p.raw.end(), "img/**/*.svg") != p.raw.end()) {
    p.site.writesTwice = true;
    p.site.notes.push_back("a raw folder and a glob in it");
  }
}

void writeRawFiles(Plan& p) {
  p.files["img/a.png"] = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  p.files["img/icons/star.svg"] = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
  p.files["raw/a.txt"] = "a\n";
  p.files["raw/b.txt"] = "b {{title}}\n";
  p.files["robots.txt"] = "User-agent: *\n";
  p.files["CNAME"] = "example.org\n";
  p.files["static/info.html"] = "<p id=\"there\">raw</p> <a href=\"never-checked.html\">x</a>\n";
  p.files["style.css"] = "body { margin: 0 }\n";
}

void writeDataFiles(Plan& p) {
  Random& r = p.r;
  for (DataFile& d : p.data) {
    std::string text = r.percent(5) ? kBom + "[" : "[";
    bool lines = r.percent(50);
    for (std::size_t i = 0; i < d.pageNames.size(); ++i) {
      if (i > 0) text += ",";
      if (lines) text += "\n  ";
      std::vector<std::string> members;
      members.push_back("\"pageName\": " + jsonText(d.pageNames[i]));
      if (r.percent(90)) members.push_back("\"title\": " + jsonText(words(r)));
      if (r.percent(70)) members.push_back("\"date\": " + jsonText(date(r)));
      if (r.percent(60)) members.push_back("\"rank\": " + rankValue(r));
      if (r.percent(70)) {
        members.push_back(std::string("\"lang\": ") + (r.percent(60) ? "\"en\"" : "\"fr\""));
      }
      if (r.percent(50)) {
        static const std::vector<std::string> odd = {
            "a.html?x=1&y=2", "x\" onclick=\"y", "<b>", "&amp;", "#s0", "index.html#s0"};
        members.push_back("\"href\": " + jsonText(r.percent(10) ? r.pick(odd) : link(p, nullptr)));
      }
      if (r.percent(40)) {
        members.push_back("\"body\": " +
                          jsonText("Some *" + words(r) + "*\n\n[x](" + link(p, nullptr) + ")"));
      }
      if (r.percent(20)) members.push_back("\"tags\": \"notes, tea\"");
      if (r.percent(10)) {
        static const std::vector<std::string> deep = {"null", "{\"a\": 1}", "[1, 2]", "true"};
        members.push_back("\"extra\": " + r.pick(deep));
      }
      if (d.drafts[i]) members.push_back("\"draft\": true");
      if (r.percent(20)) std::swap(members.front(), members[r.below(members.size())]);
      text += "{";
      for (std::size_t m = 0; m < members.size(); ++m) text += (m ? ", " : "") + members[m];
      text += "}";
    }
    // An element that is not an object, where no page is named by it.
    if (!d.repeated && r.percent(10)) text += d.pageNames.empty() ? "7" : ", 7";
    text += lines ? "\n]\n" : "]";
    p.files[d.name] = text;
  }
}

void writePosts(Plan& p) {
  Random& r = p.r;
  for (const PostSet& s : p.posts) {
    for (const std::string& name : s.pageNames) {
      std::string text = postText(p);
      if (r.percent(10)) text = withCrlf(text);
      if (r.percent(4)) text = kBom + text;
      p.files[s.folder + "/" + name + ".md"] = text;
    }
  }
}

// Puts `insert` into `text` at the start of a line outside any tag, or at
// its end.
std::string insertedAtALine(Random& r, const std::string& text, const std::string& insert) {
  std::vector<std::size_t> starts = {text.size()};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    std::size_t open = text.rfind('<', i);
    std::size_t close = text.rfind('>', i);
    if (open == std::string::npos || (close != std::string::npos && close > open)) {
      starts.push_back(i + 1);
    }
  }
  std::size_t at = r.pick(starts);
  return text.substr(0, at) + insert + text.substr(at);
}

// A page or template that the build reads, to put a tag into.
std::string& readFile(Plan& p) {
  if (!p.partials.empty() && p.r.percent(40)) return p.files[p.r.pick(p.partials)];
  std::vector<std::string> html;
  for (const std::string& page : p.pages) {
    if (!page.ends_with(".txt") && !page.ends_with(".xml")) html.push_back(page);
  }
  return p.files[p.r.pick(html)];
}

void plantStop(Plan& p) {
  Random& r = p.r;
  std::vector<std::size_t> repeatedData, readData;
  for (std::size_t k = 0; k < p.data.size(); ++k) {
    if (p.data[k].repeated && !p.data[k].pageNames.empty()) repeatedData.push_back(k);
    if (p.data[k].read) readData.push_back(k);
  }
  std::vector<const PostSet*> readPosts;
  for (const PostSet& s : p.posts) {
    if (s.read && !s.pageNames.empty()) readPosts.push_back(&s);
  }
  // A stop that needs what the site lacks becomes one it can hold.
  if ((p.stop == Stop::badYaml || p.stop == Stop::unclosedFrontMatter ||
       p.stop == Stop::postNotUtf8) &&
      readPosts.empty()) {
    p.stop = Stop::missingData;
  }
  if (p.stop == Stop::dataSyntax && readData.empty()) p.stop = Stop::missingTemplate;
  if ((p.stop == Stop::namelessEntry || p.stop == Stop::nameLeaves) && repeatedData.empty()) {
    p.stop = Stop::tagNeverClosed;
  }
  std::string some = p.partials.empty() ? "partials/t0.html" : r.pick(p.partials);
  switch (p.stop) {
    case Stop::none:
      break;
    case Stop::missingTemplate: {
      std::string& text = readFile(p);
      text = insertedAtALine(r, text, tag(r, some.substr(0, some.size() - 1), "", {}));
      break;
    }
    case Stop::missingData: {
      std::string& text = readFile(p);
      text =
          insertedAtALine(r, text, tag(r, some, r.percent(50) ? "data/d0.jsn" : "dat/x.json", {}));
      break;
    }
    case Stop::badYaml:
    case Stop::unclosedFrontMatter:
    case Stop::postNotUtf8: {
      const PostSet& s = *r.pick(readPosts);
      std::string& text = p.files[s.folder + "/" + r.pick(s.pageNames) + ".md"];
      if (p.stop == Stop::badYaml) {
        text = "---\ntitle: a: b\n---\n" + text;
      } else if (p.stop == Stop::unclosedFrontMatter) {
        text = "---\ntitle: never closed\n\n# The post\n";
      } else {
        text += "\nnot UTF-8: \xFF\xFE\n";
      }
      break;
    }
    case Stop::includeLoop: {
      if (p.partials.empty()) {
        p.partials.push_back("partials/t0.html");
        p.files["partials/t0.html"] = "<li>{{title}}</li>\n";
      }
      std::string looping = r.pick(p.partials);
      p.files[looping] = insertedAtALine(r, p.files[looping], tag(r, looping, "", {}));
      p.files["index.html"] = insertedAtALine(r, p.files["index.html"], tag(r, looping, "", {}));
      break;
    }
    case Stop::tagNeverClosed: {
      std::string& text = readFile(p);
      text += "<pavimero-template html=\"" + some + "\"";
      break;
    }
    case Stop::unknownAttribute:
    case Stop::badLimit:
    case Stop::badWhere: {
      ListRules rules;
      if (p.stop == Stop::unknownAttribute) rules.rules.push_back({"date", "2024"});
      if (p.stop == Stop::badLimit) rules.rules.push_back({"limit", "five"});
      if (p.stop == Stop::badWhere) rules.rules.push_back({"where", "lang"});
      std::string data = dataName(p, false);
      if (data.empty()) data = "data/none.json";
      std::string& text = readFile(p);
      text = insertedAtALine(r, text, tag(r, some, data, rules));
      break;
    }
    case Stop::dataSyntax: {
      std::string& text = p.files[p.data[r.pick(readData)].name];
      std::size_t close = text.rfind(']');
      text.insert(close, r.percent(50) ? ", " : ",{\"title\": \u201cquoted\u201d}");
      break;
    }
    case Stop::namelessEntry:
    case Stop::nameLeaves: {
      const DataFile& d = p.data[r.pick(repeatedData)];
      std::string& text = p.files[d.name];
      std::string name = jsonText(d.pageNames[r.below(d.pageNames.size())]);
      std::size_t at = text.find("\"pageName\": " + name);
      std::string by =
          p.stop == Stop::namelessEntry ? "\"pageNam\": " + name : "\"pageName\": \"../x\"";
      if (at != std::string::npos) text.replace(at, 12 + name.size(), by);
      break;
    }
    case Stop::missingRaw:
      p.raw.insert(p.raw.begin() + static_cast<std::ptrdiff_t>(r.below(p.raw.size() + 1)), "fonts");
      break;
  }
}

// One file written by two sources: a raw copy of a page, a name listed
// twice, or two entries of one name. Never a page past a megabyte, which is
// written as it is built and so not held back: a rebuild writes it again
// before its second source does.
void plantWrittenTwice(Plan& p) {
  Random& r = p.r;
  int kind = static_cast<int>(r.below(3));
  std::vector<std::string> small;
  for (const std::string& page : p.pages) {
    if (p.largePages.count(page) == 0) small.push_back(page);
  }
  if (kind == 1 && p.largePages.count(p.pages.front()) > 0) kind = 0;
  std::vector<std::size_t> named;
  for (std::size_t k = 0; k < p.data.size(); ++k) {
    if (p.data[k].repeated && p.data[k].pageNames.size() >= 2) named.push_back(k);
  }
  std::string* text = named.empty() ? nullptr : &p.files[p.data[r.pick(named)].name];
  std::size_t second = text == nullptr ? std::string::npos : text->find("\"pageName\": ");
  if (second != std::string::npos) second = text->find("\"pageName\": ", second + 1);
  if (kind == 2 && second != std::string::npos) {
    std::size_t first = text->find("\"pageName\": ");
    std::size_t end = text->find('"', first + 13) + 1;
    std::size_t secondEnd = text->find('"', second + 13) + 1;
    text->replace(second, secondEnd - second, text->substr(first, end - first));
    p.site.notes.push_back("two entries of one pageName");
  } else if (kind == 1) {
    p.pages.push_back("./" + p.pages.front());
    p.site.notes.push_back("a page listed twice");
  } else if (small.empty()) {
    return;
  } else {
    p.raw.push_back(r.pick(small));
    p.site.notes.push_back("a raw copy of a page");
  }
  p.site.writesTwice = true;
}

std::string jsonList(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + jsonText(names[i]);
  return out + "]";
}

std::string configText(Plan& p) {
  Random& r = p.r;
  // Pages at the top or in docs/ are now and then listed by a glob, after
  // every name, so that none is taken twice.
  std::vector<std::string> files, globs;
  bool topGlob = r.percent(25), docsGlob = r.percent(25), moreGlob = r.percent(50);
  for (const std::string& page : p.pages) {
    bool top = page.find('/') == std::string::npos && page.ends_with(".html");
    bool docs = page.starts_with("docs/") && page.ends_with(".html") &&
                page.find('/', 5) == std::string::npos;
    if ((top && topGlob && page != "index.html") || (docs && docsGlob) ||
        (page.starts_with("more/") && moreGlob)) {
      continue;
    }
    files.push_back(page);
  }
  if (r.percent(20)) std::reverse(files.begin(), files.end());
  if (topGlob) globs.push_back("*.html");
  if (docsGlob) globs.push_back("docs/*.html");
  if (moreGlob &&
      p.targets.end() != std::find(p.targets.begin(), p.targets.end(), "more/m0.html")) {
    globs.push_back("more/*.html");
  }
  if (std::find(p.targets.begin(), p.targets.end(), "style.css") != p.targets.end()) {
    globs.push_back(r.percent(50) ? "style.css" : "*.css");
  }
  if (r.percent(8)) globs.push_back("drafts/*.html");  // matches nothing
  if (r.percent(3)) globs.push_back("");
  // Files that are not pages, built as pages: a template, a post, data.
  if (r.percent(8) && !p.partials.empty()) globs.push_back(p.partials.back());
  if (r.percent(5) && !p.data.empty()) globs.push_back(p.data.front().name);
  for (const PostSet& set : p.posts) {
    if (!set.pageNames.empty() && r.percent(5)) {
      globs.push_back(set.folder + "/" + set.pageNames.back() + ".md");
    }
  }
  if (r.percent(3)) globs.push_back("pavimeroConfig.json");
  files.insert(files.end(), globs.begin(), globs.end());
  if (r.percent(8)) p.raw.push_back("fonts/*.woff2");  // matches nothing

  std::string nl = r.percent(50) ? "\n  " : " ";
  std::string out = r.percent(5) ? kBom + "{" : "{";
  out += nl + "\"edition\": 2,";
  out += nl + "\"title\": " + jsonText(words(r)) + ",";
  if (r.percent(40)) out += nl + "\"author\": \"Ann\",";
  if (r.percent(40)) {
    out += nl + "\"site\": {\"description\": " + jsonText(words(r)) + ", \"language\": \"en\"},";
  }
  if (r.percent(15)) out += nl + "\"baseUrl\": \"https://example.org/docs/\",";
  if (r.percent(15)) out += nl + "\"checkLinks\": " + (r.percent(50) ? "true," : "false,");
  if (r.percent(4)) out += nl + "\"fiels\": [],";
  out += nl + (r.percent(5) ? "\"Files\": " : "\"files\": ") + jsonList(files);
  if (!p.records.empty()) {
    out += "," + nl + "\"RepeatPages\": [";
    for (std::size_t i = 0; i < p.records.size(); ++i) out += (i ? ", " : "") + p.records[i];
    out += "]";
  }
  if (!p.raw.empty()) out += "," + nl + "\"copyRaw\": " + jsonList(p.raw);
  return out + (nl == " " ? " }" : "\n}\n");
}

// Templates that include one another `depth` tags deep from index.html: 16
// is the deepest a build takes.
void plantChain(Plan& p, int depth) {
  for (int k = 1; k <= depth; ++k) {
    std::string next = "chain/c" + std::to_string(k + 1) + ".html";
    p.files["chain/c" + std::to_string(k) + ".html"] =
        std::to_string(k) + (k < depth ? tag(p.r, next, "", {}) : std::string(" end")) + "\n";
  }
  p.files["index.html"] =
      insertedAtALine(p.r, p.files["index.html"], tag(p.r, "chain/c1.html", "", {}));
  p.site.notes.push_back("templates " + std::to_string(depth) + " tags deep");
}

// A site of one page over a data file of 9 to 17 MB, which a build on many
// threads decodes in pieces when the page is made ready alone; now and then
// the file holds an element that is no object, or an error, which the
// pieces must tell as the whole file does.
void planBigData(Plan& p) {
  Random& r = p.r;
  std::size_t size = static_cast<std::size_t>(r.between(9, 17)) << 20;
  std::string text = r.percent(10) ? kBom + "[" : "[";
  for (std::size_t i = 0; text.size() < size; ++i) {
    if (i > 0) text += i % 3 ? ", " : ",\n";
    text += "{\"pageName\": \"b" + std::to_string(i) +
            "\", \"rank\": " + std::to_string((i * 7919) % 1000) + ", \"lang\": \"" +
            (i % 4 ? "en" : "fr") + "\", \"title\": " + jsonText(words(r));
    // Brackets inside texts and values, which no piece may end at.
    if (i % 97 == 0) text += ", \"nested\": {\"a\": [1, {\"b\": \"}, {\\\"x\\\": [\"}]}";
    text += "}";
  }
  text += "]\n";
  std::size_t at = text.find(", {", text.size() / 2 + r.below(text.size() / 3));
  switch (r.below(8)) {
    case 0:
      text.insert(at, ", 7");
      p.site.notes.push_back("a large data file with an element that is no object");
      break;
    case 1:
      text.insert(text.find("\"title\": \"", at) + 10, "\xFF");
      p.site.notes.push_back("a large data file that is not UTF-8");
      break;
    case 2:
      text.insert(text.find("\"title\": \"", at) + 10, "\\udc00");
      p.site.notes.push_back("a large data file with a lone surrogate");
      break;
    case 3:
      text.insert(at, ",");
      p.site.notes.push_back("a large data file that is not JSON");
      break;
    default:
      p.site.notes.push_back("a large data file");
  }
  p.files["data/big.json"] = text;
  p.files["partials/b.html"] = "<li>[[n]]/[[count]] {{pageName}} {{rank}} {{title|html}}</li>\n";
  ListRules rules = listRules(r);
  std::erase_if(rules.rules, [](const auto& rule) { return rule.first == "limit"; });
  rules.rules.push_back({"limit", std::to_string(r.between(1, 5))});
  p.files["index.html"] = "<ul>" + tag(r, "partials/b.html", "data/big.json", rules) + "</ul>\n";
  p.pages = {"index.html"};
}

}  // namespace

RandomSite randomSite(std::uint64_t seed) {
  Plan p;
  p.r.state = seed;
  Random& r = p.r;
  if (r.percent(2)) {
    planBigData(p);
    p.files["pavimeroConfig.json"] = configText(p);
    for (auto& [name, text] : p.files) p.site.files.push_back({"webInput/" + name, text});
    return p.site;
  }
  if (r.percent(25)) p.stop = static_cast<Stop>(r.between(1, static_cast<int>(Stop::nameLeaves)));

  planData(p);
  int partials = r.between(0, 5);
  for (int k = 0; k < partials; ++k) {
    p.partials.push_back("partials/t" + std::to_string(k) + ".html");
  }
  planPagesAndRaw(p);
  planRecords(p);
  writeRawFiles(p);
  p.repeats.assign(p.partials.size(), false);
  for (std::size_t k = p.partials.size(); k-- > 0;) p.files[p.partials[k]] = partialText(p, k);
  p.files["partials/entry.xml"] = "<entry><title>{{title|html}}</title><id>[[i]]</id></entry>";
  p.files["partials/comment.html"] = "<p>{{who}}: {{said|html}}</p>";
  for (const std::string& page : p.pages) p.files[page] = pageText(p, page);
  writeDataFiles(p);
  writePosts(p);
  if (p.withCommentsByName) {
    for (const DataFile& d : p.data) {
      if (!d.repeated || d.pageNames.size() > 8) continue;
      for (const std::string& name : d.pageNames) {
        p.files["c/" + name + ".json"] =
            "[{\"who\": \"ann\", \"said\": " + jsonText(words(r)) + "}]";
      }
    }
  }
  if (p.stop != Stop::none) {
    plantStop(p);
    p.site.notes.push_back(kStopNames[static_cast<int>(p.stop)]);
  }
  if (r.percent(10)) plantWrittenTwice(p);
  if (r.percent(3)) plantChain(p, r.between(15, 17));
  p.files["pavimeroConfig.json"] = configText(p);

  if (r.percent(30)) p.site.words.push_back("--verbose");
  if (r.percent(8)) p.site.words.push_back("--strict");
  if (r.percent(10)) p.site.words.push_back("--drafts");
  for (auto& [name, text] : p.files) p.site.files.push_back({"webInput/" + name, text});
  return p.site;
}

}  // namespace pavimero
