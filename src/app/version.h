// The program's version, set by the build from the project version.
#pragma once

inline constexpr const char* kAgentVersion = AGENT_VERSION;
inline constexpr const char* kAppTitle = "Quavel AI";
// The short phrase beside the title: the caption and the identity text.
inline constexpr const char* kAppSecondName = "Hollin Vane";
