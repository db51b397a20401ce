// SPDX-License-Identifier: MIT
#include "programs/midi_learn.h"

MidiMessage decodeMidi(uint8_t status, uint8_t data1, uint8_t data2) noexcept {
    MidiMessage m;
    if ((status & 0xF0) == 0xB0) {
        // A data byte with its high bit set is no data byte: drop the message
        // rather than bind or drive with a negative number.
        if ((data1 & 0x80) || (data2 & 0x80) || data1 == 123 || data1 == 126) {
            return m;
        }
        m.kind = MidiMessage::kControlChange;
        m.controller = data1;
        m.value = data2;
        return m;
    }
    if ((status & 0xE0) == 0x80) {
        const int key = (data1 & 0x7F) - kFirstKeyNote;
        if (key < 0 || key >= kNumKeys) {
            return m;
        }
        m.kind = MidiMessage::kNote;
        m.key = key;
        m.on = (status & 0xF0) == 0x90 && (data2 & 0x7F) != 0;
    }
    return m;
}

MidiMessage decodeMidi(const char* bytes) noexcept {
    if (bytes == nullptr) {
        return MidiMessage{};
    }
    return decodeMidi(static_cast<uint8_t>(bytes[0]), static_cast<uint8_t>(bytes[1]),
                      static_cast<uint8_t>(bytes[2]));
}

KeyRole keyRole(int key) noexcept {
    switch (key) {
    case 0:
    case 2:
    case 4:
    case 5:
    case 7:
    case 9:
    case 11:
    case 12:
        return KeyRole::kLength;
    case kDottedKey:
        return KeyRole::kDotted;
    case kTripletKey:
        return KeyRole::kTriplet;
    default:
        return KeyRole::kNone;
    }
}

MidiLearn::ClickResult MidiLearn::handleSpecialClick(long tag) noexcept {
    ClickResult r;
    if (tag < 0 || tag >= ControllerMap::kNumIds) {
        return r;
    }
    const int id = static_cast<int>(tag);
    int armed = mArmedId.load();
    for (;;) {
        if (armed < 0) {
            if (mArmedId.compare_exchange_weak(armed, id)) {
                mLearnId.store(id);
                r.highlight = id;
                return r;
            }
        } else if (armed != id) {
            if (mArmedId.compare_exchange_weak(armed, id)) {
                mLearnId.store(id);
                r.unhighlight = armed;
                r.highlight = id;
                return r;
            }
        } else if (mArmedId.compare_exchange_weak(armed, -1)) {
            // The second click on the armed control cancels and unlearns it.
            if (mMap.unbind(id)) {
                r.unbound = id;
            }
            r.unhighlight = id;
            return r;
        }
        // A learn completed (or the state moved) meanwhile: decide again.
    }
}

MidiLearn::ControllerResult MidiLearn::controller(int controller, int value) noexcept {
    ControllerResult r;
    if (controller < 0 || controller > 127 || value < 0 || value > 127) {
        return r;
    }
    r.controller = controller;
    int armed = mArmedId.load();
    while (armed >= 0) {
        if (mLastCtrl.load() != controller) {
            // Binding needs two changes in a row from one controller.
            mLastCtrl.store(controller);
            r.kind = ControllerResult::kLearnProgressed;
            return r;
        }
        if (mArmedId.compare_exchange_weak(armed, -1)) {
            mMap.bind(armed, controller);
            mLastCtrl.store(-1);
            r.kind = ControllerResult::kBound;
            r.id = armed;
            return r;
        }
        // A click moved or ended learning meanwhile: armed holds the new state.
    }
    r.kind = ControllerResult::kDrive;
    r.value = static_cast<float>(value / 127.0);
    return r;
}
