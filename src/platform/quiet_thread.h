// Helper threads of the program's own take no signals: a stop request or an
// input notice always reaches the main thread, which acts on it.
#pragma once
#include <pthread.h>

namespace korvel::platform {

// Starts `body(arg)` on a new thread with every signal blocked; false when no
// thread could be started.
bool StartQuietThread(pthread_t& thread, void* (*body)(void*), void* arg);

}  // namespace korvel::platform
