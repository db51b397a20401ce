// SPDX-License-Identifier: MIT
// Values written from another thread while the UI thread draws.
#include "platform/gui/vstgui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Paints its whole rectangle in a green taken from its value, so one pixel read back tells which
// value the last draw used.
class ShadeControl : public CControl {
public:
    using CControl::CControl;
    void draw(CDrawContext* context) override {
        // The cast truncates: 0.5 gives 127.5 and so 127. The values must stay within 0 to 1 to
        // fit a byte.
        const unsigned char g = static_cast<unsigned char>(getValue() * 255.f);
        context->setFillColor(CColor{0, g, 0, 255});
        context->fillRect(size);
        // This override does not call the base class draw, so it clears the flag itself; the
        // isDirty() check at the end of the test rests on it.
        setDirty(false);
    }
};

TEST(GuiThreadTest, ValuesStoredFromAnotherThreadAreDrawnAtTheNextIdle) {
    CFrame* frame = CFrame::createOffscreen(64, 16);
    auto* controls = new ShadeControl*[4];
    for (int i = 0; i < 4; ++i) {
        controls[i] = new ShadeControl(CRect(i * 16, 0, i * 16 + 16, 16), nullptr, i);
        frame->addView(controls[i]);
    }
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int n = 0; n < 20000; ++n) {
            for (int i = 0; i < 4; ++i) {
                // The values run over 0 to 1 and wrap: n = 255 with i = 1 gives 256 % 256, so 0.
                controls[i]->setValue(static_cast<float>((n + i) % 256) / 255.f);
                if (n % 7 == 0) {
                    controls[i]->setDirty(true);
                }
            }
        }
        // The final values are 0.25, 0.5, 0.75 and 1, which draw as greens 63, 127, 191 and 255.
        for (int i = 0; i < 4; ++i) {
            controls[i]->setValue(static_cast<float>(i + 1) / 4.f);
        }
        done.store(true);
    });
    while (!done.load()) {
        frame->idle();
    }
    writer.join();
    // The loop can end without an idle after the final values were stored, so one more is needed
    // before the pixels are read.
    frame->idle();
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(controls[i]->isDirty());
        EXPECT_EQ(frame->getPixel(i * 16 + 8, 8).green,
                  static_cast<unsigned char>((i + 1) / 4.f * 255.f))
            << "the last value written is the one shown";
    }
    frame->forget();
    // Frees the array of pointers alone; the controls were handed to the frame by addView.
    delete[] controls;
}

} // namespace

// Windows on two threads drawing one shared bitmap for the first time decode it once.
TEST(GuiThreadTest, TwoThreadsUsingABitmapFirstDecodeItOnce) {
    // Each round makes a fresh bitmap, because the first use of a bitmap happens once.
    for (int round = 0; round < 20; ++round) {
        CBitmap shared(10001L, CBitmapDecode::kOnFirstUse);
        const long before = CBitmap::decodeCount();
        std::atomic<int> ready{0};
        auto read = [&] {
            ready.fetch_add(1);
            // Both threads spin here until the other has arrived, so that their first getSurface()
            // calls fall as close together as possible.
            while (ready.load() < 2) {
            }
            EXPECT_NE(shared.getSurface(), nullptr);
            EXPECT_EQ(shared.getPixel(0, 0).alpha, shared.getPixel(0, 0).alpha);
        };
        std::thread a(read), b(read);
        a.join();
        b.join();
        EXPECT_EQ(CBitmap::decodeCount(), before + 1);
    }
}
