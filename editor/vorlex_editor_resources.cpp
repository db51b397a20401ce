// SPDX-License-Identifier: MIT
#include "editor/vorlex_editor_resources.h"

#include <mutex>

namespace {

std::mutex gResourcesMutex;
VorlexEditorResources* gResources = nullptr;

} // namespace

VorlexEditorResources::VorlexEditorResources() {
    for (int i = 0; i < kNumImages; ++i) {
        images[i] = new CBitmap(static_cast<long>(kFirstImage + i), CBitmapDecode::kOnFirstUse);
    }
    // 20001 is built with the read-outs' source offset; 20002 is a font object of its own, as
    // the read-outs dim theirs.
    fonts[0] = new CTypeplateResource(20000, 0);
    fonts[1] = new CTypeplateResource(20001, 4);
    fonts[2] = new CTypeplateResource(20002, 0);
    art = new CVorlexWheelArt();
}

VorlexEditorResources::~VorlexEditorResources() {
    for (CBitmap* b : images) {
        b->forget();
    }
    for (CTypeplateResource* f : fonts) {
        f->forget();
    }
    art->forget();
}

VorlexEditorResources* VorlexEditorResources::acquire() {
    std::lock_guard<std::mutex> lock(gResourcesMutex);
    if (!gResources) {
        gResources = new VorlexEditorResources();
    }
    ++gResources->count;
    return gResources;
}

void VorlexEditorResources::release() {
    VorlexEditorResources* last = nullptr;
    {
        std::lock_guard<std::mutex> lock(gResourcesMutex);
        if (--count == 0) {
            last = this;
            gResources = nullptr;
        }
    }
    // Views and frames that drew from the set are gone with their editors; whatever still
    // remembers a bitmap keeps that bitmap alive by its own count.
    delete last;
}

CBitmap* VorlexEditorResources::image(long id) const {
    if (id < kFirstImage || id > kLastImage) {
        return nullptr;
    }
    return images[id - kFirstImage];
}

int VorlexEditorResources::holders() {
    std::lock_guard<std::mutex> lock(gResourcesMutex);
    return gResources ? gResources->count : 0;
}
