// Writes the configuration's JSON Schema, made from the reader's own list of
// keys, to the file named on the command line; run by the build, so that the
// installed schema and the reader cannot differ.
#include <fstream>
#include <iostream>

#include "configSchema.h"

namespace pavimero {

int run(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: writeSchema OUTPUT\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << configSchema();
  return out.good() ? 0 : 2;
}

}  // namespace pavimero

int main(int argc, char** argv) { return pavimero::run(argc, argv); }
