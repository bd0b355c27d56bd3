#include "platform/quiet_thread.h"

#include <signal.h>

namespace korvel::platform {

bool StartQuietThread(pthread_t& thread, void* (*body)(void*), void* arg) {
  // The new thread inherits the mask in force when it is made.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const bool started = pthread_create(&thread, nullptr, body, arg) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

}  // namespace korvel::platform
