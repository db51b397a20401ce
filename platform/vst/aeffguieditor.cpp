// SPDX-License-Identifier: MIT
#include "platform/vst/aeffguieditor.h"

#include "platform/gui/x11window.h"

#include <cmath>
#include <limits>

AEffGUIEditor::AEffGUIEditor(AudioEffect* fx) : AEffEditor(fx) {}

AEffGUIEditor::~AEffGUIEditor() {
    if (frame) {
        CFrame* f = frame;
        frame = nullptr;
        f->forget();
    }
}

bool AEffGUIEditor::getRect(ERect** r) {
    if (!r) {
        return false;
    }
    // A host asks for the size before it opens the window, so the desktop's scale is read here
    // already.
    if (!hostScaleGiven && !desktopScaleRead && !frame) {
        scale = CFrame::clampScale(desktopScaleFactor());
        desktopScaleRead = true;
        updateRect();
    }
    *r = &rect;
    return true;
}

void AEffGUIEditor::setDesignSize(int width, int height) {
    designWidth = width > 0 ? width : 0;
    designHeight = height > 0 ? height : 0;
    updateRect();
}

void AEffGUIEditor::updateRect() {
    auto side = [this](int design) {
        const double s = std::round(static_cast<double>(design) * scale);
        return static_cast<int16_t>(std::min<double>(s, std::numeric_limits<int16_t>::max()));
    };
    rect.top = 0;
    rect.left = 0;
    rect.right = side(designWidth);
    rect.bottom = side(designHeight);
}

void AEffGUIEditor::setContentScale(double s) {
    hostScaleGiven = true;
    scale = CFrame::clampScale(s);
    updateRect();
}

double AEffGUIEditor::scaleForOpen(bool hasParentWindow) {
    // Offscreen there is no desktop to ask; in a window the frame asks on its own connection.
    if (!hostScaleGiven && hasParentWindow) {
        return CFrame::kDesktopScale;
    }
    return scale;
}

void AEffGUIEditor::desktopScaleTaken(double frameScale) {
    scale = CFrame::clampScale(frameScale);
    desktopScaleRead = true;
    updateRect();
}

void AEffGUIEditor::applyPendingScale() {
    if (!frame || frame->getScale() == scale) {
        return;
    }
    if (!frame->setScale(scale)) {
        // No memory for the new back buffer: the window stays as it is, and so does the size
        // reported, rather than asking again at every idle.
        scale = frame->getScale();
        updateRect();
        return;
    }
    // A host that does not answer keeps its window: the frame draws and maps the mouse at the
    // new scale inside the part that shows.
    if (auto* fx = dynamic_cast<AudioEffectX*>(effect)) {
        fx->sizeWindow(rect.right, rect.bottom);
    }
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
    if (frame) {
        applyPendingScale();
        frame->idle();
    }
}

void AEffGUIEditor::setParameter(int32_t index, float value) {
    (void)index;
    (void)value;
}

void AEffGUIEditor::beginEdit(long index) {
    if (effect) {
        effect->beginEdit(static_cast<int32_t>(index));
    }
}

void AEffGUIEditor::endEdit(long index) {
    if (effect) {
        effect->endEdit(static_cast<int32_t>(index));
    }
}
