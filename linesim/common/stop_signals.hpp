// SIGINT and SIGTERM while the launcher waits for controllers: the runs going on end at their
// next step (their controllers still write their files), no other starts, and the launcher
// stays to report. The handlers that were there before come back when the guard goes.
#pragma once

#include <csignal>

namespace linesim {

class StopOnSignals {
  public:
    StopOnSignals();
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

    // Set once a stop signal came while a guard was in place; the runs poll it.
    static const volatile std::sig_atomic_t* flag();

  private:
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
};

}  // namespace linesim
