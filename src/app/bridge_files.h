// Which files of the agent folder the page bridge hands out, and as what.
// Only the page's own kinds of file (page, style, script, picture, font) with
// plain relative names are served; the agent folder's data (config.json with
// its keys, chat files, catalogue, skills) never is. Also refused: "..",
// backslashes, absolute or drive names, hidden names, and anything a Windows
// path would read as a device or a data stream.
//
// Threads: any (the server's connection threads).
#pragma once

#include <string>
#include <string_view>

#include "base/http_server.h"

// True when `name` ("sub/file.css", as the page asked for it) is a plain
// relative name the bridge may look up.
bool IsServableName(std::string_view name);

// The content type for a file name by its extension; empty for a type the
// page never loads (such files are not served).
std::string BridgeContentType(std::string_view name);

// Answers a GET or HEAD of `name` inside `agentFolder`: the file with its type
// and the bridge's headers, or a bare 404.
void ServeAgentFile(const std::string& agentFolder, std::string_view name, HttpResponseWriter& writer);
