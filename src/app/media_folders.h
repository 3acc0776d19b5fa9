// Where generated pictures and videos go: a "Quavel" folder in the user's
// Pictures or Videos folder, else in the temporary folder; and the temporary
// folder for the generator's work files. Any thread.
#pragma once

#include <string>

// The user's Videos (`video`) or Pictures folder; empty when the system has none.
std::string UserMediaFolder(bool video);
// The system's temporary folder.
std::string SystemTempFolder();

// UserMediaFolder (else the temporary folder) + "Quavel".
std::string MediaOutputFolder(bool video);
// "yyyy-mm-dd_hhnnss" of the local time.
std::string MediaTimeStamp();
