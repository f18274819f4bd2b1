#include "gui/app.h"

#include <stdexcept>

#include <wx/msgdlg.h>  // before the generic one, which builds on it
#include <wx/generic/msgdlgg.h>
#include <wx/timer.h>

#include "gui/figure_windows.h"
#include "gui/ostra_frame.h"
#include "gui/panel/panel_host.h"
#include "gui/post_to_gui.h"
#include "gui/script_window.h"
#include "gui/toolkit_window.h"
#include "gui/version_check_dialogs.h"
#include "interpreter/console_namespace.h"
#include "interpreter/figure_backend.h"
#include "interpreter/figure_hub.h"
#include "interpreter/program_module.h"
#include "interpreter/python_session.h"
#include "interpreter/script_host.h"
#include "link/link_status.h"
#include "scripting/script_tick.h"
#include "tools/upgrade_status.h"

namespace py = pybind11;

namespace valdane::gui {

namespace {

// The link field's text (see link_status.h); read without the link lock.
std::string linkStatusText(const ITLA& link) { return valdane::linkStatusText(link.linkReport()); }

}  // namespace

App::App(interpreter::PythonSession& session, std::shared_ptr<CommandContext> link, AppSettings settings)
    : session_(session), link_(std::move(link)), settings_(std::move(settings)) {}

App::~App() { stopScriptTick(); }

bool App::OnInit() {
    SetAppName("valdane-cli");
    SetAppDisplayName("Valdane CLI");
    try {
        // The namespace and the interpreter class; the widget holds its own references.
        py::object interpreterClass;
        {
            py::gil_scoped_acquire gil;
            try {
                session_.consoleNamespace = interpreter::buildConsoleNamespace(session_.commandObject);
                interpreterClass = interpreter::ostraInterpreterClass();
                // The upgrade's progress goes to the status bar (the frame exists when it comes).
                // When the upgrade has ended, the start-up note (if any) comes back.
                upgradeStatus_ = std::make_shared<UpgradeStatus>(postToGui, [this](const std::string& text) {
                    if (ostraFrame)
                        ostraFrame->SetStatusText(text.empty() ? settings_.statusNote : wxString::FromUTF8(text));
                });
                link_->setProgressSink(UpgradeStatus::sinkFor(upgradeStatus_));
                // matplotlib's figures open windows of the program (once the user imports it).
                interpreter::installFigureBackendDefault();
            } catch (py::error_already_set& error) {
                throw std::runtime_error(error.what());
            }
        }

        figures_ = std::make_shared<FigureWindows>();
        interpreter::FigureHub::instance().attach(figures_);

        scriptWindow = new ScriptWindow();
        scriptWindow->Bind(wxEVT_CLOSE_WINDOW, &App::onCloseScriptWindow, this);

        try {
            ostraFrame = new OstraFrame(nullptr, wxID_ANY, "Valdane CLI", wxDefaultPosition,
                                        wxSize(800, 600), wxDEFAULT_FRAME_STYLE,
                                        session_.consoleNamespace, interpreterClass,
                                        settings_.shellOptions);
        } catch (py::error_already_set& error) {
            py::gil_scoped_acquire gil;
            const std::string what = error.what();
            interpreterClass = py::object();
            throw std::runtime_error(what);
        }
        {
            py::gil_scoped_acquire gil;
            interpreterClass = py::object();
        }
        ostraFrame->Bind(wxEVT_CLOSE_WINDOW, &App::onCloseOstraFrame, this);
        scriptWindow->mainWindow = ostraFrame;
        ostraFrame->SetStatusText("");
        if (!settings_.statusNote.empty()) ostraFrame->SetStatusText(settings_.statusNote);
        prepareForFirstShow(*ostraFrame);
        ostraFrame->Show();

        ostraFrame->shell->redirect(interpreter::StdStream::Out, true);
        ostraFrame->shell->redirect(interpreter::StdStream::Err, true);
        ostraFrame->shell->redirect(interpreter::StdStream::In, true);

        SetTopWindow(ostraFrame);

        // The front panel and its dialogs; what they remember lives beside the history.
        {
            const std::filesystem::path history = settings_.shellOptions.historyFile;
            panels_ = std::make_unique<PanelHost>(*ostraFrame, *ostraFrame->shell, link_, upgradeStatus_,
                                                  history.empty() ? history : history.parent_path() / "window.ini");
        }

        {
            // The link field of the status bar, read after each statement on the interpreter
            // thread without waiting for the link (a script segment may hold it for minutes).
            const std::shared_ptr<ITLA> link = link_;
            ostraFrame->shell->runner().statusProbe = [link, status = upgradeStatus_]() {
                status->statementEnded();
                return linkStatusText(*link);
            };
            // And while a statement runs (a baud-rate search, a lost reply), on the GUI thread.
            ostraFrame->shell->linkProbe = [link] { return linkStatusText(*link); };
            ostraFrame->shell->setLinkStatus("Not connected");
        }
        if (settings_.catchTerminalInterrupt) {
            // Ctrl+C in the launching terminal interrupts the running statement, as in the window.
            ConsoleWidget* shell = ostraFrame->shell;
            shell->runner().onIdleTerminalInterrupt = [this] {
                postToGui([this] {
                    if (ostraFrame) ostraFrame->shell->interrupt();
                });
            };
            shell->runner().catchTerminalInterrupt();
        }

        // A failed version check never stops the start-up; the status bar says why it failed.
        if (const std::string failed = upgradecheck(*ostraFrame, settings_.timings.httpsTimeout); !failed.empty()) {
            ostraFrame->SetStatusText(wxString::FromUTF8(failed));
        }

        // The script runner, over the console's interpreter; then no script runs, and the tick
        // is armed. The tick's thread holds the runner and the output itself, so that a segment
        // left running at the end never uses a freed object.
        scriptOutput_ = std::make_shared<ScriptWindowOutput>(scriptWindow);
        scripts_ = std::make_shared<interpreter::ScriptHost>(ostraFrame->shell->sharedInterpreter(), scriptOutput_);
        scripts_->runner().stop();
        scriptTick_ = std::make_unique<scripting::ScriptTick>(
            [scripts = scripts_] { scripts->runner().tick(); }, settings_.timings.scriptTick);
        scriptTick_->start();
        return true;
    } catch (const std::exception& error) {
        wxMessageBox(wxString::FromUTF8(std::string("Valdane CLI cannot start: ") + error.what()),
                     "Valdane CLI", wxOK | wxICON_ERROR);
        panels_.reset();
        closeFigures();
        if (ostraFrame) ostraFrame->Destroy();
        if (scriptWindow) scriptWindow->Destroy();
        ostraFrame = nullptr;
        scriptWindow = nullptr;
        return false;
    }
}

void App::scriptexecution1() {
    if (scripts_) scripts_->runner().tick();
}

void App::stopScriptTick() {
    if (scriptOutput_) scriptOutput_->detach();
    if (!scriptTick_) return;
    // A segment still running after the grace time is left behind: the program ends all the same.
    const bool stopped = scriptTick_->stop(std::chrono::milliseconds(500));
    if (!stopped && settings_.scriptAbandoned) *settings_.scriptAbandoned = true;
    scriptTick_.reset();
}

void App::closeFigures() {
    // The render thread ends once the hub is detached; the windows go with the main window.
    interpreter::FigureHub::instance().detach();
    if (figures_) figures_->closeAll();
}

int App::OnExit() {
    panels_.reset();
    closeFigures();
    stopScriptTick();
    return wxApp::OnExit();
}

int App::OnRun() {
    if (settings_.mainLoopRan) *settings_.mainLoopRan = true;
    return wxApp::OnRun();
}

void App::onCloseScriptWindow(wxCloseEvent& event) {
    // Hidden, not destroyed: its text and line counter stay for the next script.
    if (event.CanVeto()) event.Veto();
    if (scriptWindow) scriptWindow->Hide();
}

const char* const App::kCloseDuringUpgradeQuestion =
    "A firmware upgrade is running. Closing the window stops it part-way, and the module may be "
    "left without working firmware until an upgrade is run again to its end.\n\nClose anyway?";

bool App::askToCloseDuringUpgrade() {
    const wxString question = wxString::FromUTF8(kCloseDuringUpgradeQuestion);
    if (confirmClose) return confirmClose(question);
    // A dialog of the toolkit's own making, not the system's: it can be taken away again.
    wxGenericMessageDialog dialog(ostraFrame, question, "Valdane CLI", wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
    // The question holds only while the upgrade runs: once it has ended, whichever way, the
    // question goes, unanswered, and the window stays (a second close closes it).
    wxTimer follow;
    follow.Bind(wxEVT_TIMER, [this, &dialog](wxTimerEvent&) {
        if (dialog.IsModal() && !(upgradeStatus_ && upgradeStatus_->running())) dialog.EndModal(wxID_CANCEL);
    });
    follow.Start(200);
    closeQuestion_ = &dialog;
    const int answer = dialog.ShowModal();
    closeQuestion_ = nullptr;
    follow.Stop();
    return answer == wxID_YES;
}

void App::onCloseOstraFrame(wxCloseEvent& event) {
    if (event.CanVeto() && upgradeStatus_ && upgradeStatus_->running() && !askToCloseDuringUpgrade()) {
        event.Veto();
        return;
    }
    if (ostraFrame && ostraFrame->shell->deferClose()) {
        // A statement is running: the console closes the window once it has ended.
        ostraFrame->shell->requestWindowClose = [this] {
            if (ostraFrame) ostraFrame->Close(true);
        };
        if (event.CanVeto()) {
            event.Veto();
            return;
        }
        ostraFrame->Hide();
        if (scriptWindow) scriptWindow->Hide();
        return;
    }
    // The window goes: the script tick's lines and the upgrade's progress go nowhere from now on.
    if (scriptOutput_) scriptOutput_->detach();
    if (upgradeStatus_) upgradeStatus_->detach();
    panels_.reset();
    closeFigures();
    try {
        if (scriptWindow) scriptWindow->Destroy();
    } catch (...) {
        // The main window goes all the same.
    }
    scriptWindow = nullptr;
    if (ostraFrame) ostraFrame->Destroy();
    ostraFrame = nullptr;
}

}  // namespace valdane::gui
