// The sequencer wired to the in-memory device and the headless window, with
// the test as its user-interface thread.
#pragma once

#include <chrono>

#include "params/sequencer.h"
#include "params/ui_task_queue.h"
#include "tests/params/fake_exchange_window.h"
#include "tests/params/memory_device.h"

inline constexpr int kRigPort = 7;
inline constexpr std::chrono::milliseconds kSettleLimit{10000};
inline constexpr std::chrono::milliseconds kRecheck{2};

struct ExchangeRig {
    explicit ExchangeRig(CMemoryDevice::Delivery delivery = CMemoryDevice::Delivery::Worker)
        : device(delivery) {
        device.SetSink(&sequencer);
        device.AddPort(kRigPort);
    }
    // The device's thread calls into the sequencer: stop it first.
    ~ExchangeRig() { device.Stop(); }

    // Runs the user-interface loop until the device has answered everything
    // and every posted frame has been handled.
    bool Settle() {
        // The device's idleness changes on its own thread, without a task.
        return queue.RunUntil([this] { return device.Idle() && queue.Size() == 0; }, kSettleLimit,
                              kRecheck);
    }

    SerialPortInfo& Record() { return *sequencer.CurrentRecord(); }

    CUiTaskQueue queue;
    ParamTable table;
    CFakeExchangeWindow window{table, queue};
    CMemoryDevice device;
    CExchangeSequencer sequencer{table, window, device};
};
