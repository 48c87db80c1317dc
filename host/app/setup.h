#pragma once
#include "app/host.h"
#include "overlay/capture_protection.h"
#include "signin/signin.h"

namespace movra {

// Runs once after the main window exists and before the loop handles events. Its steps
// never fail start-up: each logs its own problem and the host carries on.
void run_setup_step(Host& host, overlay::CaptureProtection& protection, signin::SignIn& signin);

}  // namespace movra
