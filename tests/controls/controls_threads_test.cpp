// SPDX-License-Identifier: MIT
// Values stored into the controls from another thread while the UI thread drags and redraws.
#include "tests/controls/controls_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Runs two threads over one set of controls for 1.5 seconds: a writer stores values in a tight
// loop while the test thread sends mouse events and renders. The writer ends with fixed stores,
// and the join comes before the final render and the checks, so the expected values don't depend
// on how the threads interleaved.
TEST(ControlsThreads, ValuesFromAnotherThreadWhileTheUIThreadDraws) {
    RecordingListener listener;
    TestFrame frame(listener, 720, 320);
    auto* filter = new CHVFilterControl(CRect(605, 55, 705, 105), &listener, 11, 12,
                                        {112, 143, 195, 125}, kWhiteCColor);
    auto* pad = new CVMultiXYControl(CRect(15, 157, 115, 207), &listener, 17, 16, -1);
    auto* keyboard =
        new CHVKybdControl(CRect(60, 277, 211, 308), &listener, 44, 17, 48, 15, 11, 16);
    auto* numeric = new CHVNumerical(CRect(610, 177, 654, 208), &listener, 20, nullptr, 2, 0,
                                     nullptr, kLeftText, false);
    numeric->setMax(24);
    for (CView* v : {static_cast<CView*>(filter), static_cast<CView*>(pad),
                     static_cast<CView*>(keyboard), static_cast<CView*>(numeric)}) {
        frame->addView(v);
    }

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        int i = 0;
        while (!stop.load()) {
            const float v = static_cast<float>(i % 101) / 100.f;
            filter->setValue(11L, v);
            filter->setValue(12L, 1.f - v);
            pad->setValue(17, v);
            pad->setValue(16, 1.f - v);
            // Keys turn on one by one for 17 steps, then off for the next 17: i = 3 presses key 3,
            // i = 20 releases it.
            keyboard->setKeyState(static_cast<signed char>(i % 17), (i / 17) % 2 == 0);
            numeric->setValue(static_cast<float>(i % 25));
            ++i;
        }
        // These stores run after the loop has seen the flag, so no later sweep value can overwrite
        // them.
        filter->setValue(11L, 0.25f);
        pad->setValue(17, 0.75f);
        keyboard->allNotesOff();
        numeric->setValue(3.f);
    });

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    CCoord x = 0;
    while (std::chrono::steady_clock::now() < end) {
        frame->mouseDown(CPoint(650, 80), kLButton);
        frame->mouseMoved(CPoint(610 + x % 90, 60), kLButton);
        frame->mouseUp(CPoint(610 + x % 90, 60), 0);
        // x runs from 80 to 99 at black-key height, so the presses walk over keys 1 to 4.
        frame->mouseDown(CPoint(80 + x % 20, 290), kLButton);
        frame->mouseUp(CPoint(80 + x % 20, 290), 0);
        frame->renderOffscreen();
        ++x;
    }
    stop.store(true);
    audio.join();

    // With the writer joined, nothing can mark a control dirty after this render, which makes the
    // dirty checks below reliable.
    frame->renderOffscreen();
    EXPECT_FLOAT_EQ(filter->getValue(11L), 0.25f);
    EXPECT_FLOAT_EQ(pad->getValue(17), 0.75f);
    EXPECT_FLOAT_EQ(numeric->getValue(), 3.f);
    for (CView* v : {static_cast<CView*>(filter), static_cast<CView*>(pad),
                     static_cast<CView*>(keyboard), static_cast<CView*>(numeric)}) {
        EXPECT_FALSE(v->isDirty()) << "the last values were drawn";
    }
}

} // namespace
