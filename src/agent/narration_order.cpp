#include "agent/narration_order.h"

#include <utility>

#include "agent/action_fields.h"
#include "agent/action_names.h"

void ReorderNarration(Json& actions) {
  if (!actions.IsArray()) return;
  Json::Items& items = actions.GetItems();
  for (size_t k = 0; k + 1 < items.size(); ++k) {
    if (NameHasTrait(ReadActionName(items[k]), kSlowAction) && ReadActionName(items[k + 1]) == "talk") {
      std::swap(items[k], items[k + 1]);
    }
  }
}
