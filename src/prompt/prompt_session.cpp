/*
 * Carries the console's input line through its modes: a submitted or pasted line goes to
 * runInputLine, which adds it to the history, locks the view and hands it to the host, and the
 * later statementEnded writes the next prompt and feeds the next waiting line. Waiting text lives
 * in three places: pendingLines_ holds whole lines still to run, pendingTail_ holds text after the
 * last line end (put into the input, not run), and typeAhead_ holds keys typed while Running. An
 * input() read takes a waiting line first, else opens a read line that answerRead later closes. A
 * close request drops the waiting text, and the window closes on the next statementEnded or
 * startupScriptEnded, or on closeGraceOver.
 */
#include "prompt/prompt_session.h"

#include <utility>
#include <vector>

#include "prompt/input_line.h"
#include "prompt/paste_text.h"

namespace valdane::prompt {

PromptSession::PromptSession(PromptView& view, StatementHost& host, History& history)
    : view_(view), host_(host), history_(history) {}

void PromptSession::start(std::optional<std::string> primaryPrompt,
                           std::optional<std::string> continuationPrompt) {
    // An empty optional keeps the current prompt, so a first start without prompts shows ">>> "
    // and "... ".
    if (primaryPrompt) ps1_ = std::move(*primaryPrompt);
    if (continuationPrompt) ps2_ = std::move(*continuationPrompt);
    writePrompt();
}

void PromptSession::writePrompt() {
    view_.showPrompt(more_ ? ps2_ : ps1_);
    // This is the only place that sets Prompt mode, so returning to the prompt always writes a
    // fresh prompt and makes the line editable.
    mode_ = PromptMode::Prompt;
    view_.setEditable(true);
}

// --- statements -------------------------------------------------------------------------------

void PromptSession::submit(bool typed) {
    // While input() reads, Enter answers the read and the line never reaches the history.
    if (mode_ == PromptMode::Reading) {
        std::string line = view_.inputText();
        view_.endInputLine();
        answerRead(std::move(line));
        return;
    }
    // Running: there is no input line, so Enter does nothing.
    if (mode_ != PromptMode::Prompt) return;
    const std::string input = view_.inputText();
    if (input.find_first_of("\r\n") != std::string::npos) {
        // Several lines in the input (dropped or recalled text): each runs as if typed.
        std::vector<std::string> lines = splitLines(input);
        // A block recalled from the history ends with its last indented line: the empty line
        // that ends it at the prompt comes with it.
        if (lines.size() > 1 && !lines.back().empty() && (lines.back()[0] == ' ' || lines.back()[0] == '\t')) {
            // Example: the recalled block "if x:" and "    y" becomes "if x:", "    y" and "", so
            // the block is ended and runs.
            lines.emplace_back();
        }
        view_.replaceInput(lines.front());
        // The loop walks backwards with push_front, so the lines keep their order and run before
        // any lines that were already waiting.
        for (std::size_t i = lines.size(); i-- > 1;) pendingLines_.push_front(lines[i]);
        // Split lines count as not typed, so no indent is offered after them.
        typed = false;
    }
    runInputLine(typed);
}

void PromptSession::runInputLine(bool typed) {
    std::string line = view_.inputText();
    view_.endInputLine();
    // A line at the continuation prompt belongs to the statement that the newest entry holds.
    reportHistoryError(more_ ? history_.extend(line) : history_.add(line));
    mode_ = PromptMode::Running;
    view_.setEditable(false);
    // Kept so that statementEnded can offer the indent for the next line only after a typed line.
    runningLine_ = line;
    runningTyped_ = typed;
    // runLine returns at once; the mode stays Running until statementEnded or readRequested comes
    // back.
    host_.runLine(line);
}

void PromptSession::takeEnd(const StatementEnd& end) {
    // Once set, closeRequested_ is never cleared, and its waiting text is dropped so nothing more
    // runs.
    if (end.exit) closeRequested_ = true;
    if (end.primaryPrompt) ps1_ = *end.primaryPrompt;
    if (end.continuationPrompt) ps2_ = *end.continuationPrompt;
    if (closeRequested_) dropWaitingText();
}

void PromptSession::statementEnded(const StatementEnd& end) {
    takeEnd(end);
    more_ = end.more;
    // The prompt is written before anything is put into the input, so replaceInput and paste act
    // on the new input line.
    writePrompt();
    if (closeRequested_) {
        closeIfRequested();
        return;
    }
    if (!pendingLines_.empty()) {
        view_.replaceInput(pendingLines_.front());
        pendingLines_.pop_front();
        // Only one waiting line runs per end; the rest follow one by one through the next
        // statementEnded calls.
        runInputLine(false);
        return;
    }
    if (!pendingTail_.empty()) {
        // Only the first of these that applies is taken at each end.
        view_.replaceInput(std::exchange(pendingTail_, {}));
    } else if (!typeAhead_.empty()) {
        // What was typed meanwhile goes on as if typed now.
        paste(std::exchange(typeAhead_, {}));
    } else if (runningTyped_ && more_) {
        // After a typed line that leaves the statement open, the input starts with the text
        // indentAfter gives for that line; nothing is put in when that text is empty.
        if (const std::string indent = indentAfter(runningLine_); !indent.empty()) view_.replaceInput(indent);
    }
}

void PromptSession::runStartupScript() {
    if (mode_ != PromptMode::Prompt) return;
    // What the user typed at the first prompt is saved, and the prompt is taken away so the
    // script's output reads as if it came before it.
    startupInput_ = view_.inputText();
    view_.removePrompt();
    mode_ = PromptMode::Running;
    view_.setEditable(false);
    host_.runStartupScript();
}

void PromptSession::startupScriptEnded(const StatementEnd& end) {
    takeEnd(end);
    writePrompt();
    // The saved input comes back first, followed by what was typed while the script ran.
    view_.replaceInput(std::exchange(startupInput_, {}) + std::exchange(typeAhead_, {}));
    closeIfRequested();
}

void PromptSession::closeIfRequested() {
    if (closeRequested_) host_.closeWindow();
}

void PromptSession::dropWaitingText() {
    pendingLines_.clear();
    pendingTail_.clear();
    if (!typeAhead_.empty()) {
        typeAhead_.clear();
        // An empty string clears the type-ahead shown after the output; this is only sent when
        // there was something to clear.
        view_.showTypeAhead(typeAhead_);
    }
}

// --- paste, interrupt, close --------------------------------------------------------------------

void PromptSession::paste(const std::string& text) {
    if (text.empty()) return;
    if (mode_ == PromptMode::Running) {
        // While Running, pasted text waits with the type-ahead and is pasted again by
        // statementEnded.
        typeAhead_ += text;
        view_.showTypeAhead(typeAhead_);
        return;
    }
    // At the prompt, pasted code runs as meant (blank lines in blocks, transcripts); input()
    // gets the lines as they are.
    std::vector<std::string> lines = splitLines(mode_ == PromptMode::Prompt ? preparePaste(text) : text);
    // The first piece goes in at the caret; a paste without a line end stays there and does not
    // run.
    view_.insertInput(lines.front());
    if (lines.size() == 1) return;
    // With three pieces, the first goes into the input, the second is queued behind any waiting
    // lines, and the third joins pendingTail_; submit then runs or answers with the first.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) pendingLines_.push_back(std::move(lines[i]));
    pendingTail_ += lines.back();
    submit(false);
}

void PromptSession::interrupt() {
    if (mode_ != PromptMode::Prompt) {
        // The statement itself ends later through statementEnded; only the waiting text is dropped
        // now.
        dropWaitingText();
        host_.interruptStatement();
        return;
    }
    // At the prompt, the host forgets the open statement, and more_ is reset so the next prompt is
    // the primary one.
    host_.dropStatement();
    pendingLines_.clear();
    pendingTail_.clear();
    history_.resetBrowsing();
    view_.endInputLine();
    view_.showError("KeyboardInterrupt\n");
    more_ = false;
    writePrompt();
}

bool PromptSession::deferClose(bool statementRunning) {
    // Returns false when the close is forced or nothing runs at the prompt; otherwise the close
    // waits for one of closeIfRequested's callers.
    if (closeForced_ || (mode_ == PromptMode::Prompt && !statementRunning)) return false;
    closeRequested_ = true;
    interrupt();
    return true;
}

void PromptSession::closeGraceOver() {
    closeForced_ = true;
    closeIfRequested();
}

// --- input() ------------------------------------------------------------------------------------

void PromptSession::readRequested(std::uint64_t read) {
    // Recorded first, so every answerRead below reports to this read.
    shownRead_ = read;
    if (closeRequested_) {
        // An empty answer tells the host the read was interrupted, which lets the statement end
        // and the window close.
        answerRead(std::nullopt);
        return;
    }
    if (!pendingLines_.empty()) {
        std::string line = std::move(pendingLines_.front());
        pendingLines_.pop_front();
        view_.echoInputLine(line);
        answerRead(std::move(line));
        // The echoed line goes into the transcript, so the type-ahead is shown again after it.
        if (!typeAhead_.empty()) view_.showTypeAhead(typeAhead_);
        return;
    }
    view_.openReadLine();
    mode_ = PromptMode::Reading;
    view_.setEditable(true);
    const std::string typed = std::exchange(pendingTail_, {}) + std::exchange(typeAhead_, {});
    // In Reading mode paste passes the text through unchanged, and a line end in it answers this
    // read at once through submit.
    if (!typed.empty()) paste(typed);
}

void PromptSession::answerRead(std::optional<std::string> line) {
    // Only Reading falls back to Running; editability then follows the mode.
    if (mode_ == PromptMode::Reading) mode_ = PromptMode::Running;
    view_.setEditable(mode_ != PromptMode::Running);
    host_.answerRead(shownRead_, std::move(line));
}

void PromptSession::readInterrupted(std::uint64_t read) {
    // A notice for a read that is not the one shown, or that came after the read was answered,
    // changes nothing.
    if (mode_ != PromptMode::Reading || shownRead_ != read) return;
    view_.endInputLine();
    mode_ = PromptMode::Running;
    view_.setEditable(false);
}

// --- typing ahead, history ----------------------------------------------------------------------

void PromptSession::typeAheadText(const std::string& text) {
    typeAhead_ += text;
    view_.showTypeAhead(typeAhead_);
}

void PromptSession::typeAheadLineEnd() {
    // Kept as "\n", so the later paste runs the line before it.
    typeAhead_ += '\n';
    view_.showTypeAhead(typeAhead_);
}

void PromptSession::typeAheadBackspace() {
    eraseLastCharacter(typeAhead_);
    view_.showTypeAhead(typeAhead_);
}

void PromptSession::typeAheadClear() {
    typeAhead_.clear();
    view_.showTypeAhead(typeAhead_);
}

void PromptSession::historyOlder() {
    // The input is only replaced when the history yields an entry.
    if (const std::optional<std::string> entry = history_.older(view_.inputText())) view_.replaceInput(*entry);
}

void PromptSession::historyNewer() {
    if (const std::optional<std::string> entry = history_.newer(view_.inputText())) view_.replaceInput(*entry);
}

void PromptSession::clearInput() {
    history_.resetBrowsing();
    view_.replaceInput({});
}

void PromptSession::recallLine(const std::string& transcriptLine) {
    // The current prompts are passed, so a recalled line loses the prompt that was in use when it
    // was written.
    view_.replaceInput(withoutPrompt(transcriptLine, ps1_, ps2_));
}

void PromptSession::reportHistoryError(const std::string& error) {
    // An empty error means no problem; the flag is never reset, so only the first problem reaches
    // the status bar.
    if (error.empty() || historyErrorShown_) return;
    historyErrorShown_ = true;
    host_.showStatus(error);
}

}  // namespace valdane::prompt
