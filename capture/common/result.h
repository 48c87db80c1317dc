// Errors as values at every seam of host/ and capture/: one type for both, kept in the
// lower layer. g++ 12 has no std::expected in C++20 mode, so this is the small subset used.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace movra {

template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

inline Failure<std::string> fail(const char* error) { return {std::string(error)}; }

// The usual failure: a text (a step name, ": " and the system's message).
using Error = Failure<std::string>;

template <class T, class E = std::string>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Failure<E> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

// The value of a step that yields nothing (not "Status": Xlib defines that as a macro).
using Unit = std::monostate;
template <class E = std::string>
using StepResult = Result<Unit, E>;

inline constexpr Unit success{};

}  // namespace movra
