#include "app/machine_description.h"

// The native build describes no display: its tests hand in their own.
TDisplayFacts MeasureDisplayFacts() {
  TDisplayFacts facts;
  facts.arch = "x64";
  return facts;
}
