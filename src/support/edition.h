// edition: which rules a site is built by.
//
// A site keeps the rules it was written for: the configuration's "edition"
// chooses them, and a configuration without one is edition 1, built exactly
// as pavimero first built sites, byte for byte. Edition 2 reads template
// tags as HTML reads elements, anywhere in any file, fills each template in
// one pass and writes a short report. What gives a meaning to input that had
// none works in both.
#pragma once

namespace pavimero {

enum class Edition { one = 1, two = 2 };

}  // namespace pavimero
