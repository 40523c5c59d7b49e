// The reader of HTML against gumbo, the oracle: a page of any bytes is read
// in one pass (never a crash, never past its end), and, where the reader is
// held to gumbo (gumboOracle.h), every value that matters to the links is
// read as gumbo reads it, at its place; a difference aborts, with the
// values that differ on standard error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gumboOracle.h"

namespace pavimero {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  if (!heldToGumbo(html)) {
    (void)readerValues(html);
    return 0;
  }
  std::string differ = differences(html);
  if (!differ.empty()) {
    std::fputs(differ.c_str(), stderr);
    std::abort();
  }
  return 0;
}

}  // namespace pavimero
