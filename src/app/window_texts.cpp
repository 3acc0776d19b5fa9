#include "app/window_texts.h"

#include "app/version.h"

std::string MainWindowCaption() { return std::string(kAppTitle) + " v" + kAgentVersion + " - " + kAppSecondName; }
