// The simulated host's object tree: nodes, the quick-control set of a
// channel, and parameters.
#pragma once

#include "calls.h"

#include <hostsdk/ihostobjects.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace sim::host {

class SimHost;

class Parameter;

// A node of the object tree. Parameters are found by name or tag on the
// node itself.
class Node : public HostObject<IHostObject> {
public:
    Node(SimHost& host, std::string name, int32 id) : m_host(host), m_name(std::move(name)), m_id(id) {}
    ~Node() override;
    const char8* getName() override { return m_name.c_str(); }
    IHostObject* getParent() override { return m_parent; }
    const char16* getTitle() override { return u""; }
    int32 getObjectId() override { return m_id; }
    TBool isRemoved() override { return m_removed; }
    IHostParameter* findParameter(const char8* name) override;
    IHostParameter* findParameterByTag(int32 tag) override;
    int32 countChildren() override { return int32(m_children.size()); }
    IHostObject* getChild(int32 index) override;

    Node* addChild(Ref<Node> child);
    Node* addNode(const std::string& name);
    Parameter* addParameter(const std::string& name, int32 tag = 0, int32 steps = 0);
    void removeChild(Node* child); // the host drops it and tells its dependents
    Parameter* parameter(const std::string& name) const;
    Node* child(int32 index) const { return m_children[size_t(index)].get(); }
    IHostObject* asObject() { return this; }

    int32 parameterLookups = 0;

protected:
    SimHost& m_host;

private:
    std::string m_name;
    int32 m_id;
    Node* m_parent = nullptr;
    bool m_removed = false;
    std::vector<Ref<Node>> m_children;
    std::vector<Ref<Parameter>> m_parameters;
};

// The quick controls of a channel: a child node that answers
// IQuickControlSet.
class QuickControlNode final : public Node, public IQuickControlSet {
public:
    QuickControlNode(SimHost& host, int32 id) : Node(host, "QuickControls", id) {}
    ~QuickControlNode() override;
    // The node's FUnknown slots serve both interfaces.
    tresult queryInterface(const TUID iid, void** obj) override { return Node::queryInterface(iid, obj); }
    uint32 addRef() override { return Node::addRef(); }
    uint32 release() override { return Node::release(); }
    int32 countSlots() override { return 8; }
    FUnknown* assignedParameter(int32 index) override;
    tresult assign(int32 index, FUnknown* parameter) override;

    Parameter* slot(int32 index) const;
    void setSlot(int32 index, Parameter* parameter);
    bool refuseAssign = false;
    int32 assignCalls = 0;

protected:
    void* queryExtra(const TUID iid) override
    {
        return iidEqual(iid, IQuickControlSet::iid) ? static_cast<IQuickControlSet*>(this) : nullptr;
    }

private:
    std::array<Parameter*, 8> m_slots{}; // referenced
};

// A host parameter. An integer range of `steps` (0: continuous, 0..16383 in
// steps of one) maps onto the normalized value.
class Parameter final : public HostObject<IHostParameter, IParameterInfo> {
public:
    Parameter(SimHost& host, std::string name, int32 tag, int32 ownerId, int32 steps);
    double getNormalized() override { return m_value; }
    tresult setNormalized(double value, int32 flags) override;
    int32 getValue() override;
    tresult setValue(int32 value, int32 flags) override;
    tresult toString(char16* buffer, int32 bufferBytes) override;
    TBool isContinuous() override { return m_steps == 0; }
    TBool isTouched() override { return m_touched; }
    tresult touch() override;
    tresult releaseTouch() override;
    int32 getTag() override { return m_tag; }
    int32 getOwnerId() override { return m_ownerId; }

    const std::string& name() const { return m_name; }
    // Steps of the integer range (0..16383 when continuous).
    int32 maxValue() const { return m_steps == 0 ? 16383 : m_steps; }
    // The integer value at normalized 0 (a pan of -64..63 starts at -64).
    int32 minimum() const { return m_minimum; }
    void setMinimum(int32 minimum) { m_minimum = minimum; }
    // Sets the value as the host's own user interface does (dependents hear
    // of it).
    void set(double value);
    void setInteger(int32 value) { set(double(value - m_minimum) / maxValue()); }
    // Runs inside setNormalized and setValue once the value is stored, as a
    // host that opens a dialog on a parameter change does.
    std::function<void()> onWrite;
    // Texts shown for the value: by default the value on a 0..100 scale with
    // one decimal.
    std::function<std::u16string(double)> format;
    // Every value passed to setNormalized or setValue, unclamped, with its flag.
    std::vector<std::pair<double, int32>> writes;
    int32 touches = 0;
    int32 touchReleases = 0;
    IHostParameter* asParameter() { return this; }

private:
    void store(double value);
    SimHost& m_host;
    std::string m_name;
    int32 m_tag;
    int32 m_ownerId;
    int32 m_steps;
    int32 m_minimum = 0;
    double m_value = 0.0;
    bool m_touched = false;
};

class ObjectTree final : public HostObject<IHostObjectTree> {
public:
    explicit ObjectTree(SimHost& host);
    IHostObject* getRoot() override { return m_root.get(); }
    IHostObject* findObjectByPath(const char8*) override { return nullptr; }
    IHostObject* findObjectById(int32) override { return nullptr; }
    IHostObject* findObject(const char8* name, int32 flags) override;
    Node* root() const { return m_root.get(); }
    Node* find(const std::string& name) const;
    int32 lookups = 0;

private:
    Ref<Node> m_root;
};
} // namespace sim::host
