// Reads one tag line's attributes: never a crash, and no value keeps a
// double quote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "templating.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TemplateParameters p =
      getTemplateParameters(std::string_view(reinterpret_cast<const char*>(data), size));
  if (p.templatePath.find('"') != std::string::npos || p.data.find('"') != std::string::npos)
    std::abort();
  if (p.htmlWithoutValue && !p.templatePath.empty()) std::abort();
  if (p.dataWithoutValue && !p.data.empty()) std::abort();
  return 0;
}
