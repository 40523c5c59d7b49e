// Reads one tag line's attributes: never a crash, and no value keeps a
// double quote unless it was written in single quotes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "templating.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  TemplateParameters p = getTemplateParameters(line);
  // Only a value in single quotes, read as HTML reads it, may keep a double quote.
  bool singleQuoted = line.find('\'') != std::string_view::npos;
  if (!singleQuoted &&
      (p.templatePath.find('"') != std::string::npos || p.data.find('"') != std::string::npos)) {
    std::abort();
  }
  if (p.htmlWithoutValue && !p.templatePath.empty()) std::abort();
  if (p.dataWithoutValue && !p.data.empty()) std::abort();
  return 0;
}
