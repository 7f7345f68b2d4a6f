#include "cli/preview/end_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>
#include <thread>

namespace brixel {
namespace {

sigset_t end_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
  return set;
}

// The signal's own end: its default action, taken on this thread alone.
[[noreturn]] void end_by(int sig) {
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  _exit(128 + sig);  // not reached: each of them ends the process
}

}  // namespace

Status install_end_signal_handler(std::function<void()> before_end) {
  const sigset_t set = end_signals();
  // The waiter starts with every signal blocked: it takes only these, and
  // Ctrl-C is another thread's to take (its default action must not end the
  // process here).
  sigset_t all, before;
  sigfillset(&all);
  if (int rc = pthread_sigmask(SIG_SETMASK, &all, &before); rc != 0) return os_error(rc);
  try {
    std::thread waiter([set, cleanup = std::move(before_end)] {
      int sig = 0;
      while (sigwait(&set, &sig) != 0) {
      }
      try {
        cleanup();
      } catch (...) {
        report_error_line("end-signals error", caught_error());
      }
      end_by(sig);
    });
    pthread_setname_np(waiter.native_handle(), "end-signals");
    waiter.detach();
  } catch (const std::system_error& e) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return Error(e.what());
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return {};
}

}  // namespace brixel
