// The floor of a piece of the run: the very port calls it makes, recorded
// once through tracing wrappers and then replayed in a bare loop through the
// same lean ports. What the run costs beyond the replay is its own work.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/platform.h"

struct PortCall {
    enum Kind : uint8_t {
        kIn32,
        kIn8,
        kOut32,
        kMem32,
        kRegOpen,
        kRegQuery,
        kRegSet,
        kRegClose,
        kFileWrite,
        kNow,
        kSleep,
        kLoadString,
        kStepIt,
        kSetStatus,
        kSetPos,
        kOtherWindow,
    };
    Kind kind;
    uint32_t a = 0, b = 0, c = 0, d = 0;  // bus, device, function, offset; or key, size
    uint32_t value = 0;                   // of a write
    std::string text;                     // path, value name, status text, file bytes
};

using PortTrace = std::vector<PortCall>;

// Wraps every port of inner (and the progress window) and records each call.
class TracingPlatform {
public:
    TracingPlatform(Platform& inner, PortTrace& trace);
    ~TracingPlatform();
    Platform& platform();
    // A window that records its calls and forwards them to inner.
    std::unique_ptr<ProgressWindowPort> Window(ProgressWindowPort& inner);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Makes the recorded calls again, in order, through platform and window.
void Replay(const PortTrace& trace, Platform& platform, ProgressWindowPort& window);

// Calls of each kind, for the table.
size_t CountCalls(const PortTrace& trace, PortCall::Kind kind);
