#include "platform/linux/download_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace movra::platform {
namespace {

namespace fs = std::filesystem;

class DownloadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("movra-downloads-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(DownloadFileTest, ALinkPlantedUnderTheNextNameIsPassedOverNotFollowed) {
  const fs::path victim = dir / "victim";
  fs::create_symlink(victim, dir / "Session.pdf");  // dangling: following it would create victim
  auto made = create_download_file(dir, "Session.pdf");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->filename(), "Session (2).pdf");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*made)));
  EXPECT_FALSE(fs::exists(victim));
  EXPECT_TRUE(fs::is_symlink(dir / "Session.pdf"));
}

TEST_F(DownloadFileTest, ANameOverTheLimitIsSavedShortenedWithItsExtension) {
  auto made = create_download_file(dir, std::string(400, 'x') + ".pdf");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->filename().string().size(), 255u);
  EXPECT_EQ(made->extension(), ".pdf");
  EXPECT_TRUE(fs::exists(*made));
}

TEST_F(DownloadFileTest, DownloadsOfOneNameAtOnceGetAFileEach) {
  constexpr int kAtOnce = 8;
  std::vector<fs::path> made(kAtOnce);
  std::vector<std::thread> threads;
  for (int i = 0; i < kAtOnce; ++i)
    threads.emplace_back([&, i] { made[i] = create_download_file(dir, "Export.pdf").value_or(fs::path()); });
  for (auto& t : threads) t.join();
  std::sort(made.begin(), made.end());
  EXPECT_EQ(std::unique(made.begin(), made.end()), made.end()) << "two downloads were given the same file";
  EXPECT_TRUE(std::none_of(made.begin(), made.end(), [](const fs::path& p) { return p.empty(); }));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), kAtOnce);
}

}  // namespace
}  // namespace movra::platform
