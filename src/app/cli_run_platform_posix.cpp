/*
 * Fills only makeModels and leaves buildOps empty, unlike the Windows platform.
 */
#include "app/cli_run_platform.h"

TRunPlatform CliRunPlatform() {
  TRunPlatform platform;
  platform.makeModels = MakeRunModels;
  return platform;
}
