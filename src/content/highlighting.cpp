/*
 * Reaches the highlighting plugin through two C function pointers. The first call of
 * appendHighlighted with a named language and valid UTF-8 loads the library, and the outcome,
 * found or not, is kept for the process, so a failed search is not repeated. The plugin hands its
 * HTML back through appendTo, which gets the caller's string as an untyped pointer.
 */
#include "highlighting.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "highlightPlugin.h"
#include "text.h"

namespace pavimero {

namespace {

struct Plugin {
  void* highlighter = nullptr;
  PavimeroHighlight highlight = nullptr;
};

// The folder of the running program.
std::filesystem::path programFolder() {
  char path[4096];
  // readlink writes no ending zero, so the path is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  return std::filesystem::path(std::string(path, static_cast<std::size_t>(n))).parent_path();
}

Plugin load() {
  Plugin plugin;
  std::filesystem::path folder = programFolder();
  for (const std::filesystem::path& candidate :
       {folder / highlightPluginName,
        folder / ".." / "libexec" / "pavimero" / highlightPluginName}) {
    void* library = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) continue;
    auto open = reinterpret_cast<PavimeroHighlighterOpen>(::dlsym(library, highlighterOpenName));
    auto highlight = reinterpret_cast<PavimeroHighlight>(::dlsym(library, highlightName));
    // Both functions must be found before open is called. A library that lacks one, or whose open
    // returns null, is closed and the next folder tried.
    void* highlighter = open != nullptr && highlight != nullptr ? open() : nullptr;
    if (highlighter == nullptr) {
      ::dlclose(library);
      continue;
    }
    // Kept open for the process's life: its highlighter may be used until the end.
    plugin.highlighter = highlighter;
    plugin.highlight = highlight;
    break;
  }
  return plugin;
}

// Loaded once per process, on the first block that needs it.
const Plugin& plugin() {
  static std::once_flag once;
  static Plugin loaded;
  std::call_once(once, [] { loaded = load(); });
  return loaded;
}

void appendTo(const char* bytes, std::size_t size, void* out) {
  static_cast<std::string*>(out)->append(bytes, size);
}

}  // namespace

bool appendHighlighted(std::string& out, std::string_view language, std::string_view code) {
  if (language.empty() || firstInvalidUtf8(code) != std::string_view::npos) return false;
  const Plugin& p = plugin();
  // The pointer stays null when neither folder gave a working plugin.
  if (p.highlight == nullptr) return false;
  return p.highlight(p.highlighter, language.data(), language.size(), code.data(), code.size(),
                     appendTo, &out) == 1;
}

}  // namespace pavimero
