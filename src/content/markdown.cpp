#include "markdown.h"

#include <md4c-html.h>

#include <new>

namespace pavimero {

namespace {

void appendPiece(const MD_CHAR* text, MD_SIZE size, void* out) {
  static_cast<std::string*>(out)->append(text, size);
}

}  // namespace

void appendMarkdown(std::string& out, std::string_view markdown) {
  out.reserve(out.size() + markdown.size() + markdown.size() / 4);
  // md4c fails only where it cannot allocate.
  if (md_html(markdown.data(), static_cast<MD_SIZE>(markdown.size()), appendPiece, &out,
              MD_DIALECT_GITHUB, MD_HTML_FLAG_XHTML) != 0) {
    throw std::bad_alloc();
  }
}

std::string renderedMarkdown(std::string_view markdown) {
  std::string out;
  appendMarkdown(out, markdown);
  return out;
}

}  // namespace pavimero
