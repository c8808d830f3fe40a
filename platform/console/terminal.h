#pragma once
// The terminal side of the console: raw-mode key reading and cursor moves.
#include <atomic>
#include <ostream>
#include <string>

#include <termios.h>

#include "platform/console/key_source.h"

namespace platform::console {

bool IsTerminal(int fd);
// A terminal whose keys go to this process: a process started in the background (`cmd &`)
// must not read it or change its mode, or the shell stops it.
bool IsForegroundTerminal(int fd);

// Keys from a terminal: the terminal is put in raw mode (no echo, no line editing, CR
// kept as CR; Ctrl+C still interrupts) for the object's life and restored afterwards,
// also when the process is interrupted or terminated meanwhile.
class TerminalKeySource : public KeySource {
  public:
    explicit TerminalKeySource(int fd);
    ~TerminalKeySource() override;
    TerminalKeySource(const TerminalKeySource&) = delete;
    TerminalKeySource& operator=(const TerminalKeySource&) = delete;

    std::optional<Key> ReadKey() override;
    void PressEnter() override;
    void ForgetPressedEnter() override;

  private:
    void DrainWakePipe();

    int fd_;
    bool raw_ = false;
    termios saved_{};
    int wake_pipe_[2] = {-1, -1};
    std::atomic<bool> enter_pressed_{false};
    std::string pending_;
};

// Puts a terminal left in raw mode by a live TerminalKeySource back as it was; for a
// signal-handling thread that ends the process while a prompt is reading keys.
void RestoreRawTerminal();

// Width of the terminal on `fd` in character cells (80 when it cannot be told).
int ConsoleWidth(int fd);
// Moves the cursor to column x, row y (both from 0).
void SetConsoleCursor(std::ostream& out, int x, int y);
// Blanks one row and leaves the cursor at its start.
void ClearConsoleLine(std::ostream& out, int row);

}  // namespace platform::console
