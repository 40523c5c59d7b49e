// configSchema: the JSON Schema of the configuration, for editors that
// complete and check keys, made from the reader's own list of keys so that
// the two cannot differ.
#pragma once

#include <string>

namespace pavimero {

// The schema (draft 2020-12). Keys match regardless of letter case in the
// reader, so it lists the canonical keys and allows others.
std::string configSchema();

}  // namespace pavimero
