#pragma once
// One running copy per user: a second launch hands its arguments and working directory to
// the first and exits, once the first has answered that it took them. A first copy that
// does not answer in time is stuck: the second launch then starts normally and takes over.
// The transport is per OS (a user-private local socket on Linux).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace movra {

struct Launch {
  std::vector<std::string> args;
  std::string cwd;
};

// Encoding of a launch on the wire; decode rejects anything malformed.
std::string encode_launch(const Launch& launch);
Result<Launch> decode_launch(std::string_view bytes);

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // Starts taking launches; handler runs on a background thread and answers whether the
  // launch was taken (the second launch waits for that answer).
  virtual void serve(std::function<bool(Launch)> handler) = 0;
  // Stops taking launches so a replacement process can become the first copy.
  virtual void release() = 0;
};

struct InstanceClaim {
  std::unique_ptr<SingleInstance> primary;  // set when this process is the first copy
  bool handed_over = false;                 // set when a running copy took our launch
};

Result<InstanceClaim> claim_single_instance(const std::string& identifier, const Launch& launch);

// Hands a launch to the running copy and never becomes one: false when no copy runs.
Result<bool> hand_to_running_instance(const std::string& identifier, const Launch& launch);

}  // namespace movra
