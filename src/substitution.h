// substitution: filling templates from data entries by plain text
// replacement.
//
// A template is scanned once from the left. At each "{{" that starts the
// placeholder "{{" + key + "}}" of one of the entry's keys, the placeholder is
// replaced by the key's value and the scan goes on after it, so inserted
// values are never scanned again for placeholders. Where placeholders of two
// keys start at the same place (a key holding "}}"), the longer one wins.
// Placeholders of keys the entry lacks stay as they are. The result does not
// depend on the order in which a data file lists an entry's keys.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dataEntries.h"

// The template filled once per entry, the copies one after another. In each
// copy, after its placeholders are filled, every "[[i]]" (values included) is
// replaced by the entry's index, counted from 0.
std::string generateFromTemplateAndData(std::string_view templateContent,
                                        const DataEntries& entries);

// A text being built that may be handed on in pieces: once `text` holds
// drainAt bytes or more and `drain` is set, drain takes it and it starts
// empty again, so that a page of any size needs only a small buffer.
struct TextOut {
  static constexpr std::size_t drainAt = std::size_t{1} << 20;
  std::string text;
  std::function<void(std::string_view)> drain;
  // Appends `piece`, handing a large one on directly instead of copying it.
  void append(std::string_view piece) {
    if (drain && text.size() + piece.size() >= drainAt) {
      drain(text);
      text.clear();
      if (piece.size() >= drainAt) {
        drain(piece);
        return;
      }
    }
    text.append(piece);
  }
  void drainIfLarge() {
    if (drain && text.size() >= drainAt) {
      drain(text);
      text.clear();
    }
  }
};

// Appends what generateFromTemplateAndData gives to `out`.
void appendGenerated(TextOut& out, std::string_view templateContent, const DataEntries& entries);

// The template filled from one entry; "[[i]]" stays as it is.
std::string generatePageFromTemplateAndData(std::string_view templateContent, dataEntry entry);

// A template scanned once for its "{{" places, to be filled from many entries.
struct PreparedTemplate {
  struct Opening {
    std::size_t at;      // where "{{" starts
    std::size_t keyEnd;  // where the first "}}" after it starts, or npos
  };
  // Which field fills each opening (-1: none), worked out for one list of
  // keys; entries of one data file mostly share their keys, so the next
  // entry with the same keys reuses it instead of looking each key up.
  struct Plan {
    std::vector<std::string_view> keys;
    std::vector<int> fieldOf;
  };
  std::string_view text;
  std::vector<Opening> openings;
  mutable Plan plan;
};

PreparedTemplate prepareTemplate(std::string_view templateContent);

// Appends the template filled from `entry` to `out`.
void appendFilled(std::string& out, const PreparedTemplate& prepared, dataEntry entry);
