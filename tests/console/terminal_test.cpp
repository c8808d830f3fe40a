// The terminal key source and the idle watcher on a real pseudo-terminal.
#include "platform/console/terminal.h"

#include <pty.h>
#include <unistd.h>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/console/prompt.h"

namespace platform::console {
namespace {

class PtyTest : public ::testing::Test {
  protected:
    // openpty gives a connected pair, where bytes written to master_ arrive as input on slave_,
    // which plays the program's terminal.
    void SetUp() override { ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0); }
    void TearDown() override {
        close(master_);
        close(slave_);
    }
    void Type(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    int master_ = -1;
    int slave_ = -1;
};

TEST_F(PtyTest, RawModeDeliversEachKeyAndRestoresTheTerminal) {
    termios before{};
    ASSERT_EQ(tcgetattr(slave_, &before), 0);
    {
        // Constructing the source puts slave_ in raw mode, with canonical input and echo off.
        // Leaving this block must restore the earlier settings, which the checks after it compare.
        TerminalKeySource keys(slave_);
        termios raw{};
        ASSERT_EQ(tcgetattr(slave_, &raw), 0);
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);

        SteadyClock clock;
        std::ostringstream echo;
        Prompt prompt(keys, echo, clock);
        // The four deletes clear the prefilled text. The left-arrow sequence between the halves is
        // ignored rather than moving the cursor, which gives 8080.
        Type(
            "\x7f\x7f\x7f\x7f"
            "80\x1b[D80\r");
        EXPECT_EQ(prompt.ReadLine("6303", std::chrono::seconds(5)), "8080");
        Type("Loja\n");
        EXPECT_EQ(prompt.ReadLine("", std::chrono::seconds(5)), "Loja");
    }
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST_F(PtyTest, IdleWatcherAcceptsAPromptNobodyAnswers) {
    TerminalKeySource keys(slave_);
    SteadyClock clock;
    std::ostringstream echo;
    Prompt prompt(keys, echo, clock);
    // The watcher looks every 20 ms. Neither prompt gets an Enter from the input, so both end only
    // through the watcher, the first with the typed 1 appended to its text.
    IdleWatcher watcher(prompt, std::chrono::milliseconds(20));
    Type("1");
    EXPECT_EQ(prompt.ReadLine("630", std::chrono::milliseconds(50)), "6301");
    EXPECT_EQ(prompt.ReadLine("Brisquen  WebServer", std::chrono::milliseconds(50)),
              "Brisquen  WebServer");
}

TEST(TerminalTest, APipeIsNoTerminal) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_FALSE(IsTerminal(fds[0]));
    EXPECT_FALSE(IsForegroundTerminal(fds[0]));
    close(fds[0]);
    close(fds[1]);
}

TEST(TerminalKeySourceTest, EndOfInputEndsThePromptWithItsText) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "9", 1), 1);
    close(fds[1]);
    // The write end is closed first, so after the single byte the source reports end of input and
    // ReadLine returns the edited text.
    TerminalKeySource keys(fds[0]);
    SteadyClock clock;
    std::ostringstream echo;
    Prompt prompt(keys, echo, clock);
    EXPECT_EQ(prompt.ReadLine("630", std::chrono::seconds(5)), "6309");
    close(fds[0]);
}

}  // namespace
}  // namespace platform::console
