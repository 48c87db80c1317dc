#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "media/settings.h"

namespace movra::media {
namespace {

class SettingsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    bin = std::filesystem::temp_directory_path() / ("movra-settings-" + std::to_string(getpid()));
    std::filesystem::create_directories(bin);
  }
  void TearDown() override { std::filesystem::remove_all(bin); }
  void install(const std::string& program) {
    std::ofstream(bin / program) << "#!/bin/sh\n";
    chmod((bin / program).c_str(), 0755);
  }
  std::filesystem::path bin;
};

TEST_F(SettingsCommand, PicksTheFirstInstalledSettingsProgram) {
  EXPECT_TRUE(settings_command("microphone", bin.string())->empty());
  install("pavucontrol");
  EXPECT_EQ(*settings_command("microphone", bin.string()), (std::vector<std::string>{"pavucontrol", "--tab=4"}));
  install("gnome-control-center");
  EXPECT_EQ(*settings_command("microphone", "/nonexistent:" + bin.string()),
            (std::vector<std::string>{"gnome-control-center", "sound"}));
  EXPECT_EQ(*settings_command("screen", bin.string()), (std::vector<std::string>{"gnome-control-center", "privacy"}));
}

TEST_F(SettingsCommand, UnknownKindsFailWithTheirName) {
  for (std::string_view kind : {"camera", "", "Microphone"}) {
    auto r = settings_command(kind, bin.string());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "unknown permission kind: " + std::string(kind));
  }
}

}  // namespace
}  // namespace movra::media
