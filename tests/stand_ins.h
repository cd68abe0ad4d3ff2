// Launches of the stand-ins for kelvoc that the harness's own tests run (stand_ins.cpp says what
// each one does).
#pragma once

#include "launch.h"

// The stand-ins are built for this machine, whatever kelvoc is built for.
inline Launch stand_in_launch(const char* mode, Sigpipe sigpipe = Sigpipe::kDefault) {
  Launch launch = kelvoc_launch();
  launch.emulator.clear();
  launch.program = STAND_INS_PATH;
  launch.argv = {STAND_INS_PATH, mode};
  launch.stdio = {kClosed, kCaptured, kCaptured};
  launch.sigpipe = sigpipe;
  return launch;
}
