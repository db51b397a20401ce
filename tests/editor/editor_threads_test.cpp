// SPDX-License-Identifier: MIT
// The audio thread plays notes and learned controllers into the effect while the UI thread
// idles, redraws, drags a slider, starts and cancels learns, and closes and reopens the window.
#include "editor_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(EditorThreads, AudioThreadTrafficWhileTheWindowIdlesRedrawsAndReopens) {
    TestHost& host = TestHost::get();
    host.recording = false;
    host.play(0.0);
    auto fx = makeVorlex();
    VorlexEditor* editor = editorOf(*fx);
    ASSERT_TRUE(editor->open(nullptr));

    // Controllers bound before the threads start: a slider, a trigger, the panner, the loop
    // length (a numeric read-out whose text the UI thread builds).
    const int bindings[][2] = {{2, 7}, {30, 8}, {17, 9}, {0, 10}};
    for (const auto& b : bindings) {
        fx->handleSpecialClick(b[0]);
        sendControlChange(*fx, b[1], 0);
        sendControlChange(*fx, b[1], 0);
    }

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        int i = 0;
        while (!stop.load()) {
            sendNote(*fx, 48 + i % 17, (i / 17) % 2 == 0);
            for (const auto& b : bindings) {
                sendControlChange(*fx, b[1], (i * 13 + b[1]) % 128);
            }
            // Controller 11 ends whatever learn the UI thread has started.
            sendControlChange(*fx, 11, i % 128);
            processFrames(*fx, 256);
            ++i;
            blocks.fetch_add(1);
        }
    });

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    long rounds = 0;
    while (std::chrono::steady_clock::now() < end) {
        editor->idle();
        CVorlexHighlightFrame* frame = editor->getHighlightFrame();
        if (rounds % 7 == 0) {
            frame->mouseDown(CPoint(150, 121), kLButton); // "Repeats Randomize"
            frame->mouseMoved(CPoint(150 + rounds % 40, 121), kLButton);
            frame->mouseUp(CPoint(150 + rounds % 40, 121), kLButton);
        }
        if (rounds % 11 == 0) {
            fx->handleSpecialClick(rounds % 2 ? 22 : 36);
        }
        if (rounds % 97 == 96) {
            editor->close();
            ASSERT_TRUE(editor->open(nullptr));
        }
        ++rounds;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(blocks.load(), 100);
    EXPECT_GT(rounds, 100);

    // Once the audio thread is quiet, the window shows the effect's state.
    editor->idle();
    CVorlexHighlightFrame* frame = editor->getHighlightFrame();
    EXPECT_FLOAT_EQ(frame->getControlFromID(2)->getValue(), fx->getParameter(2));
    EXPECT_EQ(editor->getWheel()->getTriggerSwitch(6), fx->getParameter(30) > 0.5f);
    EXPECT_NEAR(editor->getPanner()->getValue(17), fx->getParameter(17), 1e-6);
    char text[64] = {0};
    fx->getParameterDisplay(0, text);
    EXPECT_STREQ(dynamic_cast<CHVNumerical*>(frame->getControlFromID(0))->getValueString(), text);
    editor->close();
    host.timeAvailable = false;
}
