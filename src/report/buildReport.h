// buildReport: the words of edition 2's short report on standard output and
// of the count a long build draws on a terminal.
//
// One line for each part of the build that placed files, counting every
// file of it, then the summary over all files:
//   pages: 12 built, 3 kept, 1 copied
//   repeated pages: 30 from posts.json
//   raw copies: 84 files
//   built ./webOutput in 0.21 s: 46 written, 84 kept, 2 warnings
// and, while a build runs long, "[=====>    ] 48,000 / 100,000 pages".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pavimero {

// `n` with a comma between each group of three digits: "100,000".
std::string withThousands(std::size_t n);

// "pages: 12 built, 3 kept, 1 copied": the pages built and written, the
// files kept in place, the stylesheets copied; kept and copied only where
// there are any.
std::string pagesLine(std::size_t built, std::size_t kept, std::size_t copied);

// "repeated pages: 30 from posts.json".
std::string repeatedLine(std::size_t pages, std::string_view data);

// "raw copies: 84 files" ("1 file").
std::string rawCopiesLine(std::size_t files);

// "built ./webOutput in 0.21 s: 45 written, 84 kept, 2 warnings", and ",
// 3 drafts left out" when there are any.
std::string summaryLine(std::string_view output, double seconds, std::size_t written,
                        std::size_t kept, std::size_t warnings, std::size_t drafts = 0);

// "[=====>    ] 48,000 / 100,000 pages", with ", 5,000 files copied" once
// raw copies have begun.
std::string countLine(std::size_t pagesDone, std::size_t pages, std::size_t copied);

}  // namespace pavimero
