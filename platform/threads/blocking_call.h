#pragma once
// Marks a stretch of code that waits rather than computes: a database command, a call to an
// outside service, a sleep. A thread pool that keeps no more threads computing than there are
// processors learns through it that one of its threads waits, and may start another for the
// work queued meanwhile. On a thread no pool watches it does nothing.
//
// A marked stretch must end on the thread it began on: never suspend a fiber inside one.
namespace platform::threads {

class BlockingObserver {
  public:
    virtual void EnterBlocking() noexcept = 0;
    virtual void LeaveBlocking() noexcept = 0;

  protected:
    ~BlockingObserver() = default;
};

// The observer told of the calling thread's waits (null: none). A pool sets it on each of its
// threads.
void SetThreadBlockingObserver(BlockingObserver* observer) noexcept;

// Nested marks count once.
class BlockingCall {
  public:
    BlockingCall() noexcept;
    ~BlockingCall();
    BlockingCall(const BlockingCall&) = delete;
    BlockingCall& operator=(const BlockingCall&) = delete;

  private:
    BlockingObserver* observer_ = nullptr;
};

}  // namespace platform::threads
