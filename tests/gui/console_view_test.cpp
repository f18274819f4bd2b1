// The view follows the output: after output, and after a statement, the prompt line is in view,
// whole, also when long lines wrap into several rows; unless the user has scrolled up or holds a
// selection, and then the view stays where it is (see console_trust_test.cpp for the selection).
#include <gtest/gtest.h>

#include <string>

#include <wx/frame.h>

#include "gui_environment.h"

namespace valdane::gui_test {
namespace {

using Mode = gui::ConsoleWidget::Mode;

wxFrame& mainFrame() { return *static_cast<wxFrame*>(wxGetTopLevelParent(&shell())); }

// Wrapping is laid out lazily; the view is judged by what shows once it is done.
void layOutWrappedLines() {
    gui::ConsoleWidget& stc = shell();
    stc.EnsureVisible(stc.GetLineCount() - 1);  // wraps what waits to be wrapped; does not scroll
    pump();
}

// Whether the row of text at `position` is wholly inside the window, and where it is.
::testing::AssertionResult rowInView(int position) {
    gui::ConsoleWidget& stc = shell();
    layOutWrappedLines();
    const int top = stc.PointFromPosition(position).y;
    const int height = stc.TextHeight(stc.LineFromPosition(position));
    const int client = stc.GetClientSize().y;
    if (top >= 0 && top + height <= client) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the row at " << position << " spans " << top << " to " << top + height
                                         << " px of a view " << client << " px high (first visible row "
                                         << stc.GetFirstVisibleLine() << ", " << stc.LinesOnScreen() << " on screen, "
                                         << stc.GetLineCount() << " lines)";
}

::testing::AssertionResult promptInView() { return rowInView(shell().GetLength()); }

class PromptView : public ::testing::Test {
protected:
    void SetUp() override {
        // The size the program opens with.
        mainFrame().SetSize(wxSize(800, 600));
        pump();
        shell().clearConsole();
        ASSERT_EQ(run("import time, valdane"), "");
    }
};

TEST_F(PromptView, AfterWrappedOutputThePromptIsInView) {
    const struct {
        const char* statement;
    } cases[] = {
        {"for i in range(40): print(i, 'w' * 150)\n"},  // every line wraps into two rows and more
        {"for i in range(400): print(i, 'w' * 150)\n"},
        {"help(valdane.Monitor)"},
        {"print('\\n'.join(' '.join(['word'] * (i % 60)) for i in range(300)))"},
    };
    for (const auto& c : cases) {
        shell().pasteText(std::string(c.statement) + "\n");
        waitIdle();
        EXPECT_TRUE(promptInView()) << c.statement;
        // And it stays in view while the next statement types.
        type("x");
        EXPECT_TRUE(promptInView()) << c.statement;
        key(WXK_ESCAPE);
    }
}

TEST_F(PromptView, WhileAStatementPrintsWrappedLinesTheLastOneIsInView) {
    gui::ConsoleWidget& stc = shell();
    startStatement("_ = [(print(i, 'v' * 170), time.sleep(0.01)) for i in range(60)]; print('end of' + ' output'); "
                   "time.sleep(30)",
                   [] { return shell().allText().find("end of output\n") != std::string::npos; });
    pump();
    const int last = static_cast<int>(stc.allText().rfind("end of output"));
    EXPECT_TRUE(rowInView(last));
    key('C', wxMOD_CONTROL);
    waitIdle();
    EXPECT_TRUE(promptInView());
}

TEST_F(PromptView, OutputLeavesAViewScrolledUpWhereItIs) {
    gui::ConsoleWidget& stc = shell();
    run("for i in range(200): print(i, 'u' * 150)\n");
    ASSERT_TRUE(promptInView());
    // Scrolled up to the top: output of another thread arrives, the view stays there.
    stc.ScrollToLine(0);
    pump();
    run("import threading; go = threading.Event()");
    run("t = threading.Thread(target=lambda: (go.wait(), [print('later', i, 's' * 150) for i in range(50)])); t.start()");
    stc.ScrollToLine(0);
    pump();
    withGil([] { shell().interp().attr("locals")["go"].attr("set")(); });
    ASSERT_TRUE(pumpUntil([] { return shell().allText().find("later 49 ") != std::string::npos; }));
    pump();
    layOutWrappedLines();
    EXPECT_EQ(stc.GetFirstVisibleLine(), 0);
    run("t.join()");
}

}  // namespace
}  // namespace valdane::gui_test
