// textOut: a text being built that may be handed on in pieces, so that a
// page of any size needs only a small buffer.
//
// Once `text` holds drainAt bytes or more and `drain` is set, drain takes it
// and it starts empty again. The first error of drain is kept in `error`;
// from then on nothing more is handed on or kept, and the builder is
// expected to look at failed() and give up.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "errors.h"

namespace pavimero {

struct TextOut {
  static constexpr std::size_t drainAt = std::size_t{1} << 20;

  std::string text;
  std::function<Error(std::string_view)> drain;
  Error error;

  bool failed() const { return !error.empty(); }

  // Appends `piece`, handing a large one on directly instead of copying it.
  void append(std::string_view piece);

  // Hands the text on once it is large.
  void drainIfLarge() {
    if (drain && text.size() >= drainAt) {
      handOn(text);
      text.clear();
    }
  }

 private:
  void handOn(std::string_view piece);
};

}  // namespace pavimero
