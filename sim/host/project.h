// The simulated host's project: a node of the object tree that answers
// IHostProject, with its tempo, time format and arrangement view (whose
// visible range is the time parameters "leftTime" and "rightTime"), and the
// song position service.
#pragma once

#include "objecttree.h"

#include <hostsdk/ihostservices.h>
#include <hostsdk/iproject.h>

#include <string>
#include <vector>

namespace sim::host {

// A host parameter that holds a time in seconds. The normalized value is
// the time over kRange.
class TimeParameter final : public HostObject<IHostParameter, ITimeParameter, IParameterInfo> {
public:
    static constexpr double kRange = 3600.0;
    TimeParameter(SimHost& host, std::string name, int32 ownerId)
        : m_host(host), m_name(std::move(name)), m_ownerId(ownerId)
    {
    }
    double getNormalized() override { return m_seconds / kRange; }
    tresult setNormalized(double value, int32 flags) override { return setTime(value * kRange, flags); }
    int32 getValue() override { return int32(m_seconds * 1000.0); }
    tresult setValue(int32 value, int32 flags) override { return setTime(value / 1000.0, flags); }
    tresult toString(char16* buffer, int32 bufferBytes) override;
    TBool isContinuous() override { return 1; }
    TBool isTouched() override { return 0; }
    tresult touch() override { return kResultOk; }
    tresult releaseTouch() override { return kResultOk; }
    double getTime() override { return m_seconds; }
    tresult setTime(double seconds, int32 flags) override;
    int32 getTag() override { return 0; }
    int32 getOwnerId() override { return m_ownerId; }

    const std::string& name() const { return m_name; }
    // As the host's own user interface sets it (dependents hear of it).
    void set(double seconds);
    IHostParameter* asParameter() { return this; }
    // Every time passed to setTime, with its flag.
    std::vector<std::pair<double, int32>> writes;

private:
    SimHost& m_host;
    std::string m_name;
    int32 m_ownerId;
    double m_seconds = 0.0;
};

class ProjectTempo final : public HostObject<IProjectTempo> {
public:
    int32 countTempoEvents() override { return 1; }
    int32 getTempoMode() override { return mode; }
    double secondsToQuarters(double seconds) override { return bpm > 0 ? seconds * bpm / 60.0 : 0.0; }
    double quartersToSeconds(double quarters) override { return bpm > 0 ? quarters * 60.0 / bpm : 0.0; }
    tresult setTempo(float value) override
    {
        tempoWrites.push_back(value);
        bpm = value;
        return kResultOk;
    }
    double getTempo() override { return bpm; }
    tresult setTempoMode(int32 value) override
    {
        modeWrites.push_back(value);
        mode = value;
        return kResultOk;
    }
    double bpm = 120.0;
    int32 mode = kTempoTrack;
    std::vector<float> tempoWrites;
    std::vector<int32> modeWrites;
};

class ProjectTimeFormat final : public HostObject<IProjectTimeFormat> {
public:
    int32 getFormat() override { return 0; }
    tresult setFormat(int32) override { return kResultOk; }
    int32 getNumerator() override { return 4; }
    int32 getDenominator() override { return 4; }
    double getBarOffset() override { return 0.0; }
    tresult toMusicalTime(double quarters, MusicalTime* record) override;
    // Each position asked for, and whether its record came cleared.
    std::vector<std::pair<double, bool>> requests;
};

class ProjectView final : public HostObject<IProjectView> {
public:
    ProjectView(SimHost& host, int32 ownerId);
    const char16* getTitle() override { return u"Project"; }
    TBool isVisible() override { return 1; }
    FUnknown* getProject() override { return nullptr; }
    int32 getSelectedTrack() override { return -1; }
    tresult activate() override
    {
        ++activations;
        return kResultOk;
    }
    tresult scrollTo(double) override { return kResultOk; }
    double getPixelsPerSecond() override { return 100.0; }
    tresult setPixelsPerSecond(double) override { return kResultOk; }
    int32 countVisibleTracks() override { return 0; }
    int32 getFirstVisibleTrack() override { return 0; }
    tresult setFirstVisibleTrack(int32) override { return kResultOk; }
    IHostParameter* findParameter(const char8* name) override;

    TimeParameter* left() const { return m_left.get(); }
    TimeParameter* right() const { return m_right.get(); }
    // The visible range, set as the user scrolls (dependents hear of it).
    void setRange(double leftSeconds, double rightSeconds);
    int32 activations = 0;
    int32 parameterLookups = 0;

private:
    Ref<TimeParameter> m_left;
    Ref<TimeParameter> m_right;
};

// The project: its node in the object tree also answers IHostProject.
class ProjectNode final : public Node, public IHostProject {
public:
    ProjectNode(SimHost& host, int32 id);
    ~ProjectNode() override;
    tresult queryInterface(const TUID iid, void** obj) override { return Node::queryInterface(iid, obj); }
    uint32 addRef() override { return Node::addRef(); }
    uint32 release() override { return Node::release(); }
    double getLength() override { return counted(length); }
    const char16* getTitle() override { return counted(u"Project"); }
    const char16* getPath() override { return counted(u""); }
    TBool isModified() override { return counted(0); }
    double getSampleRate() override { return counted(44100.0); }
    double getFrameRate() override { return counted(30.0); }
    int32 countTracks() override { return counted(0); }
    FUnknown* getTrack(int32) override { return counted(nullptr); }
    FUnknown* getSelection() override { return counted(nullptr); }
    FUnknown* getMarkers() override { return counted(nullptr); }
    IProjectTempo* getTempo() override { return counted(withTempo ? m_tempo.get() : nullptr); }
    IProjectTimeFormat* getTimeFormat() override { return counted(m_format.get()); }
    IProjectView* getView() override { return counted(withView ? m_view.get() : nullptr); }

    ProjectTempo& tempo() { return *m_tempo.get(); }
    ProjectTimeFormat& timeFormat() { return *m_format.get(); }
    ProjectView& view() { return *m_view.get(); }
    double length = 240.0; // seconds
    bool withTempo = true;
    bool withView = true;
    // Every call made on the project (IHostProject), e.g. after it closed.
    int32 calls = 0;

protected:
    void* queryExtra(const TUID iid) override
    {
        return iidEqual(iid, IHostProject::iid) ? static_cast<IHostProject*>(this) : nullptr;
    }

private:
    template <class T>
    T counted(T result)
    {
        ++calls;
        return result;
    }

    Ref<ProjectTempo> m_tempo;
    Ref<ProjectTimeFormat> m_format;
    Ref<ProjectView> m_view;
};

// The current project's song position, in seconds.
class ProjectPosition final : public HostObject<IProjectPosition> {
public:
    double position() override { return seconds; }
    tresult setPosition(double value) override
    {
        writes.push_back(value);
        seconds = value;
        return kResultOk;
    }
    double seconds = 0.0;
    std::vector<double> writes;
};

} // namespace sim::host
