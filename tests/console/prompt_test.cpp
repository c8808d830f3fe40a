/*
 * Drives Prompt::ReadLine on fake time to check its idle deadline, its editing of prefilled text
 * and what it echoes. ScriptedKeyboard hands out scripted keys, and during a pause it advances
 * FakeClock one watcher step at a time and calls PressEnterIfIdle, as a separate watcher would.
 * PressEnter only sets a flag, which the next ReadKey turns into an Enter key. PromptFixture
 * builds the clock, keyboard, echo stream and prompt in member order, then attaches the keyboard
 * to the prompt before any pause can run.
 */
#include "platform/console/prompt.h"

#include <deque>
#include <sstream>

#include <gtest/gtest.h>

namespace platform::console {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds kIdle{5000};
constexpr milliseconds kWatchInterval{500};

class FakeClock : public Clock {
  public:
    TimePoint Now() const override { return now; }
    // The clock starts at its epoch, so PressedAfter measures from zero.
    TimePoint now{};
};

// Keys typed at given moments, with the idle watcher looking every 500 ms of fake time.
// A step is either a key or a pause; during a pause the watcher may press Enter, which
// ends the pause and is the next key read.
class ScriptedKeyboard : public KeySource {
  public:
    struct Step {
        std::optional<Key> key;
        milliseconds pause{0};
    };

    ScriptedKeyboard(FakeClock& clock, milliseconds first_look)
        : clock_(clock), next_look_(clock.now + first_look) {}

    void Attach(Prompt& prompt) { prompt_ = &prompt; }
    ScriptedKeyboard& Type(Key key) {
        script_.push_back({std::move(key), {}});
        return *this;
    }
    ScriptedKeyboard& Pause(milliseconds d) {
        script_.push_back({std::nullopt, d});
        return *this;
    }

    // A pending Enter from the watcher takes precedence over the rest of the script. A pause walks
    // the clock through each watcher look inside it and stops as soon as one look presses Enter.
    std::optional<Key> ReadKey() override {
        while (!script_.empty()) {
            if (pressed_) {
                pressed_ = false;
                return Key::Enter();
            }
            Step step = script_.front();
            script_.pop_front();
            if (step.key) return step.key;
            Clock::TimePoint until = clock_.now + step.pause;
            // Example: with the first look at 250 ms and a 60000 ms pause, looks fall at 250, 750
            // and so on up to 4750, then 5250. That is the first look past 5000 ms, so Enter comes
            // before 5500.
            while (!pressed_ && next_look_ <= until) {
                clock_.now = next_look_;
                prompt_->PressEnterIfIdle();
                next_look_ += kWatchInterval;
            }
            // Only a pause that ends without Enter moves the clock to its end. Otherwise the clock
            // stays at the look that pressed, which pressed_at_ recorded.
            if (!pressed_) clock_.now = until;
        }
        // An Enter pressed during the last pause is still delivered after the script is empty.
        if (pressed_) {
            pressed_ = false;
            return Key::Enter();
        }
        return std::nullopt;  // the script ran out: the keyboard is gone
    }

    void PressEnter() override {
        pressed_ = true;
        pressed_at_ = clock_.now;
    }
    // Drops a pending Enter without delivering it.
    void ForgetPressedEnter() override { pressed_ = false; }

    std::optional<Clock::TimePoint> pressed_at() const { return pressed_at_; }

