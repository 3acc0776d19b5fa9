#include "app/app_ops.h"

#include "base/text.h"

TAppOpsSettings AppOpsSettingsFrom(const TAppliedSettings& applied) {
  TAppOpsSettings settings;
  settings.screenGrid = applied.options.screenGrid;
  settings.screenMark = applied.options.screenMark;
  settings.windowHide = applied.options.windowHide;
  settings.brainZoom = applied.options.brainZoom;
  settings.searchURL = applied.options.searchURL;
  // Without a brain nothing was configured for the grounder either: there is
  // no grounder model of its own.
  settings.grounderIsBrain =
      !applied.models || applied.models->grounderSame || Trim(applied.models->grounder.model).empty();
  return settings;
}
