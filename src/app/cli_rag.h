// "agent-cli rag add|search": the retrieval index from scripts.
//   rag add --index FILE --embedder URL [--model NAME] TEXTFILE...
//     every non-empty line of the text files joins the index file, embedded
//     through the OpenAI-compatible embeddings endpoint at URL (lines already
//     in the file are not embedded again);
//   rag search --index FILE --embedder URL [--model NAME] [--top N] QUERY
//     the hits best first, one a line: the score, a tab, the text.
// Main thread of the command line.
#pragma once

#include <string>
#include <vector>

// `args` is everything after "rag". Returns 0 on success, 1 when a file or
// the embedder failed, 2 for a bad command line (the reason in `err`).
int RunRagCommand(const std::vector<std::string>& args, std::string& out, std::string& err);

extern const char* const kRagUsage;
