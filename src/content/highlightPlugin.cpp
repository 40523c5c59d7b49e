// The highlighting plugin: KSyntaxHighlighting's definitions written as
// spans whose classes are the theme's text styles (highlightPlugin.h).
//
// One Repository serves every thread. The library loads a definition on its
// first use, without a lock, and a load beside any other use of the
// repository corrupts it; so each language is loaded alone, with every
// definition it includes, before any thread highlights with it, and
// highlighting a loaded definition, which only reads it, runs on any number
// of threads at once.
#include "highlightPlugin.h"

#include <KSyntaxHighlighting/AbstractHighlighter>
#include <KSyntaxHighlighting/Definition>
#include <KSyntaxHighlighting/Format>
#include <KSyntaxHighlighting/Repository>
#include <KSyntaxHighlighting/State>
#include <KSyntaxHighlighting/Theme>
#include <QMetaEnum>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace ksh = KSyntaxHighlighting;

// What an author writes after ``` that the library names otherwise, or not
// at all.
constexpr std::pair<std::string_view, std::string_view> aliases[] = {{"cpp", "C++"},
                                                                     {"c++", "C++"},
                                                                     {"cxx", "C++"},
                                                                     {"hpp", "C++"},
                                                                     {"py", "Python"},
                                                                     {"python3", "Python"},
                                                                     {"js", "JavaScript"},
                                                                     {"javascript", "JavaScript"},
                                                                     {"mjs", "JavaScript"},
                                                                     {"ts", "TypeScript"},
                                                                     {"typescript", "TypeScript"},
                                                                     {"yml", "YAML"},
                                                                     {"yaml", "YAML"},
                                                                     {"sh", "Bash"},
                                                                     {"shell", "Bash"},
                                                                     {"bash", "Bash"},
                                                                     {"zsh", "Zsh"},
                                                                     {"console", "Bash"},
                                                                     {"rs", "Rust"},
                                                                     {"golang", "Go"},
                                                                     {"md", "Markdown"},
                                                                     {"html", "HTML"},
                                                                     {"xml", "XML"},
                                                                     {"json", "JSON"},
                                                                     {"toml", "TOML"},
                                                                     {"css", "CSS"},
                                                                     {"sql", "SQL"},
                                                                     {"diff", "Diff"},
                                                                     {"patch", "Diff"},
                                                                     {"make", "Makefile"},
                                                                     {"makefile", "Makefile"},
                                                                     {"dockerfile", "Dockerfile"},
                                                                     {"docker", "Dockerfile"}};

struct Run {
  int at;
  int length;
  int style;
};

// Collects the runs of one line in a style.
class Collector final : public ksh::AbstractHighlighter {
 public:
  std::vector<Run> runs;
  using AbstractHighlighter::highlightLine;

 protected:
  void applyFormat(int offset, int length, const ksh::Format& format) override {
    if (length > 0) runs.push_back({offset, length, static_cast<int>(format.textStyle())});
  }
};

