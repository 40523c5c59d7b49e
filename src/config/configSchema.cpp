/*
 * Writes the JSON Schema as text, joining fixed pieces with properties generated from the reader's
 * two key lists. The top keys go under properties and the record keys under $defs/repeatedPage,
 * which a key of kind records refers to.
 */
#include "configSchema.h"

#include <span>
#include <string_view>

#include "readPavimeroConfig.h"

namespace pavimero {

namespace {

// Appends one property per key, each on its line at `indent`.
void appendProperties(std::string& out, std::span<const ConfigKey> keys, std::string_view indent) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const ConfigKey& key = keys[i];
    out += indent;
    out += '"';
    out += key.key;
    out += "\": {\"description\": \"";
    // Meanings may hold quotes, as the one of baseUrl does. Only quotes and backslashes are
    // escaped, so a meaning must hold no line feed or other control character.
    for (char c : key.meaning) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += "\", ";
    // Each case also writes the brace that closes the property. There is no default, so a new kind
    // needs a case here or its object stays open.
    switch (key.kind) {
      case ConfigKey::Kind::edition:
        out += "\"enum\": [1, 2]}";
        break;
      case ConfigKey::Kind::flag:
        out += "\"type\": \"boolean\"}";
        break;
      case ConfigKey::Kind::texts:
        out += "\"type\": \"object\", \"additionalProperties\": {\"type\": \"string\"}}";
        break;
      case ConfigKey::Kind::count:
        out += "\"type\": \"integer\", \"minimum\": 0}";
        break;
      case ConfigKey::Kind::pageSize:
        out += "\"type\": \"integer\", \"minimum\": 1}";
        break;
      case ConfigKey::Kind::text:
        out += "\"type\": \"string\"}";
        break;
      case ConfigKey::Kind::names:
        out += "\"type\": \"array\", \"items\": {\"type\": \"string\", \"minLength\": 1}}";
        break;
      case ConfigKey::Kind::records:
        out += "\"type\": \"array\", \"items\": {\"$ref\": \"#/$defs/repeatedPage\"}}";
        break;
    }
    // JSON allows no comma after the last property: of three keys, the first two lines end in one.
    out += i + 1 < keys.size() ? ",\n" : "\n";
  }
}

}  // namespace

std::string configSchema() {
  std::string out =
      "{\n"
      "  \"$schema\": \"https://json-schema.org/draft/2020-12/schema\",\n"
      "  \"title\": \"pavimero site configuration (webInput/pavimeroConfig.json)\",\n"
      "  \"type\": \"object\",\n"
      "  \"properties\": {\n"
      "    \"$schema\": {\"type\": \"string\"},\n";
  // The text so far ends in a comma, so this list must not be empty.
  appendProperties(out, configKeys(), "    ");
  out +=
      "  },\n"
      "  \"$defs\": {\n"
      "    \"repeatedPage\": {\n"
      "      \"type\": \"object\",\n"
      "      \"properties\": {\n";
  appendProperties(out, repeatedPageKeys(), "        ");
  out +=
      "      },\n"
      "      \"required\": [\"htmlPage\", \"data\"]\n"
      "    }\n"
      "  }\n"
      "}\n";
  return out;
}

}  // namespace pavimero
