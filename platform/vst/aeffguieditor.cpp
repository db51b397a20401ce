#include "platform/vst/aeffguieditor.h"

long AEffGUIEditor::knobMode = 0;

AEffGUIEditor::AEffGUIEditor(AudioEffect* fx) : AEffEditor(fx) {}

AEffGUIEditor::~AEffGUIEditor() {
    if (frame) {
        CFrame* f = frame;
        frame = nullptr;
        f->forget();
    }
}

bool AEffGUIEditor::getRect(ERect** r) {
    if (!r)
        return false;
    *r = &rect;
    return true;
}

void AEffGUIEditor::close() {
    if (frame) {
        CFrame* f = frame;
        frame = nullptr;
        f->forget();
    }
    AEffEditor::close();
}

void AEffGUIEditor::idle() {
    if (frame)
        frame->idle();
}

void AEffGUIEditor::setParameter(int32_t index, float value) {
    (void)index;
    (void)value;
}

void AEffGUIEditor::beginEdit(long index) {
    if (effect)
        effect->beginEdit(static_cast<int32_t>(index));
}

void AEffGUIEditor::endEdit(long index) {
    if (effect)
        effect->endEdit(static_cast<int32_t>(index));
}
