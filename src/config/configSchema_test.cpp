/*
 * Holds the generated schema and the manual page to the reader's key lists, and checks the
 * schema's syntax by giving it to the configuration parser.
 */
#include "configSchema.h"

#include <gtest/gtest.h>

#include <string>

#include "manPage.h"
#include "readPavimeroConfig.h"

namespace pavimero {

namespace {

TEST(ConfigSchema, ListsEveryKeyTheReaderKnows) {
  std::string schema = configSchema();
  for (const ConfigKey& key : configKeys()) {
    EXPECT_NE(schema.find("\"" + std::string(key.key) + "\": {"), std::string::npos) << key.key;
  }
  for (const ConfigKey& key : repeatedPageKeys()) {
    EXPECT_NE(schema.find("\"" + std::string(key.key) + "\": {"), std::string::npos) << key.key;
  }
  // The schema is itself a JSON object whose title is a text, as the reader expects; its other
  // members, such as type, are at most unknown keys, so an error here points to malformed JSON.
  PavimeroConfig parsed;
  Diagnostics d(false, Diagnostics::Sink::kept);
  EXPECT_TRUE(parsePavimeroConfig(schema, "schema.json", parsed, d).empty()) << "well-formed";
  EXPECT_EQ(schema.find("\"additionalProperties\": false"), std::string::npos);
}

TEST(ConfigSchema, TheManPageNamesEveryKey) {
  std::set<std::string> named = manPageNames("CONFIGURATION");
  // Stops with the real cause, where the loops below would fail once for every key.
  ASSERT_FALSE(named.empty()) << "pavimero.1 has no CONFIGURATION section";
  for (const ConfigKey& key : configKeys())
    EXPECT_TRUE(named.contains(std::string(key.key))) << key.key;
  for (const ConfigKey& key : repeatedPageKeys()) {
    EXPECT_TRUE(named.contains(std::string(key.key))) << key.key;
  }
}

}  // namespace

}  // namespace pavimero
