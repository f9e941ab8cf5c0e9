// SPDX-License-Identifier: MIT
// Every driver call of opening, closing and one exchange of each command fails
// in turn, one at a time: the result must be one the function may give (the
// exact one where the failure decides it), the table and the open driver
// handles must stay right, and the next call must work again.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "board/board_model.h"
#include "sim_fixture.h"

namespace zolt::testing {
namespace {

// The k-th call of a name in a run, as the sim's skip count reaches it.
struct CallSite {
    std::string name;
    int occurrence;
};

std::vector<CallSite> CallSites(const std::vector<sim::Call>& log) {
    std::vector<CallSite> sites;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const auto same = std::count_if(log.begin(), log.begin() + static_cast<long>(i),
                                        [&](const sim::Call& c) { return c.name == log[i].name; });
        sites.push_back({log[i].name, static_cast<int>(same)});
    }
    return sites;
}

int CallsNamed(const std::string& name) {
    return static_cast<int>(std::count_if(sim::Log().begin(), sim::Log().end(),
                                          [&](const sim::Call& c) { return c.name == name; }));
}

bool TableIsEmpty() {
    return std::all_of(std::begin(InterfaceTable), std::end(InterfaceTable),
                       [](InterfaceHandle slot) { return slot == nullptr; });
}

class FaultSweep : public SimTest {
  protected:
    // Statuses the board gives, one per command, so that a result shows which
    // reply it came from.
    static board::Config BoardScript() {
        board::Config config = board::DefaultConfig();
        board::UnitScript& unit = config.units[0];
        unit.status[static_cast<int>(board::Request::Standby)] = 0x22;
        unit.status[static_cast<int>(board::Request::GetAllData)] = 0x33;
        unit.status[static_cast<int>(board::Request::GetData)] = 0x44;
        unit.status[static_cast<int>(board::Request::PutData)] = 0xEE;
        const std::uint8_t all[] = {4, 5, 6, 7};
        const std::uint8_t now[] = {1, 2, 3};
        board::SetData(unit, board::Request::GetAllData, all, sizeof all);
        board::SetData(unit, board::Request::GetData, now, sizeof now);
        return config;
    }

