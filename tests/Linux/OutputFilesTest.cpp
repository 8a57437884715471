// ruletool's outputs never go through what stands at their names: a FIFO or
// a device is no target, and a link planted where a temporary file might be
// made is not followed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "TempDir.h"
#include "model/FileIo.h"

namespace {

using rulekit::ReadWholeFile;
using rulekit::WriteFiles;
using rulekit::WriteWholeFile;

TEST(OutputFilesTest, NoTargetButARegularFileAndNoLinkFollowed) {
  TempDir dir;
  const std::string data = dir.Path("rules.dat");
  const std::string victim = dir.Path("victim");
  ASSERT_TRUE(WriteWholeFile(victim, "keep"));

  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string why;
  EXPECT_FALSE(WriteWholeFile(fifo, "x", &why));
  EXPECT_EQ(why, fifo + ": exists and is not a regular file");
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_FALSE(WriteWholeFile("/dev/null", "x", &why));
  EXPECT_EQ(why, "/dev/null: exists and is not a regular file");

  // Where the temporary file once was made, OUT.tmp, a link to another file.
  std::filesystem::create_symlink(victim, data + ".tmp");
  EXPECT_TRUE(WriteFiles({{data, "new data"}}, &why)) << why;
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(victim, &bytes));
  EXPECT_EQ(bytes, "keep");
  ASSERT_TRUE(ReadWholeFile(data, &bytes));
  EXPECT_EQ(bytes, "new data");

  // A target that is a link to a regular file is replaced, not written through.
  const std::string link = dir.Path("link.dat");
  std::filesystem::create_symlink(victim, link);
  EXPECT_TRUE(WriteWholeFile(link, "new", &why)) << why;
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  ASSERT_TRUE(ReadWholeFile(victim, &bytes));
  EXPECT_EQ(bytes, "keep");
}

}  // namespace