  private:
    FakeClock& clock_;
    Clock::TimePoint next_look_;
    Prompt* prompt_ = nullptr;
    std::deque<Step> script_;
    bool pressed_ = false;
    std::optional<Clock::TimePoint> pressed_at_;
};

struct PromptFixture {
    // Members initialise in declaration order (clock, keys, echo, prompt), so clock and echo exist
    // before they are handed on. Attach then gives the keyboard the prompt, which the constructor
    // cannot do.
    explicit PromptFixture(milliseconds first_look = milliseconds(0))
        : keys(clock, first_look), prompt(keys, echo, clock) {
        keys.Attach(prompt);
    }
    // Gives the time of the watcher's Enter, measured from the fake epoch. It records a failure
    // and returns zero when nothing was pressed.
    milliseconds PressedAfter() const {
        EXPECT_TRUE(keys.pressed_at().has_value());
        return std::chrono::duration_cast<milliseconds>(
            keys.pressed_at().value_or(Clock::TimePoint{}) - Clock::TimePoint{});
    }
    FakeClock clock;
    ScriptedKeyboard keys;
    std::ostringstream echo;
    Prompt prompt;
};

TEST(PromptTest, IdlePromptIsAcceptedBetweenFiveAndFiveAndAHalfSeconds) {
    for (int first_look_ms : {0, 1, 250, 499}) {
        SCOPED_TRACE(first_look_ms);
        PromptFixture f{milliseconds(first_look_ms)};
        f.keys.Pause(milliseconds(60000));
        // No key is typed, so the watcher's Enter ends the prompt with its prefilled text and
        // nothing is echoed.
        EXPECT_EQ(f.prompt.ReadLine("6303", kIdle), "6303");
        EXPECT_GE(f.PressedAfter(), milliseconds(5000));
        EXPECT_LT(f.PressedAfter(), milliseconds(5500));
        EXPECT_EQ(f.echo.str(), "");
        EXPECT_FALSE(f.prompt.Reading());
    }
}

TEST(PromptTest, CountedKeyRestartsTheDeadlineAndIgnoredKeyDoesNot) {
    struct Case {
        const char* name;
        std::string prefilled;
        Key key;
        std::string result;
        int earliest_ms;
        int latest_ms;
    };
    // A character or backspace at 4900 ms restarts the 5000 ms deadline, so Enter falls from about
    // 9900 ms up to one watcher interval later. Backspace counts even on empty text. An ignored
    // key leaves the original 5000 to 5500 window.
    const Case cases[] = {
        {"character", "6303", Key::Text("1"), "63031", 9900, 10400},
        {"backspace", "6303", Key::Backspace(), "630", 9900, 10400},
        {"backspace on empty text", "", Key::Backspace(), "", 9900, 10400},
        {"arrow key", "6303", Key::Ignored(), "6303", 5000, 5500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PromptFixture f;
        f.keys.Pause(milliseconds(4900)).Type(c.key).Pause(milliseconds(60000));
        EXPECT_EQ(f.prompt.ReadLine(c.prefilled, kIdle), c.result);
        EXPECT_GE(f.PressedAfter(), milliseconds(c.earliest_ms));
        EXPECT_LT(f.PressedAfter(), milliseconds(c.latest_ms));
    }
}

TEST(PromptTest, BackspaceEditsThePrefilledText) {
    PromptFixture f;
    for (int i = 0; i < 4; ++i) f.keys.Type(Key::Backspace());
    for (char c : std::string("8080")) f.keys.Type(Key::Text(std::string(1, c)));
    f.keys.Type(Key::Enter());
    EXPECT_EQ(f.prompt.ReadLine("6303", kIdle), "8080");
    // Each backspace erases on screen with back, space, back, and the digits are echoed as they
    // are typed. The prefilled text itself is never echoed.
    EXPECT_EQ(f.echo.str(), "\b \b\b \b\b \b\b \b8080");
    // The scripted Enter ended the prompt, so the watcher never pressed.
    EXPECT_FALSE(f.keys.pressed_at().has_value());
}

TEST(PromptTest, BackspaceOnEmptyTextWritesNothing) {
    PromptFixture f;
    f.keys.Type(Key::Backspace()).Type(Key::Backspace()).Type(Key::Text("a")).Type(Key::Enter());
    EXPECT_EQ(f.prompt.ReadLine("", kIdle), "a");
    EXPECT_EQ(f.echo.str(), "a");
}

TEST(PromptTest, BackspaceRemovesAWholeAccentedCharacter) {
    PromptFixture f;
    f.keys.Type(Key::Text("\xC3\xA3"))
        .Type(Key::Backspace())
        .Type(Key::Text("o"))
        .Type(Key::Enter());
    // The backspace removes the two-byte character whole, not only its last byte.
    EXPECT_EQ(f.prompt.ReadLine("S", kIdle), "So");
}

TEST(PromptTest, KeyboardThatCannotBeReadGivesThePrefilledTextAtOnce) {
    FakeClock clock;
    NoKeyboard keys;
    std::ostringstream echo;
    Prompt prompt(keys, echo, clock);
    // NoKeyboard yields no key, so ReadLine returns the prefilled text at once and no prompt is
    // left reading.
    EXPECT_EQ(prompt.ReadLine("Brisquen  WebServer", kIdle), "Brisquen  WebServer");
    EXPECT_FALSE(prompt.Reading());
}

TEST(PromptTest, KeyboardLostMidwayKeepsTheEditedText) {
    PromptFixture f;
    f.keys.Type(Key::Backspace()).Type(Key::Text("9"));
    // When the script runs out, ReadKey returns nothing and ReadLine returns the text as edited so
    // far.
    EXPECT_EQ(f.prompt.ReadLine("6303", kIdle), "6309");
}

TEST(PromptTest, WatcherDoesNothingWhenNoPromptIsReading) {
    PromptFixture f;
    f.clock.now += milliseconds(60000);
    // With no ReadLine in progress, the watcher returns false and presses nothing, however far the
    // clock has moved.
    EXPECT_FALSE(f.prompt.PressEnterIfIdle());
    EXPECT_FALSE(f.keys.pressed_at().has_value());
}

TEST(PromptTest, AnEnterLeftFromOnePromptDoesNotEndTheNext) {
    PromptFixture f;
    f.keys.Type(Key::Enter());
    EXPECT_EQ(f.prompt.ReadLine("1", kIdle), "1");
    // The second prompt still gets 2, so the pending press must be discarded before its first
    // read. Otherwise ReadKey would return Enter first.
    f.keys.PressEnter();  // pressed too late for the first prompt
    f.keys.Type(Key::Text("2")).Type(Key::Enter());
    EXPECT_EQ(f.prompt.ReadLine("", kIdle), "2");
}

}  // namespace
}  // namespace platform::console
