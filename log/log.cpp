// Log: one time-stamped line per event, while logging is on.
#include <exception>

#include "app/optimizer_app.h"
#include "log/time_stamp.h"

void COptimizerApp::Log(const char* text) {
    if (!m_bLogEnabled) return;
    try {
        std::string line = FormatTimeStamp(m_platform.clock.Now());
        line += text;
        line += '\n';
        if (!m_logFile.WriteString(line)) m_bLogEnabled = FALSE;
    } catch (const std::exception&) {
        // Out of memory: the log ends here, the run goes on.
        m_bLogEnabled = FALSE;
    }
}
