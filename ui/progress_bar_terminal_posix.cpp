#include "ui/progress_bar_terminal_posix.h"

TerminalProgress::~TerminalProgress() {
    // Leave the last drawing standing and the cursor on a fresh line.
    if (m_shown && m_console.terminal) m_console.out << '\n' << std::flush;
}

bool TerminalProgress::Create(uint32_t) {
    m_shown = true;
    Redraw();
    return true;
}

int32_t TerminalProgress::Clamp(int32_t position) const {
    if (position < m_lower) return m_lower;
    if (position > m_upper) return m_upper;
    return position;
}

void TerminalProgress::SetRange(int32_t lower, int32_t upper) {
    // Only the low 16 bits of each bound reach the bar.
    m_lower = static_cast<int32_t>(static_cast<uint32_t>(lower) & 0xFFFF);
    m_upper = static_cast<int32_t>(static_cast<uint32_t>(upper) & 0xFFFF);
    m_pos = Clamp(m_pos);
    Redraw();
}

void TerminalProgress::SetPos(int32_t position) {
    m_pos = Clamp(position);
    Redraw();
}

void TerminalProgress::SetStep(int32_t step) { m_step = step; }

void TerminalProgress::StepIt() {
    int64_t next = int64_t{m_pos} + m_step;
    if (next > m_upper) {
        const int64_t span = int64_t{m_upper} - m_lower;
        next = span > 0 ? m_lower + (next - m_lower) % span : m_lower;
    }
    m_pos = Clamp(static_cast<int32_t>(next));
    Redraw();
}

void TerminalProgress::SetStatus(const char* text) {
    m_status = text != nullptr ? text : "";
    if (!m_shown) return;
    if (m_console.terminal) {
        Redraw();
    } else {
        m_console.out << m_status << '\n' << std::flush;
    }
}

void TerminalProgress::Redraw() {
    if (!m_shown || !m_console.terminal) return;
    std::string status = m_status.substr(0, kStatusWidth);
    status.resize(kStatusWidth, ' ');
    const int64_t span = int64_t{m_upper} - m_lower;
    const int filled =
        span > 0 ? static_cast<int>((int64_t{m_pos} - m_lower) * kBarWidth / span) : 0;
    // Back to the line's start, draw, and clear what a longer line left.
    m_console.out << '\r' << status << " [" << std::string(static_cast<size_t>(filled), '#')
                  << std::string(static_cast<size_t>(kBarWidth - filled), '.') << "]\x1b[K"
                  << std::flush;
}
