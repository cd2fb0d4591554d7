// A port object over a scripted device at COM5, given a recording receive
// sink and message presenter when it is made.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serial/port_messages.h"
#include "serial/serialport.h"
#include "serial/testing/scripted_serial_backend.h"
#include "serial/testing/wait_until.h"

inline constexpr int kTestPort = 5;

class SerialPortTest : public ::testing::Test {
  protected:
    void SetUp() override { device = ports.AddComPort(kTestPort); }

    void TearDown() override {
        presenter.CloseAll();
        device->ReleaseWaits();
        port.reset();
    }

    // A port object as the link makes one, given `receiveSink`.
    void MakePort() {
        port = std::make_unique<CSerialPort>(ports.MakeBackend(), receiveSink, &presenter,
                                             CPortTrace(stdout));
    }

    // Opens COM5 with the settings every port of the program gets.
    bool OpenPort(int number = kTestPort, char parity = 'N', int stopBits = 0,
                  uint32_t mask = EV_RXCHAR | EV_CTS, int bufferSize = 102400,
                  IPortOwner* owner = nullptr) {
        if (!port) {
            MakePort();
        }
        return port->Open(owner, number, 115200, parity, 8, stopBits, mask, bufferSize, 1000, 1000,
                          1000, 1000, 1000);
    }

    // The worker purges the device when it starts: input fed before its
    // first arm would be thrown away, so this waits for that arm.
    void OpenAndStart() {
        const size_t arms = ArmCount();
        ASSERT_TRUE(OpenPort());
        ASSERT_TRUE(port->StartWorker(&record));
        ASSERT_TRUE(WaitForArms(arms + 1));
    }

    void Queue(const std::string& bytes) {
        port->QueueWrite(reinterpret_cast<const unsigned char*>(bytes.data()),
                         static_cast<int>(bytes.size()));
    }

    // Waits until the worker has armed its wait `count` times in all: each
    // arm follows a finished step.
    bool WaitForArms(size_t count) { return device->WaitForCalls("Arm", count); }

    size_t ArmCount() const {
        const auto calls = device->Calls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), "Arm"));
    }

    bool WaitForWorkerEnd() {
        return device->WaitUntil([](const CScriptedDevice& d) { return !d.IsOpenLocked(); }) &&
               WaitUntilTrue([this] { return !port->IsWorkerRunning(); });
    }

    std::vector<std::string> WaitResults() const {
        std::vector<std::string> results;
        for (const std::string& call : device->Calls()) {
            if (call.rfind("Wait:", 0) == 0) {
                results.push_back(call);
            }
        }
        return results;
    }

    static std::vector<unsigned char> Bytes(const std::string& text) {
        return std::vector<unsigned char>(text.begin(), text.end());
    }

    CScriptedPorts ports;
    std::shared_ptr<CScriptedDevice> device;
    CRecordingSink sink;
    CRecordingPresenter presenter;
    // What the next port made reads into.
    IReceiveSink* receiveSink = &sink;
    SerialPortInfo record;
    std::unique_ptr<CSerialPort> port;  // last: goes first
};
