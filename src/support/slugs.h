// slugs: a text made into an id or a name for a URL, by GitHub's rule for
// the ids of headings: the text in lower case, every character that is not
// a letter or a digit (in Unicode's sense), "-", "_" or a space dropped, and
// each space made "-" ("Café au lait" is "café-au-lait", "C++" is "c").
//
// The letters are those of the C library's built-in C.UTF-8 locale, asked
// for by name, so no setting of the machine or the user changes a slug.
// Invalid UTF-8 is dropped as no letter.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace pavimero {

// The slug of `text`; possibly empty.
std::string slugOf(std::string_view text);

// The ids of the headings of one document, each unique: the second of one
// slug gets "-1", the third "-2"; a heading whose slug is empty is
// "section".
class HeadingIds {
 public:
  std::string next(std::string_view headingText);

 private:
  std::map<std::string, std::size_t, std::less<>> seen_;
};

}  // namespace pavimero
