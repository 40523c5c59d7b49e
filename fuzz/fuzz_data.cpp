// Reads a data entry file: any bytes give entries or an error, never a crash;
// every entry's keys come sorted and unique, and every view can be read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dataEntries.h"

namespace pavimero {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DataEntries entries;
  Error e = parseDataEntries(std::string(reinterpret_cast<const char*>(data), size),
                             "./webInput/cards.json", entries);
  if (!e.empty()) return 0;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    DataEntry entry = entries[i];
    for (std::size_t k = 0; k < entry.size(); ++k) {
      if (k > 0 && !(entry[k - 1].key < entry[k].key)) std::abort();
      for (char c : entry[k].key) bytes += static_cast<unsigned char>(c);
      for (char c : entry[k].value) bytes += static_cast<unsigned char>(c);
    }
  }
  // A volatile store keeps the reads from being optimised away; libFuzzer
  // takes only 0 (and -1, to keep an input out of the corpus).
  volatile std::size_t sink = bytes;
  (void)sink;
  return 0;
}

}  // namespace pavimero
