/*
 * Sets up the main window's menu bar, its About dialog and the console widget's auto-completion
 * options. The frame and the widget are reached through menuFrame and menuShell, so createMenus
 * can only run once both exist. The About item uses the stock wxID_NEW identifier, and the binding
 * below routes that identifier's menu events to OnAbout.
 */
#include "console/ostra_menu.h"

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

#include "console/config.h"
#include "console/console_widget.h"

namespace valdane::console {

void OstraMenu::createMenus() {
    wxFrame& frame = menuFrame();
    auto* about = new wxMenu;
    about->Append(wxID_NEW, "About", "", wxITEM_NORMAL);
    auto* bar = new wxMenuBar;
    bar->Append(about, "&About");
    frame.SetMenuBar(bar);
    // The handler is bound on the frame for the item's identifier only, so other menu events do
    // not reach OnAbout.
    frame.Bind(wxEVT_MENU, [this](wxCommandEvent& event) { OnAbout(event); }, wxID_NEW);

    ConsoleWidget& shell = menuShell();
    // Auto-completion is switched on, while the three include options below are switched off.
    shell.autoComplete = true;
    shell.autoCompleteIncludeMagic = false;
    shell.autoCompleteIncludeSingle = false;
    shell.autoCompleteIncludeDouble = false;
}

// The text is rebuilt on each call, with the version taken from config::VERSION.
wxString OstraMenu::aboutText() {
    wxString text;
    text << "\n";
    text << wxString::Format("Valdane Commmand Line Interface version %s \n", config::VERSION);
    text << "\n";
    text << "For information requests and comments, please write to support@valdane.example\n";
    text << "\n";
    text << "This software is licensed, not sold. It may be used and copied only under the\n"
            "terms of the licence agreement that came with it. No licence, express or\n"
            "implied, to any intellectual property right is granted by this software or\n"
            "by this notice. The software and this notice are subject to change without\n"
            "notice. The software is provided \"as is\", without warranty of any kind,\n"
            "express or implied, including warranties of fitness for a particular purpose.\n"
            "Neither Valdane nor its suppliers are liable for any errors in the software\n"
            "or for any damage that its use may cause. No part of this software may be\n"
            "reproduced, stored in a retrieval system, transmitted or distributed in any\n"
            "form or by any means, electronic, mechanical, photocopying, recording or\n"
            "otherwise, without the prior written consent of Valdane. All trademarks are\n"
            "the property of their owners. Use of the software means acceptance of these\n"
            "terms; if they are not accepted, the software must not be used and all\n"
            "copies of it must be removed.\n";
    text << "\n";
    text << "        ";
    return text;
}

void OstraMenu::OnAbout(wxCommandEvent&) {
    // The dialog is modal and parented to the frame, so the frame waits until the dialog is closed
    // with OK.
    wxMessageDialog dialog(&menuFrame(), aboutText(), kAboutTitle, wxOK | wxICON_INFORMATION);
    dialog.ShowModal();
}

void OstraMenu::OnAutoCompleteShow(wxCommandEvent&) {}
void OstraMenu::OnAutoCompleteIncludeMagic(wxCommandEvent&) {}
void OstraMenu::OnAutoCompleteIncludeSingle(wxCommandEvent&) {}
void OstraMenu::OnAutoCompleteIncludeDouble(wxCommandEvent&) {}

}  // namespace valdane::console
