#include "htmlText.h"

#include "htmlReader.h"
#include "nearNames.h"
#include "text.h"

namespace pavimero {

namespace {

// Gathers the text of a page, a space wherever markup stood between.
class TextGatherer : public HtmlVisitor {
 public:
  explicit TextGatherer(std::string_view html) : html_(html) {}

  void startTag(std::size_t, std::string_view name, std::span<const HtmlAttribute>) override {
    inStyle_ = name == "style";
  }
  bool wantsText() const override { return true; }
  void text(std::size_t at, std::size_t size, Text kind) override {
    // The text of a <style> runs up to its end tag.
    bool style = inStyle_ && equalIgnoringCase(html_.substr(at + size, 7), "</style");
    inStyle_ = false;
    if (kind != Text::data || style) return;
    if (at > end_) text_ += ' ';
    text_.append(textAsRead(html_.substr(at, size), scratch_));
    end_ = at + size;
  }

  // The text gathered, a space for the markup after it.
  std::string_view gathered() {
    if (end_ < html_.size()) text_ += ' ';
    return text_;
  }

 private:
  std::string_view html_;
  std::string text_;
  std::string scratch_;
  std::size_t end_ = 0;  // where the last run of text ended
  bool inStyle_ = false;
};

}  // namespace

std::string plainText(std::string_view html) {
  TextGatherer gatherer(html);
  readHtml(html, gatherer);
  std::string out;
  out.reserve(html.size());
  bool space = false;
  for (char c : gatherer.gathered()) {
    if (isHtmlSpace(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

}  // namespace pavimero
