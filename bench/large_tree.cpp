#include "bench/large_tree.h"

#include "bus/pci.h"
#include "settings/settings_store.h"

namespace {
constexpr uint32_t kBuses = 255;
constexpr uint32_t kDevices = 2000;
constexpr uint32_t kControllers = 50;
constexpr uint32_t kOrdinaryBridge = 0x0B011111;  // any vendor but Vexmoor

void AddBridge(LeanBus& bus, uint32_t at, uint32_t device, uint32_t id, uint32_t secondary) {
    bus.AddDevice(at, device, id);
    bus.Set8(at, device, pci::kHeaderTypeOffset, 0x01);
    bus.Set8(at, device, pci::kSecondaryBusOffset, static_cast<uint8_t>(secondary));
}
}  // namespace

LargeTree BuildLargeTree(LeanBus& bus, LeanRegistry& registry) {
    LargeTree tree;
    tree.buses = kBuses;
    // Bus k leads to 2k+1 through a Quorlink bridge and to 2k+2 through an
    // ordinary one after it, so every bus but 0 is walked as behind a bridge.
    uint32_t bridges = 0;
    for (uint32_t k = 0; 2 * k + 1 < kBuses; ++k) {
        AddBridge(bus, k, 0, pci::kQuorlinkBridgeId, 2 * k + 1);
        ++bridges;
        if (2 * k + 2 < kBuses) {
            AddBridge(bus, k, 1, kOrdinaryBridge, 2 * k + 2);
            ++bridges;
        }
    }
    // The bridges are no controllers of their own: a Quorlink bridge on a
    // bus behind a bridge would otherwise pass identification (no BARs).
    registry.SetDwordValue(settings::DeviceKeyPath(pci::kQuorlinkBridgeId), settings::kIsTesk, 0);
    tree.deviceKeys = 1;
    // The other devices from device 2 up, round the buses; every 35th of
    // them (never on bus 0) a controller.
    const uint32_t others = kDevices - bridges;
    for (uint32_t i = 0; i < others; ++i) {
        const uint32_t at = i % kBuses;
        const uint32_t device = 2 + i / kBuses;
        const bool controller = i % 35 == 1 && tree.controllers < kControllers;
        const uint32_t id = controller ? ((0x1000 + i) << 16) | pci::kVexmoorVendorId
                                       : ((0x2000 + i) << 16) | 0x1111;
        bus.AddDevice(at, device, id);
        if (controller) {
            bus.Set32(at, device, pci::kCacheLineOffset, 0x00004008);
            bus.Set32(at, device, pci::kBar0Offset, 0xE0000000 + (i << 12));
            bus.Set32(at, device, pci::kDeviceWordOffset, 0x80);
            ++tree.controllers;
        }
        // Keys for a tenth of the devices: every controller and others.
        if (controller || i % 12 == 0) {
            const std::string key = settings::DeviceKeyPath(id);
            registry.SetDwordValue(key, settings::kDoCompatibilityCheck, 0);
            if (controller) {
                registry.SetDwordValue(key, settings::kIsTesk, 2);
                registry.SetDwordValue(key, settings::kDoCacheLine, 1);
                registry.SetDwordValue(key, settings::kDoStocr, 1);
            }
            ++tree.deviceKeys;
        }
    }
    tree.devices = bridges + others;
    return tree;
}
