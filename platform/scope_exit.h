// Work that runs when a scope ends, however it ends (a return, a break, an
// exception): the restore of a command's settings and state that a complete
// run performs at its end.
//
//   const TScopeExit restore([&] { s.PlotScale = savedScale; });
//
// The work must not throw.
#pragma once

#include <utility>

namespace kv {

template <class F>
class TScopeExit {
 public:
  explicit TScopeExit(F work) : work_(std::move(work)) {}
  ~TScopeExit() { work_(); }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

 private:
  F work_;
};

}  // namespace kv
