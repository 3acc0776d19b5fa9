// The screen actions of the brain carried out with real input: every pointer
// action located through the grounder, typing and keys into the intended
// window, scrolls, waits, the clipboard and shell opens; and, whenever the
// input could not go where the brain meant it to go, the note that tells the
// brain why. Task thread.
#pragma once

#include <string>

#include "screen/acting_desk.h"
#include "screen/agent_action.h"

class TBrainSession;

// Carries out one screen action ("click", "type", "key", "mouse_scroll", ...,
// or one step of a drawn path). Empty when done; otherwise the note for the brain.
std::string ExecuteScreenAction(TBrainSession& session, TActingDesk& desk, const std::string& name,
                                const std::string& target, const std::string& text, const std::string& value, int x,
                                int y);

// Before any input: waits while paused, moves away from this program's own
// window, brings the task's program forward (with `activate`) and focuses the
// intended window (with a target program, or `force`). A window that still
// keeps the front is remembered in guards.intruder.
void PrepareTarget(TBrainSession& session, TActingDesk& desk, TInputGuards& guards, bool activate, bool force);

// The fixed texts of the notes that are not prompt texts.
std::string OtherWindowNote(const std::string& window);
std::string IntruderNote(const std::string& title);
// "type" could not put the text on the clipboard, so nothing was pasted.
inline constexpr const char* kPasteFailedNote =
    "Nothing was typed: the text goes in through the clipboard, and the clipboard could not be set to it (another "
    "program may be holding it). Send the same \"type\" again; if it fails again, tell the user.";
// "write_clipboard" could not put the text on the clipboard.
inline constexpr const char* kClipboardFailedNote =
    "The clipboard was NOT changed: it could not be set to the text (another program may be holding it). Send the "
    "same \"write_clipboard\" again; if it fails again, tell the user.";
