#include "ui/paint_pacer.h"

PaintPacer::PaintPacer(MonotonicClockPort& clock, uint32_t frameMs)
    : m_clock(clock), m_frameMs(frameMs) {}

bool PaintPacer::Stepped() { return Paced(); }

bool PaintPacer::Moved(int32_t position, int32_t upper) {
    if (position >= upper) return Paint(m_clock.NowMs());
    return Paced();
}

bool PaintPacer::StatusChanged() { return Paint(m_clock.NowMs()); }

bool PaintPacer::BeforeHandOver() { return m_waiting && Paint(m_clock.NowMs()); }

bool PaintPacer::BeforeDisposal() { return m_waiting && Paint(m_clock.NowMs()); }

void PaintPacer::Painted() { Paint(m_clock.NowMs()); }

bool PaintPacer::Paced() {
    const uint64_t now = m_clock.NowMs();
    if (!m_everPainted) return Paint(now);
    // A clock set back would otherwise hold the bar until it caught up
    // again: pacing starts over from the new reading.
    if (now < m_lastPaintMs) return Paint(now);
    if (now - m_lastPaintMs >= m_frameMs) return Paint(now);
    if (now != m_lastReadingMs) {
        m_lastReadingMs = now;
        m_changesAtLastReading = 0;
    }
    if (++m_changesAtLastReading >= kChangesPerStandingFrame) return Paint(now);
    m_waiting = true;
    return false;
}

bool PaintPacer::Paint(uint64_t now) {
    m_everPainted = true;
    m_lastPaintMs = now;
    m_lastReadingMs = now;
    m_waiting = false;
    m_changesAtLastReading = 0;
    return true;
}
