// SPDX-License-Identifier: MIT
// What the fixture plug-in declares and the vendor-specific indexes through
// which the tests look inside it.
#pragma once

#include <cstdint>

#include "platform/vst/aeffect.h"

namespace fixture {

constexpr int32_t kNumPrograms = 3;
constexpr int32_t kNumParams = 2;
constexpr int32_t kProgramChunkSize = 24 + 4 * kNumParams;
constexpr int32_t kBankChunkSize = kNumPrograms * kProgramChunkSize;
constexpr int32_t kUniqueId = vstFourCC('H', 'V', 'f', 'x');
constexpr int32_t kVendorVersion = 1234;
constexpr int16_t kEditorWidth = 200;
constexpr int16_t kEditorHeight = 100;
// Answers to audioMasterCurrentId during creation that make it fail.
constexpr intptr_t kCreateThrows = 1;
constexpr intptr_t kCreateFails = 2;
// The destructor sends audioMasterIdle with this index.
constexpr int32_t kDestroyedMark = 999;

constexpr const char* kLongEffectName = "An effect name that is far longer than 32 bytes";
constexpr const char* kLongVendor =
    "A vendor whose name runs on well past the sixty-four bytes a host reserves for it";

enum Query : int32_t {
    kQueryMidiEvents = 1,
    kQueryLastNote,
    kQueryTempo, // value = mask; tempo × 1000, or −1 without time info
    kDoAutomate, // value = index, opt = value
    kDoBeginEdit,
    kDoEndEdit,
    kQueryInputConnected, // value = pin
    kQueryOutputConnected,
    kQuerySampleRate,
    kQuerySampleRateCalls,
    kQueryBlockSize,
    kQueryOpens,
    kQueryResumes,
    kQuerySuspends,
    kQueryEditorOpens,
    kQueryEditorIdles,
    kQueryEditorWindow,
    kDoRemoveEditor,
};

} // namespace fixture
