// DosQueryPathInfo's return codes and attribute word.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "dosfile.h"
#include "testutil.h"

namespace {

// Queries a small file tree and checks the return code, the directory and read-only bits and the
// size that come back. The fixture makes its temporary working directory before SetUp fills it, so
// relative names work and every test starts with a five-byte file, a directory and a symbolic link
// to the file. Query makes the standard-level call and copies out just the fields for which a test
// passed a pointer.
class PathInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::WriteFile("file", "12345");
    std::filesystem::create_directory("dir");
    symlink("file", "link");
  }
  APIRET Query(const char* path, ULONG* attr = nullptr, ULONG* size = nullptr) {
    FILESTATUS3 info{};
    APIRET rc = DosQueryPathInfo(path, FIL_STANDARD, &info, sizeof info);
    if (attr) *attr = info.attrFile;
    if (size) *size = info.cbFile;
    return rc;
  }
  testutil::TempCwd cwd;
};

TEST_F(PathInfo, ReturnCodesAsTheKernelGivesThem) {
  const struct {
    std::string path;
    APIRET rc;
  } cases[] = {
      {"file", NO_ERROR},
      {"dir", NO_ERROR},
      {"link", NO_ERROR},
      {"missing", ERROR_FILE_NOT_FOUND},
      {"dir/missing", ERROR_FILE_NOT_FOUND},
      {"nodir/file", ERROR_PATH_NOT_FOUND},
      {"file/child", ERROR_PATH_NOT_FOUND},
      {"", ERROR_PATH_NOT_FOUND},
      {std::string(5000, 'x'), ERROR_FILENAME_EXCED_RANGE},
  };
  // The message cuts the path to 20 characters, so a failure of the 5000-character case stays
  // readable.
  for (const auto& c : cases) EXPECT_EQ(Query(c.path.c_str()), c.rc) << c.path.substr(0, 20);
}

TEST_F(PathInfo, BadArguments) {
  FILESTATUS3 info{};
  EXPECT_EQ(DosQueryPathInfo(nullptr, FIL_STANDARD, &info, sizeof info), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQueryPathInfo("file", FIL_STANDARD, nullptr, sizeof info), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQueryPathInfo("file", 2, &info, sizeof info), ERROR_INVALID_LEVEL);
  // The pointer is good here; the stated length of 23 alone makes the call fail.
  EXPECT_EQ(DosQueryPathInfo("file", FIL_STANDARD, &info, 23), ERROR_BUFFER_OVERFLOW);
}

TEST_F(PathInfo, AttributesAndSize) {
  ULONG attr = 0, size = 0;
  ASSERT_EQ(Query("file", &attr, &size), NO_ERROR);
  EXPECT_EQ(attr & FILE_DIRECTORY, 0u);
  EXPECT_EQ(size, 5u);
  ASSERT_EQ(Query("dir", &attr), NO_ERROR);
  EXPECT_NE(attr & FILE_DIRECTORY, 0u);
  // Mode 0444 has no write bit for owner, group or others, and the read-only attribute is expected
  // to report that.
  chmod("file", 0444);
  ASSERT_EQ(Query("file", &attr), NO_ERROR);
  EXPECT_NE(attr & FILE_READONLY, 0u);
}

}  // namespace
