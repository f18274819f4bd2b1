#include "gui/app.h"

#include <stdexcept>

#include <wx/msgdlg.h>

#include "binding/command_link.h"
#include "gui/ostra_frame.h"
#include "gui/post_to_gui.h"
#include "gui/script_window.h"
#include "gui/upgrade_status.h"
#include "gui/version_check_dialogs.h"
#include "interpreter/console_namespace.h"
#include "interpreter/console_python.h"
#include "interpreter/python_session.h"
#include "interpreter/script_host.h"
#include "scripting/script_tick.h"

namespace py = pybind11;

namespace valdane::console {

namespace {

// "COM3  9600 baud  direct  connected", or "Not connected"; empty (the shown text stays) while
// another thread holds the link.
std::string linkStatusText(const ITLA& link) {
    const std::optional<ITLA::LinkState> state = link.tryLinkState();
    if (!state) return {};
    if (state->port == 0 || state->baud == 0) return "Not connected";
    return "COM" + std::to_string(state->port) + "  " + std::to_string(state->baud) + " baud  " +
           (state->bridge ? "bridge" : "direct") + "  connected";
}

}  // namespace

App::App(PythonSession& session, AppSettings settings)
    : session_(session), settings_(std::move(settings)) {}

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
                session_.consoleNamespace = buildConsoleNamespace(session_.commandObject);
                interpreterClass = ostraInterpreterClass();
                // The upgrade's progress goes to the status bar (the frame exists when it comes).
                upgradeStatus_ = std::make_shared<UpgradeStatus>([this](const std::string& text) {
                    if (ostraFrame) ostraFrame->SetStatusText(wxString::FromUTF8(text));
                });
                python::commandLink(session_.commandObject)->setProgressSink(UpgradeStatus::sinkFor(upgradeStatus_));
            } catch (py::error_already_set& error) {
                throw std::runtime_error(error.what());
            }
        }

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
        ostraFrame->SetStatusText("");
        if (!settings_.statusNote.empty()) ostraFrame->SetStatusText(settings_.statusNote);
        ostraFrame->Show();

        ostraFrame->shell->redirect(StdStream::Out, true);
        ostraFrame->shell->redirect(StdStream::Err, true);
        ostraFrame->shell->redirect(StdStream::In, true);

        SetTopWindow(ostraFrame);

        {
            // The link field of the status bar, read after each statement on the interpreter
            // thread without waiting for the link (a script segment may hold it for minutes).
            std::shared_ptr<ITLA> link;
            {
                py::gil_scoped_acquire gil;
                link = python::commandLink(session_.commandObject);
            }
            ostraFrame->shell->runner().statusProbe = [link, status = upgradeStatus_]() {
                status->statementEnded();
                return linkStatusText(*link);
            };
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

        try {
            upgradecheck(*ostraFrame, settings_.timings.httpsTimeout);
        } catch (...) {
            // A failed version check never stops the start-up.
        }

        // The script runner, over the console's interpreter; then no script runs, and the tick
        // is armed. The tick's thread holds the runner and the output itself, so that a segment
        // left running at the end never uses a freed object.
        scriptOutput_ = std::make_shared<ScriptWindowOutput>(scriptWindow);
        scripts_ = std::make_shared<ScriptHost>(ostraFrame->shell->sharedInterpreter(), scriptOutput_);
        scripts_->runner().stop();
        scriptTick_ = std::make_unique<ScriptTick>(
            [scripts = scripts_] { scripts->runner().tick(); }, settings_.timings.scriptTick);
        scriptTick_->start();
        return true;
    } catch (const std::exception& error) {
        wxMessageBox(wxString::FromUTF8(std::string("Valdane CLI cannot start: ") + error.what()),
                     "Valdane CLI", wxOK | wxICON_ERROR);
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

int App::OnExit() {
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

void App::onCloseOstraFrame(wxCloseEvent& event) {
    if (event.CanVeto() && upgradeStatus_ && upgradeStatus_->running()) {
        const wxString question = wxString::FromUTF8(kCloseDuringUpgradeQuestion);
        const bool close = confirmClose ? confirmClose(question)
                                        : wxMessageBox(question, "Valdane CLI",
                                                       wxYES_NO | wxNO_DEFAULT | wxICON_WARNING,
                                                       ostraFrame) == wxYES;
        if (!close) {
            event.Veto();
            return;
        }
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
    try {
        if (scriptWindow) scriptWindow->Destroy();
    } catch (...) {
        // The main window goes all the same.
    }
    scriptWindow = nullptr;
    if (ostraFrame) ostraFrame->Destroy();
    ostraFrame = nullptr;
}

}  // namespace valdane::console
