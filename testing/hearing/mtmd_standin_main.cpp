// llama-mtmd-cli-standin: answers like llama.cpp's multimodal command line from a
// scenario (see testing/README.md).
#include "hearing/hearing_standin.h"

int main(int argc, char** argv) { return HearingStandinMain(argc, argv, RunMtmdStandin); }
