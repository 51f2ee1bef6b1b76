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

    // How many stop signals came while a guard was in place (0: none); the runs poll it. A
    // second one asks for an end at once, not at the controller's next step.
    static const volatile std::sig_atomic_t* flag();
    // The last stop signal that came (SIGINT or SIGTERM), 0 when none did.
    static int last_signal();

  private:
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
};

}  // namespace linesim
