// The last word of a run that ends in an unhandled error: the usage record
// gets the fact "crash" with the error's name (the type of an uncaught C++
// exception, or the system's name of a fault such as an access violation),
// then the system's own handling runs as it would have. The record stays
// unsent on disk and travels with the next start's start-of-use post.
//
// Threads: install once on the main thread; the hooks run on whichever
// thread fails.
#pragma once

#include <cstdint>
#include <string>

// Sets the terminate handler and, on Windows, the unhandled-exception filter.
void InstallCrashRecorder();

// The demangled type of the exception being handled ("std::bad_alloc"), or
// "unknown exception" when there is none.
std::string CurrentExceptionName();

// The system's name of a fault code ("EXCEPTION_ACCESS_VIOLATION"), or
// "exception 0x%08X" for one without a name.
std::string SystemExceptionName(uint32_t code);

// The platform half: the unhandled-exception filter (nothing natively).
void InstallSystemCrashHook();
