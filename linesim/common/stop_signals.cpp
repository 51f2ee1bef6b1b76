/*
 * Counts SIGINT and SIGTERM in process-wide flags while a StopOnSignals guard exists; the guard
 * installs the handler and restores the previous ones.
 */
#include "linesim/common/stop_signals.hpp"

namespace linesim {
namespace {

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_signal = 0;

extern "C" void on_stop_signal(int sig) {
    g_stop = g_stop + 1;  // the handler blocks both signals while it runs
    g_signal = sig;
}

}  // namespace

StopOnSignals::StopOnSignals() {
    // Reset so each new guard starts with no signals counted.
    g_stop = 0;
    g_signal = 0;
    // sa_flags stays 0, so without SA_RESTART a blocking call the signal interrupts fails with
    // EINTR.
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaction(SIGINT, &sa, &old_int_);
    sigaction(SIGTERM, &sa, &old_term_);
}

StopOnSignals::~StopOnSignals() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
}

const volatile std::sig_atomic_t* StopOnSignals::flag() {
    return &g_stop;
}

int StopOnSignals::last_signal() {
    return g_signal;
}

}  // namespace linesim
