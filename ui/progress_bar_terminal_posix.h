// The progress window as one console line. The bar keeps the platform
// bar's rules: the range in 16 bits, positions held inside the range, and a
// StepIt past the upper bound starting over from the lower one.
#pragma once

#include <string>

#include "ui/ui_port.h"
#include "ui/ui_terminal_posix.h"

class TerminalProgress : public ProgressWindowPort {
public:
    static constexpr int kStatusWidth = 44;
    static constexpr int kBarWidth = 32;

    explicit TerminalProgress(Console console) : m_console(console) {}
    ~TerminalProgress() override;

    bool Create(uint32_t templateId) override;
    void SetRange(int32_t lower, int32_t upper) override;
    void SetPos(int32_t position) override;
    void SetStep(int32_t step) override;
    void StepIt() override;
    void SetStatus(const char* text) override;

    int32_t Position() const { return m_pos; }

private:
    void Redraw();
    int32_t Clamp(int32_t position) const;

    Console m_console;
    bool m_shown = false;
    // The values a freshly created window starts with.
    int32_t m_lower = 0;
    int32_t m_upper = 100;
    int32_t m_step = 1;
    int32_t m_pos = 0;
    std::string m_status;
};
