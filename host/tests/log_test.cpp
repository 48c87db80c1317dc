#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/log.h"

namespace movra::log {
namespace {

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("movra-log-test-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(LogFile, LinesCarryDateTimeTargetAndLevel) {
  auto logger = make_file_logger("movra_lib", dir / "movra.log");
  logger->warn("could not register movra:// for this user: {}", "denied");
  logger->flush();
  std::regex line(
      R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[movra_lib\]\[WARN\] could not register movra:// for this user: denied\n)");
  EXPECT_TRUE(std::regex_match(read(dir / "movra.log"), line)) << read(dir / "movra.log");
}

TEST_F(LogFile, StaysUnderTheCapAndKeepsTheNewestLines) {
  auto logger = make_file_logger("movra_lib", dir / "movra.log", 2000);
  for (int i = 0; i < 500; ++i) logger->info("record number {}", i);
  logger->flush();
  auto size = std::filesystem::file_size(dir / "movra.log");
  EXPECT_LE(size, 2000u);
  EXPECT_GT(size, 0u);
  EXPECT_NE(read(dir / "movra.log").find("record number 499\n"), std::string::npos);
  EXPECT_LE(std::filesystem::file_size(dir / "movra.log.1"), 2000u);
}

TEST(RedactUrl, DropsQueryAndFragment) {
  EXPECT_EQ(redact_url("movra://auth?access_token=secret&refresh_token=x"), "movra://auth?…");
  EXPECT_EQ(redact_url("https://a.example/p#access_token=secret"), "https://a.example/p?…");
  EXPECT_EQ(redact_url("movra-app://localhost/desktop"), "movra-app://localhost/desktop");
}

}  // namespace
}  // namespace movra::log
