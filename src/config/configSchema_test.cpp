#include "configSchema.h"

#include <gtest/gtest.h>

#include <string>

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
  PavimeroConfig parsed;
  Diagnostics d(false, Diagnostics::Sink::kept);
  EXPECT_TRUE(parsePavimeroConfig(schema, "schema.json", parsed, d).empty()) << "well-formed";
  EXPECT_EQ(schema.find("\"additionalProperties\": false"), std::string::npos);
}

}  // namespace

}  // namespace pavimero
