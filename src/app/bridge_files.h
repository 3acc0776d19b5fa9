// Which files the page bridge hands out, and as what.
// Only the page's own kinds of file (page, style, script, picture, font) with
// plain relative names are served; the agent folder's data (config.json with
// its keys, chat files, catalogue, skills) never is. Also refused: "..",
// backslashes, absolute or drive names, hidden names, and anything a Windows
// path would read as a device or a data stream.
//
// Besides, the pictures, videos and sounds the chat shows (generated media,
// attachments) by their full drive path: a browser tab cannot load the file:
// addresses the web view loads them by, and these are the only files outside
// the agent folder it gets.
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

// The content type of a picture, video or sound the chat shows, by the
// name's extension; empty for any other kind of file.
std::string MediaContentType(std::string_view name);

// Answers a GET or HEAD of the media file at the full drive path `path`
// ("C:/Users/…/Pictures/x.png"): the file with its type, or a bare 404 for
// anything else (another kind of file, a relative, remote or device path).
void ServeLocalMedia(std::string_view path, HttpResponseWriter& writer);
