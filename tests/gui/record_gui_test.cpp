// The Record frames dialog (menu Tools): it starts a recording at the console, the status bar
// shows it with its frame count, and the dialog stops it; the file holds what went over the link.
#include <gtest/gtest.h>

#include <filesystem>

#include <wx/filepicker.h>
#include <wx/frame.h>

#include "gui/record_dialog.h"
#include "gui_environment.h"

namespace valdane::gui_test {
namespace {

gui::OstraFrame& mainFrame() { return *environment().app->ostraFrame; }

// The status bar's last field while it shows a recording; empty when none runs.
std::string recordingField() {
    wxStatusBar& bar = *mainFrame().GetStatusBar();
    const std::string last = bar.GetStatusText(bar.GetFieldsCount() - 1).utf8_string();
    return last.starts_with("Recording ") ? last : std::string();
}

TEST(RecordGui, StartsAtTheConsoleShowsTheFramesInTheStatusBarAndStops) {
    const ShortLinkTimings quick;
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "valdane_record_gui_test.pcapng";
    std::filesystem::remove(file);
    wxCommandEvent open(wxEVT_MENU, gui::OstraMenu::kRecordMenuId);
    mainFrame().ProcessWindowEvent(open);
    gui::RecordDialog* dialog = mainFrame().recordDialog();
    ASSERT_NE(dialog, nullptr);

    dialog->file->SetPath("");
    dialog->start();
    EXPECT_EQ(dialog->noteText(), "Choose the capture file first.");

    EXPECT_EQ(run("it.connect(1)"), "(9600, 'Connected')\n");
    dialog->file->SetPath(wxString::FromUTF8(file.string()));
    dialog->start();
    ASSERT_TRUE(pumpUntil([&] { return dialog->noteText().starts_with("Recording "); })) << dialog->noteText();
    EXPECT_EQ(run("it.channel(5)"), "('OK', 5)\n");
    // The status bar follows twice a second: two exchanges of the channel write and their replies.
    ASSERT_TRUE(pumpUntil([] { return recordingField().ends_with(": 4 frames"); })) << recordingField();
    EXPECT_EQ(recordingField(), "Recording valdane_record_gui_test.pcapng: 4 frames");

    dialog->stop();
    ASSERT_TRUE(pumpUntil([&] { return dialog->noteText() == "No recording runs."; })) << dialog->noteText();
    ASSERT_TRUE(pumpUntil([] { return recordingField().empty(); }));
    EXPECT_EQ(run("recording.frames, recording.status"), "(4, 'stopped')\n");
    EXPECT_EQ(run("it.disconnect()"), "");
    dialog->Hide();
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace valdane::gui_test
