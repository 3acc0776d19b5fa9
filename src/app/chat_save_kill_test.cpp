// A chat file survives its program being killed in the middle of a save: a
// real process saves it over and over (as the program saves the current
// chat, through the atomic write) and is killed at random moments. Each time,
// what is on disk must be a whole chat, at least as new as the last save the
// program had finished.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "app/chat_list.h"
#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "base/scratch_folder.h"

namespace {

// The newest "saved n" in the saver's output so far; 0 before any.
int LastSaved(const std::string& output) {
  const size_t at = output.rfind("saved ");
  if (at == std::string::npos) return 0;
  const size_t end = output.find('\n', at);
  if (end == std::string::npos) return LastSaved(output.substr(0, at));  // a line still being written
  return std::stoi(output.substr(at + 6, end - at - 6));
}

}  // namespace

TEST(ChatSaveKill, AKilledSaveLeavesAWholeChat) {
  ScratchFolder folder;
  const std::string path = ChatPath(folder.path(), "20261213-014500");
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  constexpr int kKills = 12;
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    (void)RemoveFile(path);
    auto saver = ChildProcess::Start({SiblingProgramPath("chat_saver"), path});
    ASSERT_TRUE(saver.ok()) << saver.error();
    // Some saves first (a random number of them), then a kill at a random moment.
    const int wanted = std::uniform_int_distribution<int>(1, 40)(random);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (LastSaved(output) < wanted && saver->IsRunning() && std::chrono::steady_clock::now() < deadline) {
      saver->WaitForActivity(50);
      saver->ReadAvailable(output);
    }
    ASSERT_GE(LastSaved(output), wanted) << output;
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    saver->ReadAvailable(output);
    const int finished = LastSaved(output);
    saver->Kill();
    ASSERT_TRUE(saver->Wait(30'000));

    auto text = ReadFileBytes(path);
    ASSERT_TRUE(text.ok()) << text.error();
    auto chat = Json::Parse(*text);
    ASSERT_TRUE(chat.ok()) << "not whole after the kill: " << text->substr(0, 200);
    ASSERT_TRUE(chat->IsArray());
    const size_t count = chat->size();
    EXPECT_GE(count, static_cast<size_t>(finished));
    // Every message of that version is there, in order.
    for (size_t i = 0; i < count; ++i) {
      std::string head = "message ";
      head.append(std::to_string(i + 1)).append(" ");
      EXPECT_TRUE(chat->At(i)["content"].AsString().starts_with(head));
    }
    // The chat list still opens it.
    EXPECT_TRUE(AutoChatTitle(*chat).starts_with("message 1 "));
  }
}
