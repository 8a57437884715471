/*
 * Runs a callable on a big-stack thread and waits for it, carrying any exception back to the
 * caller.
 */
#include "prove/LargeStack.h"

#include <pthread.h>

#include <exception>

namespace rulekit {

namespace {

constexpr size_t kStackBytes = size_t{1} << 30;

struct Job {
  const std::function<void()>* work;
  std::exception_ptr failure;
};

void* Run(void* argument) {
  Job* job = static_cast<Job*>(argument);
  try {
    (*job->work)();
  } catch (...) {
    // An exception must not leave a thread's start function, so it is kept for the caller.
    job->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void RunOnLargeStack(const std::function<void()>& work) {
  // The job lives on this stack frame, which the join below keeps in place until the thread is
  // done.
  Job job{&work, nullptr};
  pthread_attr_t attributes;
  pthread_t thread;
  const bool made = pthread_attr_init(&attributes) == 0 &&
                    pthread_attr_setstacksize(&attributes, kStackBytes) == 0 &&
                    pthread_create(&thread, &attributes, Run, &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!made) {
    work();
    return;
  }
  pthread_join(thread, nullptr);
  if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace rulekit
