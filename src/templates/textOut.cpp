/*
 * Buffers text and hands it, in order, to an optional drain until that fails.
 */
#include "textOut.h"

namespace pavimero {

void TextOut::append(std::string_view piece) {
  if (failed()) return;
  if (drain && text.size() + piece.size() >= drainAt) {
    handOn(text);
    text.clear();
    // With drainAt 100, a 100-byte piece skips the emptied buffer.
    if (piece.size() >= drainAt) {
      handOn(piece);
      return;
    }
  }
  text.append(piece);
}

void TextOut::handOn(std::string_view piece) {
  if (!failed()) error = drain(piece);
}

}  // namespace pavimero
