#include "front/windows/started_app.h"

#include "front/windows/exit_codes.h"
#include "platform/quorlinku_binding.h"
#include "res/catalogue.h"

bool LibraryBusBinding::Bind(std::string* why) {
    const BindResult bound = m_library.Bind();
    if (bound.status == BindResult::kBound) return true;
    *why = QuorlinkuBindFailureText(bound);
    return false;
}

void RefusalBoxes::Refused(Outcome outcome, const std::string& why) {
    if (!m_ui.Interactive()) return;
    // The mutex cannot tell a busy run from one it may not open: both are
    // the run already busy.
    const bool busy = outcome == Outcome::kBusy;
    m_ui.MessageBox(nullptr, busy ? QL_ALREADY_RUNNING : why.c_str(), QL_PRODUCT_NAME,
                    busy ? kAlreadyRunningBoxStyle : kLibraryBoxStyle);
}

CStartedOptimizerApp::CStartedOptimizerApp(Platform& platform, WaitingRunMarkPort& mark,
                                           BusLibraryPort& library, OutcomeReportPort* report)
    : COptimizerApp(platform),
      m_ui(platform.ui),
      m_mark(mark),
      m_binding(library),
      m_refusals(platform.ui),
      m_report(report) {
    // Until the start has ended, the process did not run: what the entry
    // returns should anything escape it.
    m_nExitCode = ExitCodeOf(kWindowsExitCodes, Outcome::kCannotRun);
}

BOOL CStartedOptimizerApp::InitInstance() {
    // Nobody watches a boot run: it waits for the run or check that holds
    // the mark instead of being lost to it. On a desktop the box says at
    // once that another run is busy.
    m_mark.WaitUpTo(m_ui.Interactive() ? 0 : kUnattendedMarkWaitMs);
    // Desktop or unattended, every start's end goes to the event log.
    const StartPorts ports{{}, m_mark, MarkKind::kRun, m_binding, m_refusals, m_report, &Account()};
    const Outcome outcome = Start(ports, [this] {
        COptimizerApp::InitInstance();
        return RunOutcome();
    });
    m_nExitCode = ExitCodeOf(kWindowsExitCodes, outcome);
    return FALSE;
}
