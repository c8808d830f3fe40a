/*
 * Reads keys from a terminal in raw mode and draws with cursor-moving escape sequences. The
 * constructor saves the mode, sets raw mode and installs SIGINT/SIGTERM handlers that restore it;
 * the destructor undoes both. PressEnter sets an atomic flag and writes a byte to a pipe, so a
 * poll blocked in ReadKey wakes and returns Enter.
 */
#include "platform/console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "platform/console/key_decoder.h"

namespace platform::console {
namespace {

// How long the rest of an escape or UTF-8 sequence may take to arrive.
constexpr int kSequenceWaitMs = 50;

// The terminal to restore when a signal ends the process while keys are read raw.
int g_raw_fd = -1;
termios g_raw_saved{};
struct sigaction g_old_int {};
struct sigaction g_old_term {};

// Puts the saved mode back, restores the default action and re-raises, so the process still ends
// by that signal.
void RestoreAndReraise(int sig) {
    if (g_raw_fd >= 0) tcsetattr(g_raw_fd, TCSANOW, &g_raw_saved);
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void RestoreRawTerminal() {
    if (g_raw_fd >= 0) tcsetattr(g_raw_fd, TCSANOW, &g_raw_saved);
}

bool IsTerminal(int fd) {
    return isatty(fd) == 1;
}

bool IsForegroundTerminal(int fd) {
    return IsTerminal(fd) && tcgetpgrp(fd) == getpgrp();
}

TerminalKeySource::TerminalKeySource(int fd) : fd_(fd) {
    if (pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("cannot create the console wake-up pipe");
    }
    // On failure raw_ stays false, so the destructor restores no mode and no handlers are
    // installed.
    if (tcgetattr(fd_, &saved_) != 0) return;  // not a terminal: read it as it is
    termios raw = saved_;
    // ISIG stays set, so Ctrl+C still raises SIGINT; clearing ICRNL keeps Enter arriving as CR.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IXON);
    // VMIN 1 with VTIME 0: read blocks until at least one byte.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &raw) != 0) return;
    raw_ = true;
    g_raw_fd = fd_;
    g_raw_saved = saved_;
    struct sigaction action {};
    action.sa_handler = RestoreAndReraise;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &g_old_int);
    sigaction(SIGTERM, &action, &g_old_term);
}

TerminalKeySource::~TerminalKeySource() {
    if (raw_) {
        sigaction(SIGINT, &g_old_int, nullptr);
        sigaction(SIGTERM, &g_old_term, nullptr);
        g_raw_fd = -1;
        tcsetattr(fd_, TCSANOW, &saved_);
    }
    close(wake_pipe_[0]);
    close(wake_pipe_[1]);
}

void TerminalKeySource::PressEnter() {
    // The flag carries the press; the pipe byte only wakes poll, so a failed write into the full
    // non-blocking pipe loses nothing.
    enter_pressed_.store(true);
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake_pipe_[1], &byte, 1);
}

void TerminalKeySource::ForgetPressedEnter() {
    enter_pressed_.store(false);
    DrainWakePipe();
}

void TerminalKeySource::DrainWakePipe() {
    char buf[64];
    while (read(wake_pipe_[0], buf, sizeof buf) > 0) {
    }
}

std::optional<Key> TerminalKeySource::ReadKey() {
    bool waiting_for_rest = false;
    while (true) {
        // A pressed Enter comes before any bytes already buffered.
        if (enter_pressed_.exchange(false)) return Key::Enter();
        if (auto key = DecodeKey(pending_, true)) return key;
        if (waiting_for_rest) {
            if (auto key = DecodeKey(pending_, false)) return key;
        }

        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        // With no bytes pending it waits without limit; with part of a sequence buffered it waits
        // at most kSequenceWaitMs.
        int ready = poll(fds, 2, pending_.empty() ? -1 : kSequenceWaitMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // ready is 0 only on timeout, which lets the next pass decode pending_ with false.
        waiting_for_rest = ready == 0;
        if (fds[1].revents & POLLIN) DrainWakePipe();
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[256];
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            // End of input or a read error ends key reading.
            if (n <= 0) return std::nullopt;
            pending_.append(buf, static_cast<size_t>(n));
        }
    }
}

int ConsoleWidth(int fd) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

void SetConsoleCursor(std::ostream& out, int x, int y) {
    // The escape sequence counts from 1, so x 0, y 0 writes ESC[1;1H.
    out << "\x1b[" << (y + 1) << ';' << (x + 1) << 'H';
}

void ClearConsoleLine(std::ostream& out, int row) {
    SetConsoleCursor(out, 0, row);
    out << "\x1b[2K";
}

}  // namespace platform::console
