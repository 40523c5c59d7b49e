/*
 * Checks the bytes that InputLog puts into a real pipe, and which descriptor names
 * inputsDescriptor takes.
 */
#include "inputLog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace pavimero {

namespace {

TEST(InputLog, SendsEachPathOnceEndedByANulByte) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  InputLog log;
  for (const char* path :
       {"./webInput/b.json", "./webInput/../shared/a.html", "./webInput/b.json"}) {
    log.note(path);
  }
  log.send(ends[1]);
  close(ends[1]);
  std::string sent(256, '\0');
  sent.resize(static_cast<std::size_t>(read(ends[0], sent.data(), sent.size())));
  close(ends[0]);
  // Byte order puts ".." before "b.json", and the repeat is gone: 27 + 1 and 17 + 1 bytes make 46.
  // The length is given because the text holds NULs.
  EXPECT_EQ(sent, std::string("./webInput/../shared/a.html\0./webInput/b.json\0", 46));
}

TEST(InputsDescriptor, IsOnlyAPipeBeyondTheStandardStreams) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  int file = memfd_create("not a pipe", MFD_CLOEXEC);
  // At 3 or above, the memory file can only be refused for not being a pipe, not for its number.
  ASSERT_GE(file, 3);
  EXPECT_EQ(inputsDescriptor(std::to_string(ends[1]).c_str()), ends[1]);
  for (const std::string& named :
       {std::string(), std::string("1"), std::string("2"), std::to_string(file),
        std::to_string(ends[1]) + " ", std::string("-4"), std::string("99999")}) {
    EXPECT_EQ(inputsDescriptor(named.c_str()), -1) << named;
  }
  EXPECT_EQ(inputsDescriptor(nullptr), -1);
  close(ends[0]);
  close(ends[1]);
  close(file);
}

}  // namespace

}  // namespace pavimero
