#include "postTags.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "markdown.h"
#include "nearNames.h"
#include "text.h"

namespace pavimero {

namespace {

constexpr std::string_view ourName = "pavimero";

// The length of "<pavimero" or "</pavimero" at `at` of `text`, or 0.
std::size_t oursAt(std::string_view text, std::size_t at) {
  std::size_t name = at + 1 + (at + 1 < text.size() && text[at + 1] == '/' ? 1 : 0);
  // Most markup of a post is no tag of ours: its first letter tells.
  if (text[at] != '<' || name >= text.size() || (text[name] | 0x20) != 'p') return 0;
  if (!equalIgnoringCase(text.substr(name, ourName.size()), ourName)) return 0;
  return name - at + ourName.size();
}

// The number a mark "<p0000003" or "</p0000003" at `at` of `html` counts, or
// npos where there is none.
std::size_t markAt(std::string_view html, std::size_t at) {
  std::size_t name = at + 1 + (at + 1 < html.size() && html[at + 1] == '/' ? 1 : 0);
  if (html[at] != '<' || name + ourName.size() > html.size() || html[name] != 'p') {
    return std::string_view::npos;
  }
  std::size_t n = 0;
  for (std::size_t k = 1; k < ourName.size(); ++k) {
    char c = html[name + k];
    if (c < '0' || c > '9') return std::string_view::npos;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

// What Markdown leaves out of raw HTML that goes on over lines, at the
// start of the next: its indentation, a block quote's ">".
bool droppedBetweenLines(char c) { return c == ' ' || c == '\t' || c == '>'; }

}  // namespace

std::vector<std::size_t> markupOfOurs(std::string_view html) {
  std::vector<std::size_t> found;
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    if (oursAt(html, at) != 0) found.push_back(at);
  }
  return found;
}

PostPlaces::PostPlaces(std::string_view text, std::size_t bodyAt, std::string_view html,
                       PostText which)
    : text_(text),
      bodyAt_(std::min(bodyAt, text.size())),
      html_(html),
      markup_(markupOfOurs(html)) {
  if (markup_.empty()) return;
  std::string marked(text.substr(bodyAt_));
  std::vector<std::size_t> names;  // where each "<pavimero" of the Markdown is written in the post
  for (std::size_t at = marked.find('<'); at != std::string::npos; at = marked.find('<', at + 1)) {
    std::size_t length = oursAt(marked, at);
    if (length == 0 || names.size() >= 10'000'000) continue;
    char mark[16];
    std::snprintf(mark, sizeof mark, "p%07zu", names.size());
    marked.replace(at + length - ourName.size(), ourName.size(), mark);
    names.push_back(bodyAt_ + at);
  }
  RenderedMarkdown rendered = renderMarkdown(marked);
  std::string_view markedHtml = which == PostText::body ? rendered.html : rendered.summary;
  for (std::size_t at = markedHtml.find('<'); at != std::string::npos;
       at = markedHtml.find('<', at + 1)) {
    std::size_t n = markAt(markedHtml, at);
    if (n < names.size()) written_.push_back(names[n]);
  }
  // Renderings that disagree (the file changed between them) say nothing.
  if (written_.size() != markup_.size()) written_.clear();
}

std::size_t PostPlaces::placeOf(std::size_t at) const {
  auto after = std::upper_bound(markup_.begin(), markup_.end(), at);
  if (after == markup_.begin() || written_.empty()) return bodyAt_;
  auto k = static_cast<std::size_t>(after - markup_.begin()) - 1;
  std::size_t h = markup_[k];
  std::size_t t = written_[k];
  while (t < text_.size()) {
    if (h < at && text_[t] == html_[h]) {
      ++h;
      ++t;
      continue;
    }
    bool dropped = h > markup_[k] &&
                   (text_[t] == '\r' || (html_[h - 1] == '\n' && droppedBetweenLines(text_[t])));
    if (!dropped || (h == at && text_[t] == html_[h])) break;
    ++t;
  }
  return h == at ? t : written_[k];
}

void widenOverParagraphs(std::string_view html, std::vector<FoundTag>& tags) {
  constexpr std::string_view open = "<p>";
  constexpr std::string_view close = "</p>";
  auto skipSpace = [&](std::size_t at) {
    while (at < html.size() && isHtmlSpace(html[at])) ++at;
    return at;
  };
  for (std::size_t first = 0; first < tags.size();) {
    std::size_t last = first;
    while (last + 1 < tags.size() && skipSpace(tags[last].end) == tags[last + 1].begin) ++last;
    std::size_t begin = tags[first].begin;
    std::size_t end = skipSpace(tags[last].end);
    if (begin >= open.size() && html.substr(begin - open.size(), open.size()) == open &&
        html.substr(end, close.size()) == close) {
      tags[first].begin = begin - open.size();
      tags[last].end = end + close.size();
    }
    first = last + 1;
  }
}

}  // namespace pavimero
