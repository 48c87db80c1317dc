// The hand-off server on Winsock, for handoff_server_wine.sh to reach from Linux: serves on
// a free loopback port (printed as "port <n>"), prints each delivered URL as "delivered
// <url>", and stops when its standard input ends. A sealed box is stood in for by
// "box:<plaintext>", as in the Linux tests of the same rules.
#include <cstdio>
#include <iostream>
#include <string>

#include "signin/handoff.h"

int main() {
  using namespace movra::signin;
  auto open = [](std::string_view sealed) -> std::optional<Opened> {
    if (!sealed.starts_with("box:")) return std::nullopt;
    return Opened{std::string(sealed.substr(4)), "T1"};
  };
  auto server = start_handoff_server(0, "/desktop-auth/handoff", "https://movra.example", open,
                                     [](const std::string& url) { std::cout << "delivered " << url << std::endl; });
  if (!server) {
    std::cerr << server.error() << std::endl;
    return 1;
  }
  std::cout << "port " << (*server)->port() << std::endl;
  // A second server on the same port is refused: the port is this one's alone.
  auto second = start_handoff_server((*server)->port(), "/", "https://movra.example", open, [](const std::string&) {});
  std::cout << (second ? "second bind taken" : "second bind refused: " + second.error()) << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}
