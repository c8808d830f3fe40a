/*
 * Checks StatusDisplay in both modes. Without a terminal it writes a set of lines only when the
 * set differs from the last one written, and on a terminal it repaints every row in place each
 * time.
 */
#include "platform/console/status_display.h"

#include <sstream>

#include <gtest/gtest.h>

namespace platform::console {
namespace {

TEST(StatusDisplayTest, WithoutTerminalWritesOnlyWhenTheLinesChange) {
    std::ostringstream out;
    StatusDisplay display(out, false);
    display.Show({"Sessions: 0", ""});
    display.Home();
    display.Show({"Sessions: 0", ""});
    display.Show({"Sessions: 1", ""});
    display.Show({"Sessions: 1", ""});
    EXPECT_EQ(out.str(), "Sessions: 0\n\nSessions: 1\n\n");
}

TEST(StatusDisplayTest, OnATerminalRedrawsFromTheTopRowEveryTime) {
    std::ostringstream out;
    StatusDisplay display(out, true);
    display.Show({"a", "b"});
    display.Home();
    display.Show({"a", "b"});
    // Each row is positioned by its number and cleared before its text, while Home writes only the
    // move to the top left.
    const std::string draw = "\x1b[1;1H\x1b[2Ka\n\x1b[2;1H\x1b[2Kb\n";
    EXPECT_EQ(out.str(), draw + "\x1b[1;1H" + draw);
}

}  // namespace
}  // namespace platform::console
