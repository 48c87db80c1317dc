#include <gtest/gtest.h>

#include "app/deep_link.h"
#include "app/single_instance.h"

namespace movra {
namespace {

struct WalkCase {
  std::vector<std::string> args;
  std::optional<std::string> url;
};

class ArgumentWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(ArgumentWalk, RejoinsTheSplitQuery) { EXPECT_EQ(deep_link_from_args(GetParam().args), GetParam().url); }

INSTANTIATE_TEST_SUITE_P(Cases, ArgumentWalk,
                         ::testing::Values(WalkCase{{}, std::nullopt}, WalkCase{{"--automation"}, std::nullopt},
                                           WalkCase{{"movra://auth?access_token=A", "refresh_token=R", "-flag"},
                                                    "movra://auth?access_token=A&refresh_token=R"},
                                           WalkCase{{"--x", "movra://auth?access_token=A", "refresh_token=R", "more=1"},
                                                    "movra://auth?access_token=A&refresh_token=R&more=1"},
                                           // Each rule that ends the walk.
                                           WalkCase{{"movra://a?x=1", "", "y=2"}, "movra://a?x=1"},
                                           WalkCase{{"movra://a?x=1", "plain", "y=2"}, "movra://a?x=1"},
                                           WalkCase{{"movra://a?x=1", "http://b?y=2"}, "movra://a?x=1"},
                                           WalkCase{{"movra://a?x=1", "-y=2"}, "movra://a?x=1"},
                                           // The prefix test is case-sensitive and needs the whole "movra://".
                                           WalkCase{{"MOVRA://auth?access_token=A"}, std::nullopt},
                                           WalkCase{{"movra:/"}, std::nullopt}, WalkCase{{"movra://"}, "movra://"},
                                           WalkCase{{"movra://first", "movra://second"}, "movra://first"}));

TEST(Restart, LeavesTheUsedSignInLinkBehind) {
  struct Case {
    std::vector<std::string> args, kept;
  };
  for (const auto& c : std::vector<Case>{
           {{}, {}},
           {{"--automation"}, {"--automation"}},
           {{"--automation", "movra://auth?access_token=A", "refresh_token=R", "-psn_0"}, {"--automation", "-psn_0"}},
           {{"movra://auth?access_token=A&refresh_token=R"}, {}},
           {{"movra://a?x=1", "plain", "y=2"}, {"plain", "y=2"}},
       }) {
    EXPECT_EQ(without_deep_link(c.args), c.kept);
  }
}

TEST(LaunchMessage, RoundTripsAndRejectsGarbage) {
  Launch launch{{"movra://auth?access_token=a+b", "refresh_token=\xC3\xA9", std::string(300, 'x')}, "/home/u"};
  auto decoded = decode_launch(encode_launch(launch));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->args, launch.args);
  EXPECT_EQ(decoded->cwd, "/home/u");

  std::vector<std::string> many(500, "k=v");
  EXPECT_EQ(decode_launch(encode_launch({many, ""}))->args.size(), 500u);

  for (std::string_view bad : {"", "{", "[]", R"({"args":"x"})", R"({"args":[1]})", "\xff\xfe"})
    EXPECT_FALSE(decode_launch(bad).ok()) << bad;
}

}  // namespace
}  // namespace movra
