#include "agent/generate_action.h"

#include "agent/brain_session.h"
#include "base/files.h"
#include "base/text.h"

namespace {

constexpr int kCreatedLifetime = 99;

}  // namespace

void HandleGenerateAction(TBrainSession& s, const TActionFields& action) {
  const TSessionHooks& hooks = s.Hooks();
  if (!hooks.OnGenerate) {
    s.SetPendingNote("Picture and video generation is not available. Pick a model in Settings.");
    return;
  }
  const bool video = AsciiLower(action.value).find("video") != std::string::npos;
  // A video invented from words when the task just made the picture it is
  // about costs minutes to find out: say so once and let a repeat go ahead.
  if (video && action.referenceImage.empty() && !s.task.lastPicture.empty() && FileExists(s.task.lastPicture) &&
      !s.task.videoWarned && (!hooks.OnVideoNeedsPicture || hooks.OnVideoNeedsPicture(action.value))) {
    s.task.videoWarned = true;
    s.SetPendingNote(
        "NOTHING WAS STARTED -- no video is being made, and none will be until you send the action again. This task "
        "has a picture on disk: " +
        s.task.lastPicture + "\r\n" +
        "A video with no \"reference-image\" is invented from the words alone, and it takes minutes to discover "
        "that. If this video is meant to BE that picture moving, send the same action again with \"reference-image\" "
        "set to that path. If it is a new scene, send the same action again exactly as it is and it will run.");
    return;
  }
  if (action.text.empty()) {
    s.SetPendingNote("Say WHAT to make: put the description in \"text\".");
    return;
  }

  s.Report("phase", video ? "making the video" : "making the picture");
  std::string path;
  std::string error;
  const bool made =
      hooks.OnGenerate(action.value, action.text, action.referenceImage, action.referenceAudio, path, error);
  s.Report("phase", "");
  if (!made || path.empty()) {
    s.SetPendingNote(!error.empty() ? error
                                    : "Nothing was created and no reason was given. Do not wait for it — tell the "
                                      "user it failed.");
    return;
  }
  s.AddData("CREATED FILE: " + path, kCreatedLifetime);
  // The page shows the file; the chat keeps it for when it is opened again.
  Json media = Json::MakeObject();
  media["role"] = "media";
  media["content"] = path;
  s.History().Push(std::move(media));
  if (!video) s.task.lastPicture = path;
  std::string note = "Created: " + path;
  if (!action.referenceImage.empty()) {
    note += " — made FROM " + action.referenceImage + ", as asked.";
  } else if (video) {
    note +=
        " — made from the DESCRIPTION ALONE, not from any file on disk. Nothing here can watch it, so say what you "
        "asked for and never what it turned out like.";
  }
  s.SetPendingNote(note);
}
