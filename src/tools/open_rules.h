// What may be opened through the shell without asking: the shell starts
// programs, scripts and shortcuts as readily as it shows a document, and the
// text naming what to open often comes from outside (a model, a web page, a
// file). Any thread.
#pragma once

#include <string_view>

// An address the default browser or mail program may open: http, https or mailto.
bool IsWebAddress(std::string_view address);

// A path that names another computer or a device (\\server\share, //server,
// \\?\, \\.\): touching it could hand the user's credentials to that computer.
bool IsRemoteOrDevicePath(std::string_view path);

// A file the shell shows in a viewer or editor rather than runs: documents,
// text, pictures, sound and video, by the extension. Trailing dots and spaces,
// which Windows drops, do not hide the type; another scheme ("x:" with two or
// more letters) is never a file.
bool IsDocumentFile(std::string_view path);
