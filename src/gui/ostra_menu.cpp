/*
 * Builds the main window's menu bar and opens the windows behind its items, acting on whatever
 * frame and console the deriving class returns from menuFrame and menuShell. createMenus puts the
 * menus on that frame, binds each item's id to a handler, and fixes the console's auto-completion
 * switches. The Monitor and Record frames dialogs are made on first use, then only shown and
 * raised again, so each keeps its state between openings. Both hand the statements they build to
 * the console's runAsTyped, as if the user had typed them.
 */
#include "gui/ostra_menu.h"

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

#include "base/program_info.h"
#include "gui/console_widget.h"
#include "gui/monitor_dialog.h"
#include "gui/record_dialog.h"

namespace valdane::gui {

// Calls menuShell, which in OstraFrame dereferences shell, so the console must exist before this
// runs.
void OstraMenu::createMenus() {
    wxFrame& frame = menuFrame();
    auto* about = new wxMenu;
    // The About item uses the stock wxID_NEW id, and the first Bind below matches on that same id.
    about->Append(wxID_NEW, "About", "", wxITEM_NORMAL);
    auto* tools = new wxMenu;
    tools->Append(kMonitorMenuId, wxString::FromUTF8("Monitor\u2026"), "Watch the module's readings over time");
    tools->Append(kRecordMenuId, wxString::FromUTF8("Record frames\u2026"),
                  "Record what the link carries to a pcapng file for Wireshark");
    auto* bar = new wxMenuBar;
    bar->Append(about, "&About");
    bar->Append(tools, "&Tools");
    frame.SetMenuBar(bar);
    // The handlers are bound on the frame, not on the menus, so menu events reach them as long as
    // the frame lives.
    frame.Bind(wxEVT_MENU, [this](wxCommandEvent& event) { OnAbout(event); }, wxID_NEW);
    frame.Bind(wxEVT_MENU, [this](wxCommandEvent& event) { OnMonitor(event); }, kMonitorMenuId);
    frame.Bind(wxEVT_MENU, [this](wxCommandEvent& event) { OnRecordFrames(event); }, kRecordMenuId);

    ConsoleWidget& shell = menuShell();
    // Completion is on, but none of the magic, single or double extras are offered, and the
    // handlers for those switches leave them as set here.
    shell.autoComplete = true;
    shell.autoCompleteIncludeMagic = false;
    shell.autoCompleteIncludeSingle = false;
    shell.autoCompleteIncludeDouble = false;
}

void OstraMenu::OnMonitor(wxCommandEvent&) {
    if (!monitorDialog_) {
        ConsoleWidget& shell = menuShell();
        // The callback keeps a reference to the console, not a copy, so it relies on the console
        // lasting as long as this dialog.
        monitorDialog_ = new MonitorDialog(&menuFrame(), monitorQuantityNames(),
                                           [&shell](const std::string& statement, MonitorDialog::Ended ended) {
                                               return shell.runAsTyped(statement, std::move(ended));
                                           });
    }
    // Raise after Show brings an already open dialog in front of other windows instead of making a
    // second one.
    monitorDialog_->Show();
    monitorDialog_->Raise();
}

void OstraMenu::OnRecordFrames(wxCommandEvent&) {
    if (!recordDialog_) {
        ConsoleWidget& shell = menuShell();
        recordDialog_ = new RecordDialog(&menuFrame(), [&shell](const std::string& statement, RecordDialog::Ended ended) {
            return shell.runAsTyped(statement, std::move(ended));
        });
    }
    recordDialog_->Show();
    recordDialog_->Raise();
}

wxString OstraMenu::aboutText() {
    wxString text;
    text << "\n";
    text << wxString::Format("Valdane Commmand Line Interface version %s \n", config::VERSION);
    text << "\n";
    text << "Information requests and comments: support@valdane.example\n";
    text << "\n";
    // The licence notice: fourteen lines, short enough not to be wrapped by the dialog.
    text << "This software may be used and copied only under the terms\n"
            "of its licence agreement. No licence, express or implied,\n"
            "to any intellectual property right is granted by this\n"
            "software or by this notice.\n"
            "The software is subject to change without notice.\n"
            "It is provided \"as is\", without warranty of any kind,\n"
            "express or implied.\n"
            "Valdane and its suppliers are not liable for any errors\n"
            "in the software or for any damage arising from its use.\n"
            "No part of this software may be reproduced, stored in a\n"
            "retrieval system, transmitted or distributed in any form\n"
            "or by any means without the prior written consent of\n"
            "Valdane.\n"
            "All trademarks are the property of their owners.\n";
    text << "\n";
    text << "        ";
    return text;
}

void OstraMenu::OnAbout(wxCommandEvent&) {
    // ShowModal blocks until the user closes the box with OK.
    wxMessageDialog dialog(&menuFrame(), aboutText(), kAboutTitle, wxOK | wxICON_INFORMATION);
    dialog.ShowModal();
}

void OstraMenu::OnAutoCompleteShow(wxCommandEvent&) {}
void OstraMenu::OnAutoCompleteIncludeMagic(wxCommandEvent&) {}
void OstraMenu::OnAutoCompleteIncludeSingle(wxCommandEvent&) {}
void OstraMenu::OnAutoCompleteIncludeDouble(wxCommandEvent&) {}

}  // namespace valdane::gui
