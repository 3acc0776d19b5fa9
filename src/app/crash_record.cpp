#include "app/crash_record.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "base/usage_record.h"

namespace {

std::terminate_handler previousTerminate = nullptr;

[[noreturn]] void RecordAndTerminate() {
  UsageCrash(CurrentExceptionName());
  if (previousTerminate) previousTerminate();
  std::abort();
}

}  // namespace

std::string CurrentExceptionName() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return "unknown exception";
  int status = 0;
  char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type->name();
  std::free(demangled);
  return name;
}

std::string SystemExceptionName(uint32_t code) {
  struct Named {
    uint32_t code;
    const char* name;
  };
  // The fault codes of the Windows headers, by value, so the portable half
  // can name them.
  static constexpr Named kNames[] = {
      {0xC0000005u, "EXCEPTION_ACCESS_VIOLATION"},
      {0xC00000FDu, "EXCEPTION_STACK_OVERFLOW"},
      {0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {0xC0000095u, "EXCEPTION_INT_OVERFLOW"},
      {0xC000001Du, "EXCEPTION_ILLEGAL_INSTRUCTION"},
      {0xC0000096u, "EXCEPTION_PRIV_INSTRUCTION"},
      {0xC0000006u, "EXCEPTION_IN_PAGE_ERROR"},
      {0x80000002u, "EXCEPTION_DATATYPE_MISALIGNMENT"},
      {0xC000008Cu, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
      {0xC000008Eu, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
      {0xC0000090u, "EXCEPTION_FLT_INVALID_OPERATION"},
      {0xC0000091u, "EXCEPTION_FLT_OVERFLOW"},
      {0xC0000409u, "STATUS_STACK_BUFFER_OVERRUN"},
      {0xC0000374u, "STATUS_HEAP_CORRUPTION"},
  };
  for (const Named& named : kNames) {
    if (named.code == code) return named.name;
  }
  char text[32];
  std::snprintf(text, sizeof text, "exception 0x%08X", static_cast<unsigned>(code));
  return text;
}

void InstallCrashRecorder() {
  std::terminate_handler previous = std::set_terminate(RecordAndTerminate);
  if (previous != RecordAndTerminate) previousTerminate = previous;
  InstallSystemCrashHook();
}
