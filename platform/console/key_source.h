#pragma once
// Keys as the prompts see them, and where they come from.
#include <optional>
#include <string>

namespace platform::console {

struct Key {
    enum class Kind {
        kEnter,      // CR or LF, or the Enter that the idle watcher presses
        kBackspace,  // Backspace (BS or DEL from a terminal)
        kText,       // one character, its UTF-8 bytes in `text`
        kIgnored,    // keys without a character: arrows, function keys, Escape, NUL
    };
    Kind kind = Kind::kIgnored;
    std::string text;

    static Key Enter() { return {Kind::kEnter, ""}; }
    static Key Backspace() { return {Kind::kBackspace, ""}; }
    static Key Text(std::string t) { return {Kind::kText, std::move(t)}; }
    static Key Ignored() { return {Kind::kIgnored, ""}; }
};

class KeySource {
  public:
    virtual ~KeySource() = default;
    // Waits for the next key; nullopt when there is no keyboard or reading failed.
    virtual std::optional<Key> ReadKey() = 0;
    // Puts an Enter into the input, waking a ReadKey that waits. Any thread may call it.
    virtual void PressEnter() = 0;
    // Drops an Enter put in by PressEnter that no ReadKey has taken yet.
    virtual void ForgetPressedEnter() = 0;
};

// Standard input that is not a terminal: every read fails at once.
class NoKeyboard : public KeySource {
  public:
    std::optional<Key> ReadKey() override { return std::nullopt; }
    void PressEnter() override {}
    void ForgetPressedEnter() override {}
};

}  // namespace platform::console
