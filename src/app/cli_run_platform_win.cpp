/*
 * Fills both hooks: the program's operation set built with default options, and MakeRunModels.
 */
#include "app/cli_run_platform.h"

#include "app/app_ops.h"

TRunPlatform CliRunPlatform() {
  TRunPlatform platform;
  platform.buildOps = [] { return BuildAppOps(TAppOpsOptions{}); };
  platform.makeModels = MakeRunModels;
  return platform;
}
