#pragma once
// Where work runs and how a page's call is answered: the two things the platform and the
// layers above it (dispatcher, task pool) share.
#include <nlohmann/json.hpp>

#include <functional>

#include "common/result.h"

namespace movra::platform {

// Somewhere to run work: the event-loop thread or the task pool.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual void post(std::function<void()> work) = 0;
};

// The answer to one call from a page: a JSON value or an error text. Invoked once, on the
// event-loop thread.
using Reply = std::function<void(Result<nlohmann::json>)>;

}  // namespace movra::platform
