#pragma once

// Hand-offs between threads that ThreadSanitizer cannot see by itself. Debian's Qt 5 is not
// built with it and orders posted events and QThread::wait() with its own futex-based QMutex, so
// to the sanitizer every result a worker, SDK or upload thread hands to the GUI thread through
// Qt looks unordered. Code that hands data over through Qt states the order Qt guarantees:
//
//   HandOffRelease(p)  on the sending side, after the data is written and before the hand-off
//                      (posting the event, returning from QThread::run);
//   HandOffAcquire(p)  on the receiving side, before the data is read (the event handler, after
//                      QThread::wait() returned true), with the same address;
//   QtInternalsUnseen  around one Qt call on the sending side: Qt's own memory accesses inside it
//                      (the receiver's posted-event list, changed under that mutex) are not
//                      checked on this thread. Only Qt's accesses; the caller's data are complete
//                      before the call.
//
// Everything here is empty outside ThreadSanitizer builds.

#if defined(__SANITIZE_THREAD__)
#define KQ_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KQ_THREAD_SANITIZER 1
#endif
#endif

#if defined(KQ_THREAD_SANITIZER)
extern "C" {
void __tsan_acquire(void* address);
void __tsan_release(void* address);
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
}
#endif

namespace kq {

inline void HandOffRelease(const void* address)
{
#if defined(KQ_THREAD_SANITIZER)
    __tsan_release(const_cast<void*>(address));
#else
    (void)address;
#endif
}

inline void HandOffAcquire(const void* address)
{
#if defined(KQ_THREAD_SANITIZER)
    __tsan_acquire(const_cast<void*>(address));
#else
    (void)address;
#endif
}

class QtInternalsUnseen
{
public:
#if defined(KQ_THREAD_SANITIZER)
    QtInternalsUnseen()
    {
        __tsan_ignore_thread_begin();
    }
    ~QtInternalsUnseen()
    {
        __tsan_ignore_thread_end();
    }
#else
    // User-provided, so that a guard without effect draws no unused-variable warning.
    QtInternalsUnseen() {}
    ~QtInternalsUnseen() {}
#endif
    QtInternalsUnseen(const QtInternalsUnseen&) = delete;
    QtInternalsUnseen& operator=(const QtInternalsUnseen&) = delete;
};

}  // namespace kq
