// Bridge search and revision detection: a flat probe of buses 0-254.
#include "app/optimizer_app.h"
#include "bus/pci.h"
#include "res/catalogue.h"

int32_t COptimizerApp::FindBridge() {
    BusAccessPort& bus = m_platform.bus;
    // Made before the scan, disposed of on every way out.
    std::unique_ptr<NotFoundNoticePort> notice = m_platform.ui.NewNotFoundNotice();
    bool found = false;

    for (uint32_t b = 0; b < pci::kBusesSearched; ++b) {
        for (uint32_t d = 0; d < pci::kDevicesPerBus; ++d) {
            uint32_t id = 0;
            bus.ConfigIn32(b, d, pci::kFunction, pci::kIdOffset, &id);
            if (id != pci::kQuorlinkBridgeId) continue;

            found = true;
            WriteNotFoundFlag(1);
            uint32_t revision = 0;
            bus.ConfigIn32(b, d, pci::kFunction, m_dwRevisionOffset, &revision);
            if ((revision & m_dwRevisionMask) == 0) return REV_2;
        }
    }
    if (found) return REV_2A;

    // Unseen, the notice counts as closed without OK: the flag stays as it is.
    if (ReadNotFoundFlag() != 0 && notice && m_platform.ui.Interactive()) {
        notice->DoModal();
        if (notice->DontShowAgain()) WriteNotFoundFlag(0);
    }
    Log(LoadText(IDS_NOT_FOUND));
    return REV_NONE;
}
