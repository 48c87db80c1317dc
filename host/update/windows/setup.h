#pragma once
// The Windows installer's side of updating, below installer.h: where the setup recorded the
// installed program, and running a setup silently. The installer test drives these directly.
#include <filesystem>
#include <optional>

#include "common/result.h"

namespace movra::update {

// movra.exe in the folder the setup installed to (its Add/Remove Programs entry), or nothing
// when Movra is not installed for this user.
std::optional<std::filesystem::path> installed_program();

// Runs a verified setup silently (/S) and waits for it; its exit status becomes the error.
Result<Unit> run_setup(const std::filesystem::path& setup);

}  // namespace movra::update
