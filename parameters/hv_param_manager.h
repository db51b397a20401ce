// SPDX-License-Identifier: MIT
// Generic registry of plug-in parameters. Every parameter has a VST value
// (0..1, what hosts automate and programs store), a natural value (its own
// units, what texts show) and a DSP value (derived on request).
//
// Threads: the set of ids is fixed after construction; values are single
// 32-bit floats stored and loaded whole (relaxed atomics), so the audio thread
// may read while the UI thread writes. Reads take no lock, allocate nothing
// and evaluate curves by table lookup.
#pragma once

#include "dsp/table.h"
#include "parameters/hv_param_types.h"
#include "parameters/hv_random.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

class hv_paramManager {
public:
    struct _pr {
        uint32_t id;
        float value; // VST value
    };
    using stateList = std::vector<_pr>;
    using stateListList = std::vector<stateList>;

    // All current values (entry 0) followed by copies of the saved states.
    class paramMemento {
    public:
        virtual ~paramMemento() = default;
        stateListList& getState() { return mStates; }
        const stateListList& getState() const { return mStates; }
        void setState(const stateListList& states) { mStates = states; }

    private:
        stateListList mStates;
    };

    static const float gBeatMults[16];
    static const int gNumberOfBeatMults; // 15 distinct note values
    static const char* const beatTimeStr[16];
    static const char* const metricalNames[15];
    static const char* const gNoteNames[12];

    static constexpr int kCurvePoints = 1024;
    static constexpr int kWorkBufferSize = 60;

    hv_paramManager();
    hv_paramManager(const hv_paramManager&) = delete;
    hv_paramManager& operator=(const hv_paramManager&) = delete;

    // A parameter set overrides the operations whose values or texts are its own; nothing
    // outside this build sees the table of virtual functions, so their order is free.
    virtual ~hv_paramManager();
    virtual void newParameter(long id, const char* name, const char* shortName, const char* units,
                              float min, float max, float def, hv_paramTypes type);
    virtual float getVSTvalue(long id);
    virtual void setVSTvalue(long id, float v);
    virtual float getNaturalValue(long id);
    // The registry's own natural value without a call, for what the audio thread reads in
    // every block (a subclass's getNaturalValue does not apply).
    float naturalValueOf(long id) const {
        if (id >= 0 && id < kDenseIds) {
            const Record* r =
                id < static_cast<long>(mDense.size()) ? mDense[static_cast<size_t>(id)] : nullptr;
            return r != nullptr ? r->natural.load(std::memory_order_relaxed) : 0.f;
        }
        return naturalOfSparse(id);
    }
    virtual void setNaturalValue(long id, float v);
    virtual void incrementNaturalValue(long id);
    virtual void decrementNaturalValue(long id);
    virtual void setAuxValue(long id, long aux);
    virtual void setHostSynced(long id, bool synced);
    virtual void setRandomizeable(long id, bool randomizable);
    virtual bool canRandomize(long id);
    virtual void randomize(long id);
    virtual float getDSPValue(long id);
    virtual float getModulatedDSPValue(long id, float offset);
    virtual float getDefaultValue(long id);
    virtual float getMinimumValue(long id);
    virtual float getMaximumValue(long id);
    virtual long getAuxValue(long id);
    virtual bool getHostSynced(long id);
    virtual hv_paramTypes getType(long id);
    // At most len characters, NUL at text[len] (len + 1 bytes).
    virtual void getName(long id, char* text, int len);
    virtual std::string getName(long id);
    // At most len characters, NUL at text[len] (len + 1 bytes).
    virtual void getUnitsName(long id, char* text, int len);
    virtual void getValueString(long id, char* text, int len);
    // At most len - 1 characters, NUL at text[len - 1] (len bytes).
    virtual void getValueStringFromNaturalValue(long id, char* text, float natural, int len);
    // Formats for a length of 8, or of len when the caller's buffer is smaller.
    virtual void getValueStringFromVSTvalue(long id, char* text, float vst, int len);
    // At most 8 characters, NUL at text[8] (9 bytes).
    virtual void getVSTvalueString(long id, char* text);
    // The display text without spaces; text holds len + 1 bytes.
    virtual void getTextEditString(long id, char* text, int len);
    virtual float VSTvalueFromNaturalValue(long id, float natural);
    virtual float naturalValueFromVSTvalue(long id, float vst);
    virtual float dspValueFromNaturalValue(long id, float natural);
    virtual bool naturalValueFromString(long id, const char* text, float& value);
    virtual int32_t getParameterCount();
    virtual float getControlValue(long id);
    virtual bool controlUsesNaturalValue(long id);
    virtual void getAllValueStrings(long id, std::list<std::string>& strings);
    virtual int createState(const std::set<uint32_t>& ids);
    virtual void saveState(int position);
    virtual void restoreState(int position);
    // At most len characters, NUL at text[len] (len + 1 bytes).
    virtual void floatToTimeStr(char* text, float ms, int len);
    virtual bool matchMetricalStr(const char* text, int& index);

    // The caller owns the result.
    paramMemento* createMemento();
    void setMemento(const paramMemento* memento);

    // The generator for draws made on the audio path (a subclass's random
    // spread). Its owner re-seeds it and relies on the order of draws, so
    // randomize() (UI thread) never touches it and uses the registry's own
    // generator instead. Null restores the registry's fallback generator.
    void setRandomGenerator(HvRandom* generator);
    HvRandom* getRandomGenerator() const { return mAudioRandom; }
    void seedRandomize(uint32_t seed) { mRandomizeRandom.seed(seed); }

protected:
    struct Record {
        std::string name;
        std::string shortName;
        std::string units;
        float min = 0.f;
        float max = 0.f;
        float def = 0.f;
        hv_paramTypes type = kParamTypeLinear;
        bool randomizable = true;
        _table_struct table{0, nullptr, 0.f, false};
        std::atomic<float> vst{0.f};
        std::atomic<float> natural{0.f};
        std::atomic<long> aux{0};
    };

    // Null for an unregistered id; never creates an entry.
    Record* find(long id) const;
    float naturalOfSparse(long id) const;
    // Curve read at p (clamped to 0..1, NaN as 0) without touching shared state.
    static float readCurve(const Record& r, float p);
    // Draw for the audio path.
    int32_t audioRandom() { return mAudioRandom->next(); }

private:
    static constexpr long kDenseIds = 256;

    std::map<long, Record> mRecords;
    std::vector<Record*> mDense; // mRecords by id for 0 .. kDenseIds - 1
    stateListList mStates;
    HvRandom mRandomizeRandom;
    HvRandom mFallbackRandom;
    HvRandom* mAudioRandom;
};
