// The program's folder under the user's local application data (crash logs,
// and later the usage statistics). Any thread.
#pragma once

#include <string>

// "<local application data>\Quavel", made when missing; empty when the system
// names no such folder or it cannot be made.
std::string AppDataFolder();
