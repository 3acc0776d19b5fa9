// Saves a chat file over and over, as the program saves the current chat, so
// a test can kill it at any moment and read what is left. Each version n is
// a JSON array of n messages; after each save it prints "saved n".
//   chat_saver PATH
#include <cstdio>
#include <string>

#include "base/files.h"
#include "base/json.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string path = argv[1];
  Json messages = Json::MakeArray();
  for (int n = 1;; ++n) {
    Json message = Json::MakeObject();
    message["role"] = n % 2 ? "user" : "assistant";
    // Sizes that grow past a disk block, so a write takes more than one step.
    std::string content = "message ";
    content.append(std::to_string(n)).append(" ").append(static_cast<size_t>(n % 7) * 700, 'x');
    message["content"] = content;
    messages.Push(std::move(message));
    if (Status written = WriteFileAtomic(path, messages.Dump()); !written) {
      std::fprintf(stdout, "failed %s\n", written.error().c_str());
      std::fflush(stdout);
      return 1;
    }
    std::fprintf(stdout, "saved %d\n", n);
    std::fflush(stdout);
  }
}
