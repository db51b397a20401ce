// SPDX-License-Identifier: MIT
// The auto-pan pad: one handle sets "Pan Position" (horizontal) and "Pan Width" (vertical);
// behind it the path the panning will follow, shaped by "Pan Direction/Speed" and "Pan Style".
#pragma once

#include "controls/cmultixycontrol.h"
#include "parameters/vorlex_params.h"

#include <atomic>

class CVorlexPanner : public CVMultiXYControl {
public:
    CVorlexPanner(const CRect& size, CHVControlListener* listener, int horizontalTag,
                  int verticalTag);
    CVorlexPanner(const CVorlexPanner& other);
    ~CVorlexPanner() override;

    void draw(CDrawContext* context) override;
    // Any thread. 19 sets the path style (Wrap only at exactly 1), 18 the path speed; other
    // tags move the handle.
    using CVMultiXYControl::setValue;
    void setValue(int tag, float value) override;
    bool isTypeOf(const char* className) const override;
    CView* newCopy() const override { return new CVorlexPanner(*this); }

    float getPathSpeed() const { return pathSpeed.load(std::memory_order_relaxed); }
    bool getPanWrap() const { return panWrap.load(std::memory_order_relaxed); }

    static constexpr int kPanDirSpeedTag = kParamPanDirSpeed;
    static constexpr int kPanStyleTag = kParamPanStyle;
    static constexpr CColor kPathColor = {112, 143, 195, 125};

    // One stroke of the drawn path, in window pixels; exposed for tests.
    struct Stroke {
        CPoint from, to;
    };
    // The path for the present values; at most maxStrokes strokes are written to out.
    int computePath(Stroke* out, int maxStrokes);

private:
    std::atomic<float> pathSpeed{0.05f};
    std::atomic<bool> panWrap{false};
    // Counts every stored value, so that a value arriving while the pad draws is not lost.
    std::atomic<unsigned> changes{0};
};