void putEscaped(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

class Highlighter {
 public:
  Highlighter() {
    QMetaEnum styles = QMetaEnum::fromType<ksh::Theme::TextStyle>();
    for (int i = 0; i < styles.keyCount(); ++i) {
      int value = styles.value(i);
      if (value < 0 || static_cast<std::size_t>(value) >= classes_.size()) continue;
      if (value == ksh::Theme::Normal) continue;  // plain text has no span
      std::string name = QString::fromLatin1(styles.key(i)).toLower().toStdString();
      classes_[static_cast<std::size_t>(value)] = "<span class=\"hl-" + name + "\">";
    }
    for (const ksh::Definition& d : repository_.definitions()) {
      byName_.emplace(d.name().toLower().toStdString(), d.name());
    }
  }

  bool highlight(std::string_view language, std::string_view code, std::string& out) {
    ksh::Definition definition = loaded(language);
    if (!definition.isValid()) return false;
    std::shared_lock reading(mutex_);
    Collector collector;
    collector.setDefinition(definition);
    ksh::State state;
    std::vector<std::size_t> byteAt;  // of each UTF-16 unit of the line, and its end
    for (std::size_t from = 0; from <= code.size();) {
      std::size_t feed = code.find('\n', from);
      std::string_view line =
          code.substr(from, (feed == std::string_view::npos ? code.size() : feed) - from);
      QString text = QString::fromUtf8(line.data(), static_cast<int>(line.size()));
      byteAt.clear();
      for (std::size_t b = 0; b < line.size();) {
        auto lead = static_cast<unsigned char>(line[b]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        byteAt.push_back(b);
        if (length == 4) byteAt.push_back(b);  // a surrogate pair
        b += length;
      }
      byteAt.push_back(line.size());
      collector.runs.clear();
      state = collector.highlightLine(QStringView(text), state);
      writeLine(line, byteAt, collector.runs, out);
      if (feed == std::string_view::npos) break;
      out += '\n';
      from = feed + 1;
    }
    return true;
  }

 private:
  // The definition of `language`, loaded with all it includes; invalid
  // when the library has none.
  ksh::Definition loaded(std::string_view language) {
    std::string key(language);
    {
      std::shared_lock lock(mutex_);
      auto found = loaded_.find(key);
      if (found != loaded_.end()) return found->second;
    }
    std::unique_lock lock(mutex_);
    auto found = loaded_.find(key);
    if (found != loaded_.end()) return found->second;
    ksh::Definition d = find(key);
    if (d.isValid()) {
      // includedDefinitions() loads the definition and, through their
      // rules, those it names; one line highlighted finishes what the first
      // highlighting would load.
      (void)d.includedDefinitions();
      Collector warm;
      warm.setDefinition(d);
      (void)warm.highlightLine(QStringView(u"x"), ksh::State());
      for (const ksh::Definition& included : d.includedDefinitions()) {
        Collector other;
        other.setDefinition(included);
        (void)other.highlightLine(QStringView(u"x"), ksh::State());
      }
    }
    loaded_.emplace(key, d);
    return d;
  }

  // By the project's own names first, then by the library's name in any
  // case, then by a file named with the language as its extension.
  ksh::Definition find(const std::string& language) {
    std::string lower;
    for (char c : language) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (const auto& [alias, name] : aliases) {
      if (alias == lower) {
        ksh::Definition d = repository_.definitionForName(
            QString::fromUtf8(name.data(), static_cast<int>(name.size())));
        if (d.isValid()) return d;
      }
    }
    auto named = byName_.find(lower);
    if (named != byName_.end()) return repository_.definitionForName(named->second);
    if (lower.empty() || lower.find_first_of("/*?[") != std::string::npos) return {};
    return repository_.definitionForFileName(QStringLiteral("x.") + QString::fromStdString(lower));
  }

  // Writes `line`, whose UTF-16 unit k begins at byte byteAt[k], with each
  // of `runs` in its span; runs of one style side by side share one.
  void writeLine(std::string_view line, const std::vector<std::size_t>& byteAt,
                 const std::vector<Run>& runs, std::string& out) const {
    auto bytes = [&](int from, int to) {
      auto clamp = [&](int k) {
        return byteAt[std::min(static_cast<std::size_t>(std::max(k, 0)), byteAt.size() - 1)];
      };
      return line.substr(clamp(from), clamp(to) - clamp(from));
    };
    int units = static_cast<int>(byteAt.size()) - 1;
    int at = 0;
    int open = -1;  // the style whose span is open
    auto close = [&] {
      if (open >= 0) out += "</span>";
      open = -1;
    };
    for (const Run& run : runs) {
      if (run.at < at || run.at >= units) continue;  // a run the library gave twice
      if (run.at > at) {
        close();
        putEscaped(out, bytes(at, run.at));
      }
      const std::string& span =
          run.style >= 0 && static_cast<std::size_t>(run.style) < classes_.size()
              ? classes_[static_cast<std::size_t>(run.style)]
              : classes_[0];
      int style = span.empty() ? -1 : run.style;
      if (style != open) {
        close();
        if (style >= 0) out += span;
        open = style;
      }
      int end = std::min(run.at + run.length, units);
      putEscaped(out, bytes(run.at, end));
      at = end;
    }
    close();
    if (at < units) putEscaped(out, bytes(at, units));
  }

  ksh::Repository repository_;
  std::array<std::string, 64> classes_;
  std::map<std::string, QString> byName_;  // the library's names in lower case
  // Held shared while highlighting, alone while a definition loads; guards loaded_.
  std::shared_mutex mutex_;
  std::map<std::string, ksh::Definition> loaded_;
};

void silent(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* pavimero_highlighter_open() {
  // The library tells of what it finds odd in a definition on standard
  // error, which is the build's.
  qInstallMessageHandler(silent);
  try {
    return new Highlighter();
  } catch (...) {
    return nullptr;
  }
}

__attribute__((visibility("default"))) int pavimero_highlight(
    void* highlighter, const char* language, std::size_t languageSize, const char* code,
    std::size_t codeSize, PavimeroAppend append, void* out) {
  try {
    std::string html;
    html.reserve(codeSize * 3);
    if (!static_cast<Highlighter*>(highlighter)
             ->highlight({language, languageSize}, {code, codeSize}, html)) {
      return 0;
    }
    append(html.data(), html.size(), out);
    return 1;
  } catch (...) {
    return 0;
  }
}
}
