// whisper-cli-standin: answers like whisper.cpp's command line from a
// scenario (see testing/README.md).
#include "hearing/hearing_standin.h"

int main(int argc, char** argv) { return HearingStandinMain(argc, argv, RunWhisperStandin); }
