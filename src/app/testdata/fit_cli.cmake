# Runs the real "agent-cli fit" (through EMULATOR when one is given) for
# described machines over a fixture catalogue, a missing catalogue and a bad
# argument.
function(run_fit expected_status)
  execute_process(COMMAND ${EMULATOR} "${CLI}" fit ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL expected_status)
    message(FATAL_ERROR "agent-cli fit ${ARGN} exited with ${status} (expected ${expected_status}): ${err}")
  endif()
  string(REPLACE "\r" "" out "${out}")
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_output expected)
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "agent-cli fit printed\n${out}\nexpected\n${expected}")
  endif()
endfunction()

run_fit(0 --ram 16 --vram 8 --catalogue "${CATALOGUE}")
string(CONCAT expected
  "machine: 16.0 GB of memory, 8.0 GB of graphics memory, \"Graphics card\"\n"
  "brain: Mid (good)\n"
  "grounder: Pointer (good)\n"
  "audio: Ears (good)\n"
  "transcribe: Whisper base (good)\n"
  "embed: (none)\n"
  "image: Painter (fits memory only)\n"
  "video: Filmer (good)\n"
  "Thinking (the agent itself): slow -- much of the model runs on the processor -- it works, but slowly: expect a minute or more for each step (8 GB of graphics memory)\n"
  "Voice typing: good\n"
  "Hearing music and sounds: good\n"
  "Making pictures: good\n"
  "Making videos: good\n")
expect_output("${expected}")

run_fit(0 --ram 4 --catalogue "${CATALOGUE}")
string(CONCAT expected
  "machine: 4.0 GB of memory, 0.0 GB of graphics memory\n"
  "brain: Small (below minimum)\n"
  "grounder: Pointer (below minimum)\n"
  "audio: Ears (below minimum)\n"
  "transcribe: Whisper base (good)\n"
  "embed: (none)\n"
  "image: Painter (below minimum)\n"
  "video: Filmer (below minimum)\n"
  "Thinking (the agent itself): no -- needs at least 16 GB of memory and a graphics card with at least 2 GB (this PC: 4 GB and 0 GB). Below that a single reply takes many minutes\n"
  "Voice typing: good\n"
  "Hearing music and sounds: no -- needs 8 GB of memory, this PC has 4\n"
  "Making pictures: no -- needs a 6 GB graphics card, this PC offers 0 GB\n"
  "Making videos: no -- needs a 8 GB graphics card, this PC offers 0 GB\n"
  "notice: This PC is below what the local models need — even the smallest does not fit its memory. It may answer very slowly, or not at all. An online model is the dependable choice here; it needs an API key, which you can paste in Settings. [[settings]]\n")
expect_output("${expected}")

run_fit(0 --ram 32 --igpu --catalogue "${CATALOGUE}")
if(NOT out MATCHES "^machine: 32.0 GB of memory, 8.0 GB of graphics memory \\(built-in graphics\\)")
  message(FATAL_ERROR "built-in graphics not described: ${out}")
endif()
if(NOT out MATCHES "\nThinking \\(the agent itself\\): slow -- this PC has no graphics card of its own")
  message(FATAL_ERROR "built-in graphics not reported: ${out}")
endif()

# This machine, with the catalogue beside the program.
run_fit(0)
if(NOT out MATCHES "^machine: [0-9.]+ GB of memory.*\nbrain: [^\n]+\n.*\nThinking \\(the agent itself\\): ")
  message(FATAL_ERROR "no report for this machine: ${out}")
endif()

run_fit(1 --catalogue "${WORK}/fit-cli-missing.json")
if(NOT err MATCHES "fit-cli-missing.json")
  message(FATAL_ERROR "the missing catalogue is not named: ${err}")
endif()
run_fit(2 --ram lots)
run_fit(2 --vram)
