/*
 * Reads one line from a key source while an idle watcher thread may end it. ReadLine marks the
 * prompt as reading and sets a deadline that each character or backspace pushes forward; the
 * watcher calls PressEnterIfIdle every interval, which feeds one Enter into the key source once
 * the deadline has passed. Prompt's mutex guards the flag and deadline both threads share.
 */
#include "platform/console/prompt.h"

namespace platform::console {
namespace {

// Number of bytes of the last UTF-8 character of a non-empty text.
size_t LastCharSize(const std::string& text) {
    size_t n = 1;
    // Steps back over at most three continuation bytes, so a two-byte character gives 2 and
    // Backspace removes it whole.
    while (n < text.size() && n < 4 &&
           (static_cast<unsigned char>(text[text.size() - n]) & 0xC0) == 0x80) {
        ++n;
    }
    return n;
}

}  // namespace

Prompt::Prompt(KeySource& keys, std::ostream& echo, const Clock& clock)
    : keys_(keys), echo_(echo), clock_(clock) {}

bool Prompt::Reading() const {
    std::lock_guard lock(mutex_);
    return reading_;
}

void Prompt::RestartDeadline(std::chrono::milliseconds idle_timeout) {
    std::lock_guard lock(mutex_);
    deadline_ = clock_.Now() + idle_timeout;
}

std::string Prompt::ReadLine(std::string text, std::chrono::milliseconds idle_timeout) {
    {
        std::lock_guard lock(mutex_);
        // Drops an Enter pressed for an earlier prompt so it cannot end this one at once.
        keys_.ForgetPressedEnter();
        deadline_ = clock_.Now() + idle_timeout;
        reading_ = true;
    }
    while (true) {
        std::optional<Key> key = keys_.ReadKey();
        // No key source or an Enter ends the line with the text so far, starting text included.
        if (!key || key->kind == Key::Kind::kEnter) break;
        switch (key->kind) {
            case Key::Kind::kBackspace:
                if (!text.empty()) {
                    text.erase(text.size() - LastCharSize(text));
                    // Backspace, space, backspace moves the cursor back and blanks the erased
                    // character.
                    echo_ << "\b \b" << std::flush;
                }
                break;
            case Key::Kind::kText:
                text += key->text;
                echo_ << key->text << std::flush;
                break;
            default:
                continue;  // keys without a character leave the deadline alone
        }
        RestartDeadline(idle_timeout);
    }
    std::lock_guard lock(mutex_);
    reading_ = false;
    return text;
}

bool Prompt::PressEnterIfIdle() {
    std::lock_guard lock(mutex_);
    if (!reading_ || clock_.Now() < deadline_) return false;
    reading_ = false;  // one press per prompt
    keys_.PressEnter();
    return true;
}

IdleWatcher::IdleWatcher(Prompt& prompt, std::chrono::milliseconds interval)
    : prompt_(prompt), interval_(interval), thread_([this] { Loop(); }) {}

IdleWatcher::~IdleWatcher() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void IdleWatcher::Loop() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        prompt_.PressEnterIfIdle();
        // The predicate lets the destructor's notify end the wait at once instead of after the
        // interval.
        wake_.wait_for(lock, interval_, [this] { return stop_; });
    }
}

}  // namespace platform::console
