// serveScripts: the preview's scripts for the browser, the files of
// src/serveScripts/ (reload.js, which every served page names, and
// worker.js, the shared worker it starts), built into the server by
// tools/embed.cmake, so the program and the files can never differ.
#pragma once

#include <span>
#include <string_view>

namespace pavimero {

struct ServeScript {
  std::string_view path;  // relative to src/serveScripts
  std::string_view content;
};

// Every script, in ascending order of path.
std::span<const ServeScript> serveScripts();

}  // namespace pavimero
