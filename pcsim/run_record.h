// What one program run starts afresh: its handle 1, its end, and what the machine saw of it.
#pragma once

#include "pcsim/memory.h"
#include "pcsim/pc.h"

#include <optional>
#include <string>
#include <vector>

namespace pcsim {

// Pc::Run replaces the whole record as a run begins; it stays readable until the next run.
struct RunRecord {
    RunRecord() = default;
    explicit RunRecord(const RunOptions& options)
        : stdoutRedirected(options.redirect || options.stdoutDeviceInfo.has_value()),
          stdoutDeviceInfo(options.stdoutDeviceInfo),
          writeError(options.writeError),
          diskSpace(options.diskSpace),
          rawTail(options.rawTail),
          stdinBytes(options.stdinBytes),
          stdinDeviceInfo(options.stdinDeviceInfo)
    {
    }

    // Handle 1: the console, or a captured file (redirected, or a device that is not the console).
    bool stdoutRedirected = false;
    std::optional<uint16_t> stdoutDeviceInfo;
    std::optional<uint8_t> writeError;
    std::optional<size_t> diskSpace;
    bool stdoutClosed = false;
    std::string captured;
    std::optional<std::vector<uint8_t>> rawTail;
    // Handle 0 when it is not the keyboard, and how much of it has been read.
    std::optional<std::string> stdinBytes;
    std::optional<uint16_t> stdinDeviceInfo;
    size_t stdinTaken = 0;

    // How the program ended.
    int exitCode = -1;
    bool stayedResident = false;
    int terminationType = -1;

    std::vector<Range> granted;    // blocks DOS or XMS handed to the running program
    std::vector<StrayWrite> strays;  // of the run, and of the handlers that ran after it
    std::vector<ForeignBlockCall> foreignCalls;
    bool chainError = false;       // 48h/49h/4Ah met a broken chain
    uint64_t dosCallCount = 0;
    std::vector<uint16_t> dosCallAx;

    // Reads of the keyboard in progress.
    int emptyPolls = 0;
    uint8_t dosPendingScan = 0;    // the scan code of an extended key, for the next DOS read
};

}  // namespace pcsim
