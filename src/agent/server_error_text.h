// The words shown when a model server puts an error object where the actions
// belong. Used by the task loop on the task thread.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"

// `error` is the server's object as it came; `model` the brain's model name.
// A local model without a picture projector refuses the screen picture: the
// user is told that the model cannot see, and where to choose another, rather
// than shown the server's raw words.
std::string ServerErrorText(const Json& error, std::string_view model);
