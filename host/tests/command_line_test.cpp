// The command line handed to CreateProcessW, checked against the C runtime's documented
// splitting rules (a small splitter of those rules stands in for the started program).
#include <gtest/gtest.h>

#include "platform/command_line.h"

namespace movra::platform {
namespace {

// How the C runtime splits the arguments after the program name: 2n backslashes and a quote
// give n backslashes and toggle quoting; 2n+1 backslashes and a quote give n backslashes and
// a literal quote; other backslashes are literal; "" inside quotes is a literal quote.
std::vector<std::string> split_arguments(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) return out;
    std::string arg;
    bool quoted = false;
    for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
      std::size_t slashes = 0;
      while (i < line.size() && line[i] == '\\') ++slashes, ++i;
      if (i < line.size() && line[i] == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
      } else {
        arg.append(slashes, '\\');
        if (i >= line.size() || (!quoted && (line[i] == ' ' || line[i] == '\t'))) break;
        arg += line[i];
      }
    }
    out.push_back(std::move(arg));
  }
}

TEST(CommandLine, QuotesOnlyWhatNeedsIt) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", "plain"},
      {"C:\\dir\\file.txt", "C:\\dir\\file.txt"},  // backslashes without quotes stay single
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},  // the closing quote stays a quote
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
  };
  for (auto [argument, quoted] : cases) EXPECT_EQ(quote_argument(argument), quoted) << argument;
}

TEST(CommandLine, EveryArgumentComesBackUnchanged) {
  const std::vector<std::string> argv{"C:\\Program Files\\Movra\\movra.exe",
                                      "--update",
                                      "",
                                      "with space",
                                      "trailing\\",
                                      "trailing space\\\\",
                                      "\"",
                                      "\\\"",
                                      "a \"quoted\" word",
                                      "movra://auth?code=1&state=\"x\" \\ y",
                                      "üñí cödé"};
  auto line = command_line(argv);
  ASSERT_TRUE(line) << line.error();
  const std::string program = "\"" + argv.front() + "\"";
  ASSERT_TRUE(line->starts_with(program + " "));
  const std::vector<std::string> rest(argv.begin() + 1, argv.end());
  EXPECT_EQ(split_arguments(std::string_view(*line).substr(program.size())), rest);
}

TEST(CommandLine, RefusesWhatCannotBeSaid) {
  EXPECT_FALSE(command_line({}));
  EXPECT_FALSE(command_line({""}));
  EXPECT_FALSE(command_line({"C:\\a\"b.exe"}));  // a quote would end the program name early
  EXPECT_FALSE(command_line({"movra.exe", std::string("a\0b", 3)}));
  auto name_only = command_line({"C:\\dir\\"});
  ASSERT_TRUE(name_only);
  EXPECT_EQ(*name_only, "\"C:\\dir\\\"");  // no escapes in the program name
}

}  // namespace
}  // namespace movra::platform
