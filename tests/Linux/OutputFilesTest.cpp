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
using rulekit::RewriteFile;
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

// fmt -i saves as an editor does: through a link to the file it names, the
// file's mode kept, a read-only file refused and left as it was.
TEST(OutputFilesTest, ARewriteKeepsTheLinkAndTheModeAndRefusesReadOnlyFiles) {
  namespace fs = std::filesystem;
  TempDir dir;
  const std::string real = dir.Path("real.rules");
  const std::string link = dir.Path("link.rules");
  const struct {
    const char* name;
    mode_t mode;
  } modes[] = {{"private", 0600}, {"executable", 0755}, {"shared", 0664}};
  for (const auto& m : modes) {
    ASSERT_TRUE(WriteWholeFile(real, "old"));
    ASSERT_EQ(chmod(real.c_str(), m.mode), 0);
    fs::remove(link);
    fs::create_symlink(real, link);
    std::string why;
    ASSERT_TRUE(RewriteFile(link, "new", &why)) << m.name << ": " << why;
    EXPECT_TRUE(fs::is_symlink(link)) << m.name << ": the link stays a link";
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(real, &bytes));
    EXPECT_EQ(bytes, "new") << m.name << ": the file that the link names is rewritten";
    struct stat status;
    ASSERT_EQ(stat(real.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, m.mode) << m.name;
  }
  ASSERT_EQ(chmod(real.c_str(), 0444), 0);
  std::string why;
  EXPECT_FALSE(RewriteFile(real, "newer", &why));
  EXPECT_EQ(why, real + ": is read-only");
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(real, &bytes));
  EXPECT_EQ(bytes, "new");
  EXPECT_FALSE(RewriteFile(dir.Path("missing.rules"), "x", &why));
}

}  // namespace
