// pavimero-serve: the preview server, started by `pavimero serve` (which
// reads the command line) as: pavimero-serve BIND PORT PAVIMERO [BUILD-WORD...]
#include <cstdlib>
#include <string>

#include "errors.h"
#include "serve.h"

namespace pavimero {

int run(int argc, char** argv) {
  if (argc < 4) refuse("pavimero-serve is started by pavimero serve; run that instead");
  ServeOptions options;
  options.bind = argv[1];
  options.port = std::atoi(argv[2]);
  options.builder = argv[3];
  options.buildArgs.assign(argv + 4, argv + argc);
  return serveSite(options);
}

}  // namespace pavimero

int main(int argc, char** argv) { return pavimero::run(argc, argv); }
