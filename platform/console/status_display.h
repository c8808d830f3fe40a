#pragma once
// The server's status lines on the console. On a terminal they are redrawn over the top
// rows; elsewhere (a log file, a pipe) a block is written only when it differs from the
// last one written.
#include <ostream>
#include <string>
#include <vector>

namespace platform::console {

class StatusDisplay {
  public:
    StatusDisplay(std::ostream& out, bool terminal);

    // Writes `lines` from the top row down, each row blanked first (terminal), or
    // appends them when they changed (no terminal).
    void Show(const std::vector<std::string>& lines);
    // Puts the cursor back on the top row (terminal only).
    void Home();

  private:
    std::ostream& out_;
    bool terminal_;
    std::vector<std::string> last_;
    bool shown_ = false;
};

}  // namespace platform::console
