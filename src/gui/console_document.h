#pragma once
// The console's text in the styled-text control: the transcript (intro, statements, output),
// which the user may read, select and copy but not change, and after it the input line, a
// prompt and the text being typed. The control is read-only except while the selection lies in
// the input line; the console's own changes lift that for their duration (Writable).
//
// Output arrives above the input line, so that a line being typed moves down and stays whole;
// past the scroll-back limit the oldest lines go.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "prompt/prompt_session.h"
#include "prompt/key_bindings.h"
#include "prompt/output_text.h"
#include "interpreter/window_output.h"

class wxStyledTextCtrl;

namespace valdane::gui {

class ConsoleDocument : public prompt::PromptView {
public:
    explicit ConsoleDocument(wxStyledTextCtrl& text);

    // The look, and no undo, no built-in menu and none of the control's keys that would change
    // the transcript.
    void setUp();

    // PromptView
    std::string inputText() override;
    void setEditable(bool editable) override;
    void showPrompt(const std::string& prompt) override;
    void replaceInput(const std::string& text) override;
    void insertInput(const std::string& text) override;
    void endInputLine() override;
    void echoInputLine(const std::string& line) override;
    void showError(const std::string& text) override;
    void openReadLine() override;
    void removePrompt() override;
    // While a statement runs: what was typed ahead, shown at the end, below the output.
    void showTypeAhead(const std::string& text) override;

    // Text written to the console's streams, shown above the input line (or above the text
    // typed ahead). Keeps at least `scrollbackLines` lines: past a tenth more the oldest output
    // goes. A selection of the user stays, and the view does not follow the output meanwhile.
    void showOutput(std::vector<interpreter::OutputChunk>& chunks, int scrollbackLines);
    void appendOutput(std::string_view text);
    // Removes everything above the input line (nothing while a statement runs).
    void clear();

    // A place in the transcript that stays put while the oldest lines go: where output would
    // go now. transcriptSince() is the transcript from there to the input line (or to the
    // text typed ahead); from the start of what is left when that place has gone.
    long long transcriptMark();
    std::string transcriptSince(long long mark);

    std::string allText();
    std::string textBeforeCaret();  // the input text before the caret
    int inputStart() const { return inputStart_; }
    prompt::KeyContext keyContext(prompt::PromptMode mode);

    // Editing of the input line.
    bool selectionInInput();
    void updateReadOnly();
    void moveCaretToInputEnd();
    void insertAtCaret(const std::string& text);  // a completion
    void indent();                                // Tab in the indentation
    void deleteSelectedInput();                   // the part of the selection in the input
    void deleteBeforeCaret(int from);             // from `from` to the caret, within the input

private:
    class Writable;

    // Wraps the long lines that the control has not wrapped into rows yet, so that rows count
    // right; then scrolls the caret into view, whole.
    void layOutRows(bool always = false);
    void showCaret(bool always = false);
    // Notes whether the text holds a line that the view, `columns` characters wide, wraps into rows.
    void noteLongLines(std::string_view text, std::size_t columns);
    std::size_t viewColumns();
    void appendStyled(std::string_view text, int style);
    void insertStyled(int pos, std::string_view text, int style);
    void deleteRange(int from, int to);
    void dropFromTop(int length);  // the oldest text, up to `length`
    void shiftEditLine(int delta);
    void trimScrollback(int scrollbackLines);
    void removeTypeAhead();
    // Where output goes: before the input line, or before the text typed ahead.
    int outputEnd();

    wxStyledTextCtrl& text_;
    bool editable_ = false;          // there is an input line
    int promptStart_ = 0;            // where the input line's prompt begins
    int inputStart_ = 0;             // where the editable input begins
    bool syntheticNewline_ = false;  // a line end added after output that had none
    int typeAheadLength_ = 0;        // typed-ahead text shown at the end (no input line)
    long long droppedFromTop_ = 0;   // bytes of the oldest text that have gone
    bool wrapsRows_ = false;         // a line that wraps has been shown (since the last clear)
    // Up to this many lines, output lays its rows out at once; beyond, idle wrapping does.
    static constexpr int kLayOutWhileOutputLines = 5000;
    std::array<prompt::CarriageReturns, 2> carriageReturns_;  // standard output, standard error
};

}  // namespace valdane::gui