    static void FreshBoard() {
        sim::Reset();
        ClearRegistry();
        AddDevices({true});
        sim::AttachBoard(0, BoardScript());
    }
};

// Scan and open, with each of their calls failing in turn.
TEST_F(FaultSweep, OpeningABoard) {
    FreshBoard();
    sim::ClearLog();
    uint32_t count = 0;
    ASSERT_EQ(ZOLT_ScanInterface(&count), ZOLT_OK);
    const std::size_t scan_calls = sim::Log().size();
    Open(0);
    const std::vector<CallSite> sites = CallSites(sim::Log());
    ASSERT_EQ(sites.size(), scan_calls + 10);  // listing, open, eight settings

    for (const FT_STATUS status : {FT_IO_ERROR, FT_INVALID_HANDLE}) {
        for (std::size_t i = 0; i < sites.size(); ++i) {
            const CallSite& site = sites[i];
            SCOPED_TRACE(site.name + " #" + std::to_string(site.occurrence) + " status " +
                         std::to_string(status));
            FreshBoard();
            sim::FailCall(site.name, sim::kAnyDevice, status, 1, site.occurrence);
            count = 77;
            const ResultCode scan = ZOLT_ScanInterface(&count);
            if (i < scan_calls) {
                EXPECT_EQ(scan, ZOLT_DEVICE_ERROR);
                EXPECT_EQ(count, 77u);
            } else {
                EXPECT_EQ(scan, ZOLT_OK);
                InterfaceHandle handle = reinterpret_cast<InterfaceHandle>(0x1234);
                const ResultCode open = ZOLT_OpenInterface(0, &handle);
                // A board whose listing reports an invalid handle is skipped.
                const bool skipped = site.name == "FT_ListDevices" && status == FT_INVALID_HANDLE;
                EXPECT_EQ(open, skipped ? ZOLT_INVALID_PARAMETER : ZOLT_DEVICE_ERROR);
                EXPECT_EQ(handle, nullptr);
            }
            EXPECT_TRUE(TableIsEmpty());
            EXPECT_EQ(sim::OpenHandleCount(), 0);

            // Nothing is left behind that stops the board from opening.
            EXPECT_EQ(Scan(), 1u);
            const InterfaceHandle again = Open(0);
            EXPECT_EQ(InterfaceTable[0], again);
            EXPECT_EQ(sim::OpenHandleCount(), 1);
        }
    }
}

// Close: dropping DTR and RTS may fail unnoticed; a failed close keeps the
// board open and in the table.
TEST_F(FaultSweep, ClosingABoard) {
    const struct {
        const char* name;
        FT_STATUS status;
        ResultCode result;
    } cases[] = {
        {"FT_ClrDtr", FT_IO_ERROR, ZOLT_OK},
        {"FT_ClrDtr", FT_INVALID_HANDLE, ZOLT_OK},
        {"FT_ClrRts", FT_IO_ERROR, ZOLT_OK},
        {"FT_Close", FT_IO_ERROR, ZOLT_DEVICE_ERROR},
        {"FT_Close", FT_INVALID_HANDLE, ZOLT_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshBoard();
        Scan();
        const InterfaceHandle handle = Open(0);
        sim::FailCall(c.name, 0, c.status);
        EXPECT_EQ(ZOLT_CloseInterface(handle), c.result);
        const bool closed = c.result == ZOLT_OK;
        EXPECT_EQ(InterfaceTable[0], closed ? nullptr : handle);
        EXPECT_EQ(IsRegisteredHandle(handle), !closed);
        EXPECT_EQ(sim::OpenHandleCount(), closed ? 0 : 1);
        if (!closed) {
            EXPECT_EQ(ZOLT_CloseInterface(handle), ZOLT_OK);
        }
        EXPECT_EQ(sim::OpenHandleCount(), 0);
    }
}

// One exchange of every command, with each FT_Write, FT_Read and FT_GetStatus
// call failing in turn.
TEST_F(FaultSweep, OneExchangeOfEveryCommand) {
    struct Command {
        const char* name;
        ResultCode success;
        ResultCode (*run)(InterfaceHandle, uint8_t*);
        std::vector<uint8_t> reply;  // what a good exchange leaves in the buffer
    };
    static const uint8_t kRecord[] = {2, 0x10, 0x20, 0x32};
    const Command commands[] = {
        {"LineReset", ZOLT_OK, [](InterfaceHandle h, uint8_t*) { return ZOLT_LineReset(h); }, {}},
        {"Standby",
         ZOLT_STATUS_22,
         [](InterfaceHandle h, uint8_t*) { return ZOLT_Standby(h, ZOLT_UNIT_0); },
         {}},
        {"GetAllData",
         ZOLT_STATUS_33,
         [](InterfaceHandle h, uint8_t* b) { return ZOLT_GetAllData(h, ZOLT_UNIT_0, b, 16); },
         {0x33, 4, 5, 6, 7}},
        {"GetData",
         ZOLT_STATUS_44,
         [](InterfaceHandle h, uint8_t* b) { return ZOLT_GetData(h, ZOLT_UNIT_0, b, 16); },
         {0x44, 1, 2, 3}},
        {"PutData",
         ZOLT_STATUS_EE,
         [](InterfaceHandle h, uint8_t*) { return ZOLT_PutData(h, ZOLT_UNIT_0, kRecord); },
         {}},
    };
    const char* const calls[] = {"FT_Write", "FT_Read", "FT_GetStatus"};
    int failures_hit = 0;

    for (const Command& command : commands) {
        // A clean exchange first: its last write is the acceptance of the reply.
        FreshBoard();
        Scan();
        uint8_t clean[16] = {};
        ASSERT_EQ(command.run(Open(0), clean), command.success) << command.name;
        const int writes = CallsNamed("FT_Write");
        const bool has_reply = command.success != ZOLT_OK;

        for (const char* call : calls) {
            for (int k = 0;; ++k) {
                SCOPED_TRACE(std::string(command.name) + ": " + call + " #" + std::to_string(k));
                ASSERT_LT(k, 1000) << "the exchange never ends";
                FreshBoard();
                Scan();
                const InterfaceHandle handle = Open(0);
                // Stale bytes, so that the purge reads as well as polls.
                sim::Deliver(0, {0x01, 0x02});
                sim::AdvanceUs(10000);
                sim::ClearLog();
                sim::FailCall(call, 0, FT_IO_ERROR, 1, k);
                uint8_t buffer[16] = {};
                const ResultCode result = command.run(handle, buffer);
                const bool hit = CallsNamed(call) > k;

                EXPECT_EQ(InterfaceTable[0], handle);
                EXPECT_TRUE(IsRegisteredHandle(handle));
                EXPECT_EQ(sim::OpenHandleCount(), 1);
                if (!hit) {
                    // The exchange ended before the k-th call: the sweep is done.
                    EXPECT_EQ(result, command.success);
                    break;
                }
                ++failures_hit;
                // The purge's status poll and read come first; their failure
                // goes unnoticed. A frame whose first write fails goes out
                // whole at the next attempt. A reply whose acceptance cannot be
                // written is not taken, and the board does not send it again.
                // Any other failure costs an attempt, and the exchange may
                // still succeed with the next one.
                const std::string name = call;
                if (k == 0) {
                    EXPECT_EQ(result, command.success);
                } else if (has_reply && name == "FT_Write" && k == writes - 1) {
                    EXPECT_EQ(result, ZOLT_COMM_ERROR);
                } else {
                    EXPECT_TRUE(result == command.success || result == ZOLT_COMM_ERROR)
                        << "result " << result;
                }
                if (result == command.success && !command.reply.empty()) {
                    EXPECT_TRUE(std::equal(command.reply.begin(), command.reply.end(), buffer));
                }

                // The next command, with the driver well again, works.
                sim::ClearFailures();
                uint8_t again[16] = {};
                EXPECT_EQ(command.run(handle, again), command.success);
                if (!command.reply.empty()) {
                    EXPECT_TRUE(std::equal(command.reply.begin(), command.reply.end(), again));
                }
            }
        }
    }
    EXPECT_GT(failures_hit, 0);
}

}  // namespace
}  // namespace zolt::testing
