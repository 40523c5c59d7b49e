/*
 * Builds the report's lines as strings and writes nothing itself, so the caller chooses the
 * stream. Page, file, warning and draft counts all pass through withThousands, either directly or
 * by way of counted, which also picks the singular or plural noun.
 */
#include "buildReport.h"

#include <algorithm>
#include <cstdio>

namespace pavimero {

std::string withThousands(std::size_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: for 1234567 at i = 1
    // (6 left) and i = 4 (3 left). Without i > 0, 100000 would begin with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

namespace {

std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  return withThousands(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

std::string pagesLine(std::size_t built, std::size_t kept, std::size_t copied) {
  std::string line = "pages: " + withThousands(built) + " built";
  if (kept > 0) line += ", " + withThousands(kept) + " kept";
  if (copied > 0) line += ", " + withThousands(copied) + " copied";
  return line;
}

std::string repeatedLine(std::size_t pages, std::string_view data) {
  return "repeated pages: " + withThousands(pages) + " from " + std::string(data);
}

std::string rawCopiesLine(std::size_t files) {
  return "raw copies: " + counted(files, "file", "files");
}

std::string summaryLine(std::string_view output, double seconds, std::size_t written,
                        std::size_t kept, std::size_t warnings, std::size_t drafts) {
  char time[32];
  std::snprintf(time, sizeof time, "%.2f", seconds);
  std::string line = "built " + std::string(output) + " in " + time +
                     " s: " + withThousands(written) + " written, " + withThousands(kept) +
                     " kept, " + counted(warnings, "warning", "warnings");
  if (drafts > 0) line += ", " + counted(drafts, "draft", "drafts") + " left out";
  return line;
}

std::string countLine(std::size_t pagesDone, std::size_t pages, std::size_t copied) {
  constexpr std::size_t width = 20;
  // The division rounds down, so 48,000 of 100,000 fills 9 places, not 10, and the bar is full
  // only when no page is left. Zero pages count as full, which also avoids dividing by zero.
  std::size_t filled = pages == 0 ? width : std::min(width, pagesDone * width / pages);
  std::string bar = "[";
  for (std::size_t i = 0; i < width; ++i) {
    bar += i + 1 < filled ? '=' : i + 1 == filled ? (filled == width ? '=' : '>') : ' ';
  }
  bar += "] " + withThousands(pagesDone) + " / " + withThousands(pages) + " pages";
  if (copied > 0) bar += ", " + counted(copied, "file", "files") + " copied";
  return bar;
}

}  // namespace pavimero
