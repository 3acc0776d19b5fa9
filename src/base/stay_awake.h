// Keeps the machine from going to sleep while long work runs (a task, a
// download). The request belongs to the calling thread: the thread that asks
// gives it back. Natively there is nothing to ask for.
#pragma once

// on: the system stays awake until the same thread calls it with false.
void SetStayAwake(bool on);

// Asks on construction and gives it back on destruction, on one thread.
class StayAwakeScope {
 public:
  StayAwakeScope() { SetStayAwake(true); }
  ~StayAwakeScope() { SetStayAwake(false); }
  StayAwakeScope(const StayAwakeScope&) = delete;
  StayAwakeScope& operator=(const StayAwakeScope&) = delete;
};
