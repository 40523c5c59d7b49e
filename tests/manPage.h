// manPage: the names the man page sets in bold in one of its sections, so
// that a test can check it names every key, attribute and filter the
// program reads: a name added to the program without its line in the man
// page fails there.
#pragma once

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace pavimero {

// The words of the bold lines (.B, .BR, .BI) of the section ".SH `title`" of
// pavimero.1, each cut at its first ":" or escape ("truncate:", "default:\(dq")
// and without quotes and trailing punctuation; empty when the page has no
// such section.
inline std::set<std::string> manPageNames(const std::string& title) {
  std::ifstream in(PAVIMERO_MAN_PAGE);
  std::set<std::string> names;
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(".SH ")) {
      inSection = line.substr(4) == title;
      continue;
    }
    if (!inSection ||
        !(line.starts_with(".B ") || line.starts_with(".BR ") || line.starts_with(".BI "))) {
      continue;
    }
    std::istringstream words(line.substr(line.find(' ') + 1));
    for (std::string word; words >> word;) {
      std::erase(word, '"');
      word = word.substr(0, word.find_first_of(":\\"));
      while (!word.empty() && (word.back() == ',' || word.back() == ';' || word.back() == '.')) {
        word.pop_back();
      }
      if (!word.empty()) names.insert(word);
    }
  }
  return names;
}

}  // namespace pavimero
