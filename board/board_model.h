// SPDX-License-Identifier: MIT
// The board's side of the link, as a plain state machine.
//
// The model takes the bytes the host writes, each with the time it reached the
// board, and answers through a sink with timed runs of bytes: acknowledgement
// blocks, reply frames, noise. It keeps no clock of its own: every answer is
// timed from the input that caused it, so one model serves the simulated bridge
// on its virtual clock and the emulator on a real line. Pacing the bytes at the
// line's speed is the transport's job.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/frame_parser.h"

namespace zolt::board {

inline constexpr std::size_t kMaxData = 512;   // reply data per unit and request
inline constexpr std::size_t kMaxScript = 16;  // scripted answers to the first frames
inline constexpr std::size_t kMaxBlock = 16;   // a scripted block or noise run
inline constexpr std::size_t kMaxHostPayload = kMaxParsedPayload;  // longer ones are cut
inline constexpr int kMaxReplySends = 3;  // reply frames sent for one command

// One microsecond of line time at 4800 baud, 8E1: 11 bits a byte.
inline constexpr std::uint32_t kByteTimeUs = 11u * 1000000u / 4800u;

// In the order of their command codes, from the unit's standby code up.
enum class Request : std::uint8_t { Standby, GetAllData, GetData, PutData };
inline constexpr int kRequestCount = 4;

enum class ReplyFault : std::uint8_t {
    None,
    BadChecksum,  // checksum off by one; the board repeats the frame when rejected
    BadEnd,       // end byte not ETB; the board repeats the frame after resend_gap_us
    Missing,      // no reply at all to this command
};

struct Block {
    std::uint16_t length;
    std::uint8_t bytes[kMaxBlock];
};

struct UnitScript {
    std::uint8_t status[kRequestCount];  // status byte per request
    std::uint8_t all_data[kMaxData];     // data after the status byte, GetAllData
    std::uint16_t all_data_length;
    std::uint8_t data[kMaxData];  // data after the status byte, GetData
    std::uint16_t data_length;
};

struct Config {
    UnitScript units[2];
    // A PutData record with a good check byte becomes the unit's GetData data.
    bool store_put_data;
    // The first command frames are answered with these blocks instead of five ACK;
    // an empty block is silence. A frame not accepted this way is expected again.
    Block ack_script[kMaxScript];
    std::uint8_t ack_script_length;
    // Faults of the first reply frames, counted over the board's life.
    ReplyFault reply_faults[kMaxScript];
    std::uint8_t reply_faults_length;
    Block noise;                   // sent before every reply frame
    std::uint32_t reply_delay_us;  // from the end of the command frame to the reply
    std::uint32_t resend_gap_us;   // after an unanswerable reply, until it is repeated
    // The board is unplugged as this many frames from the host (good or not)
    // have arrived: the last of them goes unanswered, and the board takes
    // nothing more. 0: never.
    std::uint32_t unplug_after_frames;
    // Faults drawn at random from the seed (board/random_faults.h) instead of
    // the scripted ones: the answer to every frame, unplug included, and the
    // fault and noise of every reply frame.
    bool random_faults;
    std::uint64_t fault_seed;
};

// Statuses 0x11, no data, no faults, no delay, repeat after 100 ms.
Config DefaultConfig();

// What the board saw and did, for traces.
enum class EventKind : std::uint8_t {
    CommandFrame,      // a good frame from the host (bytes: payload)
    BadChecksumFrame,  // a frame from the host with a wrong checksum (answered NAK)
    BadEndFrame,       // a frame from the host with a wrong end byte (ignored)
    HostBlock,         // the host's answer to a reply frame (bytes: the block)
    SentBlock,         // an acknowledgement block to the host
    SentNoise,
    SentReply,      // a reply frame (fault says how it was spoiled)
    ReplyWithheld,  // a reply that was not sent (Missing)
    Unplugged,      // the board left the bus (bytes: none)
};

struct Event {
    EventKind kind;
    std::uint64_t at_us;
    const std::uint8_t* bytes;
    std::size_t length;
    ReplyFault fault;
};

// Receives each run of bytes the board sends, to go on the line from at_us on.
using Sink = void (*)(void* context, std::uint64_t at_us, const std::uint8_t* bytes,
                      std::size_t length);
using Observer = void (*)(void* context, const Event& event);

struct Model {
    Config config;
    Sink sink;
    void* sink_context;
    Observer observer;  // may be null
    void* observer_context;

    // The host's frames and blocks; a block is expected while the board
    // waits for the host's answer to its last reply.
    FrameParser parser;

    std::uint32_t frames_answered;  // command frames, for the ack script
    std::uint32_t host_frames;      // every frame from the host, for the unplug
    // How many times the board has come back; its player sets it after Init.
    // Random faults are drawn anew in every life.
    std::uint32_t life;
    bool unplugged;                 // takes and sends nothing any more
    std::uint32_t replies_started;  // reply frames, for the fault script

    // The last reply, and how many more times it may be sent.
    int sends_left;
    std::uint8_t reply[1 + kMaxData];
    std::uint16_t reply_length;
};

void Init(Model& model, const Config& config, Sink sink, void* sink_context);

// One byte from the host, arrived at at_us.
void Feed(Model& model, std::uint8_t byte, std::uint64_t at_us);

// The request and unit of a command code, false for codes the board does not know.
bool DecodeCommand(std::uint8_t code, Request* request, int* unit);

// Whether a PutData payload (code, count, data, check byte) holds exactly one
// record whose check byte is the count and data XORed together.
bool IsGoodRecord(const std::uint8_t* payload, std::size_t length);

// Sets a unit's reply data for GetData or GetAllData.
void SetData(UnitScript& unit, Request request, const std::uint8_t* data, std::size_t length);

}  // namespace zolt::board
