// Reads a configuration document: any bytes give a record or an error, never
// a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "readPavimeroConfig.h"

namespace pavimero {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PavimeroConfig config;
  Diagnostics warnings(false, Diagnostics::Sink::kept);
  Error e = parsePavimeroConfig(std::string_view(reinterpret_cast<const char*>(data), size),
                                "./webInput/pavimeroConfig.json", config, warnings);
  (void)e;
  return 0;
}

}  // namespace pavimero
