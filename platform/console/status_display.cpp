/*
 * Writes the status block: on a terminal every call blanks and redraws rows from the top;
 * otherwise blocks are appended, skipping one equal to the last written.
 */
#include "platform/console/status_display.h"

#include "platform/console/terminal.h"

namespace platform::console {

StatusDisplay::StatusDisplay(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}

void StatusDisplay::Show(const std::vector<std::string>& lines) {
    if (terminal_) {
        for (size_t i = 0; i < lines.size(); ++i) {
            ClearConsoleLine(out_, static_cast<int>(i));
            out_ << lines[i] << "\n";
        }
        out_.flush();
        return;
    }
    // shown_ lets the first block print even when empty, since last_ also starts empty.
    if (shown_ && lines == last_) return;
    for (const std::string& line : lines) out_ << line << "\n";
    out_.flush();
    last_ = lines;
    shown_ = true;
}

void StatusDisplay::Home() {
    if (!terminal_) return;
    SetConsoleCursor(out_, 0, 0);
    out_.flush();
}

}  // namespace platform::console
