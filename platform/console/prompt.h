#pragma once
// Line prompts with an idle deadline: the operator edits a prefilled text; Enter accepts
// it, and so does the idle watcher once no counted key came for the idle time.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "platform/console/clock.h"
#include "platform/console/key_source.h"

namespace platform::console {

class Prompt {
  public:
    Prompt(KeySource& keys, std::ostream& echo, const Clock& clock);

    // Edits `text` (already shown by the caller) until Enter, echoing what is typed.
    // Every counted key (a character, or Backspace even on an empty text) restarts the
    // idle deadline. When the keyboard cannot be read the text comes back unchanged.
    std::string ReadLine(std::string text, std::chrono::milliseconds idle_timeout);

    // The idle watcher's look: presses Enter when a prompt is reading and its deadline has
    // passed. Returns whether it pressed.
    bool PressEnterIfIdle();

    bool Reading() const;

  private:
    void RestartDeadline(std::chrono::milliseconds idle_timeout);

    KeySource& keys_;
    std::ostream& echo_;
    const Clock& clock_;
    // Guards reading_ and deadline_ and the press itself, so the watcher presses Enter
    // only for the prompt that is reading, never for the next one.
    mutable std::mutex mutex_;
    bool reading_ = false;
    Clock::TimePoint deadline_;
};

// Background thread that looks at a prompt at a fixed interval (500 ms by default) and
// presses Enter for it when it is idle past its deadline. Stops when destroyed.
class IdleWatcher {
  public:
    explicit IdleWatcher(Prompt& prompt,
                         std::chrono::milliseconds interval = std::chrono::milliseconds(500));
    ~IdleWatcher();
    IdleWatcher(const IdleWatcher&) = delete;
    IdleWatcher& operator=(const IdleWatcher&) = delete;

  private:
    void Loop();

    Prompt& prompt_;
    const std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace platform::console
