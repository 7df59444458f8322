/*
 * Keeps nodes and parameters alive through the Ref lists of their parent node, while links back to
 * the parent are plain pointers. Parameter writes, from a remote or from the host's own side, meet
 * in store, which clamps the value and queues a notice through the host only on a real change.
 * findParameter and findParameterByTag give the caller a reference to release; child, object and
 * slot lookups lend a pointer without one.
 */
#include "objecttree.h"

#include "simhost.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace sim::host {

// Node

Node::~Node() = default;

IHostParameter* Node::findParameter(const char8* name)
{
    ++parameterLookups;
    if (!name)
        return nullptr;
    for (auto& p : m_parameters) {
        if (p->name() == name) {
            p->addRef(); // the caller owns a reference
            return p.get();
        }
    }
    return nullptr;
}

IHostParameter* Node::findParameterByTag(int32 tag)
{
    ++parameterLookups;
    for (auto& p : m_parameters) {
        // Tag 0 is what addParameter gives by default, so it counts as untagged and never matches.
        if (tag != 0 && p->getTag() == tag) {
            p->addRef();
            return p.get();
        }
    }
    return nullptr;
}

IHostObject* Node::getChild(int32 index)
{
    if (index < 0 || index >= int32(m_children.size()))
        return nullptr;
    // Lent without a reference, unlike the result of findParameter.
    return m_children[size_t(index)].get();
}

Node* Node::addChild(Ref<Node> child)
{
    child->m_parent = this;
    m_children.push_back(child);
    return child.get();
}

Node* Node::addNode(const std::string& name) { return addChild(makeRef<Node>(m_host, name, m_host.nextId())); }

Parameter* Node::addParameter(const std::string& name, int32 tag, int32 steps)
{
    auto p = makeRef<Parameter>(m_host, name, tag, m_id, steps);
    m_parameters.push_back(p);
    return p.get();
}

Parameter* Node::parameter(const std::string& name) const
{
    for (auto& p : m_parameters)
        if (p->name() == name)
            return p.get();
    return nullptr;
}

void Node::removeChild(Node* child)
{
    auto it = std::find_if(m_children.begin(), m_children.end(), [&](const Ref<Node>& c) { return c.get() == child; });
    if (it == m_children.end())
        return;
    // The host's list takes its reference before the erase drops this node's, so child is still
    // alive for the lines below.
    m_host.m_removed.push_back(*it);
    child->m_removed = true;
    child->m_parent = nullptr;
    m_children.erase(it);
    m_host.notifyLater(child->asObject(), IDependent::kDestroyed);
}

// QuickControlNode

QuickControlNode::~QuickControlNode()
{
    for (Parameter*& p : m_slots)
        if (p)
            p->release();
}

FUnknown* QuickControlNode::assignedParameter(int32 index)
{
    if (index < 0 || index >= 8 || !m_slots[size_t(index)])
        return nullptr;
    return m_slots[size_t(index)]->asParameter();
}

tresult QuickControlNode::assign(int32 index, FUnknown* parameter)
{
    ++assignCalls;
    if (refuseAssign || index < 0 || index >= 8 || !parameter)
        return kResultFalse;
    // Only the host's own parameters can be assigned.
    void* p = nullptr;
    if (parameter->queryInterface(IHostParameter::iid, &p) != kResultOk)
        return kResultFalse;
    auto* param = static_cast<Parameter*>(static_cast<IHostParameter*>(p));
    setSlot(index, param);
    // queryInterface added a reference and setSlot took its own, so this one is given back.
    param->release();
    return kResultOk;
}

Parameter* QuickControlNode::slot(int32 index) const { return m_slots[size_t(index)]; }

void QuickControlNode::setSlot(int32 index, Parameter* parameter)
{
    // The new parameter is referenced before the old one is released: if both are the same object
    // and the slot holds its last reference, the other order would destroy it. Null empties the
    // slot.
    if (parameter)
        parameter->addRef();
    if (m_slots[size_t(index)])
        m_slots[size_t(index)]->release();
    m_slots[size_t(index)] = parameter;
}

// Parameter

Parameter::Parameter(SimHost& host, std::string name, int32 tag, int32 ownerId, int32 steps)
    : m_host(host), m_name(std::move(name)), m_tag(tag), m_ownerId(ownerId), m_steps(steps)
{
    // The default text: 0.5 gives "50.0".
    format = [](double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", v * 100.0);
        std::u16string r;
        for (const char* c = buf; *c; ++c)
            r += char16_t(*c);
        return r;
    };
}

void Parameter::store(double value)
{
    // Clamping comes before the comparison, so writing 1.2 to a parameter already at 1.0 changes
    // nothing and sends no notice.
    value = std::clamp(value, 0.0, 1.0);
    if (value == m_value)
        return;
    m_value = value;
    m_host.notifyLater(asParameter(), IDependent::kChanged);
}

tresult Parameter::setNormalized(double value, int32 flags)
{
    writes.emplace_back(value, flags);
    store(value);
    // Runs even when the value stayed the same, and after store, so the hook reads the new value.
    if (onWrite)
        onWrite();
    return kResultOk;
}

// Rounds to the nearest step, then shifts by the minimum. With 127 steps from -64, a normalized
// 0.5 is 63.5, rounded to 64, which reads as 0.
int32 Parameter::getValue() { return int32(std::lround(m_value * maxValue())) + m_minimum; }

tresult Parameter::setValue(int32 value, int32 flags)
{
    const int32 offset = value - m_minimum;
    writes.emplace_back(double(offset) / maxValue(), flags);
    // The record above keeps the unclamped ratio, while the stored value is limited. With 127
    // steps from -64, writing 70 gives offset 134: about 1.055 is recorded and 1.0 stored.
    store(double(std::clamp(offset, 0, maxValue())) / maxValue());
    if (onWrite)
        onWrite();
    return kResultOk;
}

tresult Parameter::toString(char16* buffer, int32 bufferBytes)
{
    if (!buffer || bufferBytes < 2)
        return kInvalidArgument;
    const std::u16string t = format(m_value);
    // The size is in bytes, two for each character, and one character is kept for the terminator.
    // Ten bytes leave room for four, so "100.0" is cut to "100.".
    const size_t room = size_t(bufferBytes) / 2 - 1;
    const size_t n = std::min(room, t.size());
    std::copy(t.begin(), t.begin() + long(n), buffer);
    buffer[n] = 0;
    return kResultOk;
}

tresult Parameter::touch()
{
    m_touched = true;
    ++touches;
    return kResultOk;
}

tresult Parameter::releaseTouch()
{
    m_touched = false;
    ++touchReleases;
    return kResultOk;
}

void Parameter::set(double value) { store(value); }

// ObjectTree

ObjectTree::ObjectTree(SimHost& host) : m_root(makeRef<Node>(host, "Root", host.nextId())) {}

namespace {
Node* findIn(Node* node, const std::string& name)
{
    if (!node)
        return nullptr;
    // The node itself is tested before its children, depth first, so with duplicate names the
    // first in child order wins.
    if (name == node->getName())
        return node;
    for (int32 i = 0; i < node->countChildren(); ++i)
        if (Node* hit = findIn(node->child(i), name))
            return hit;
    return nullptr;
}
} // namespace

IHostObject* ObjectTree::findObject(const char8* name, int32)
{
    // Counts failed and null lookups too; find searches the same way without counting.
    ++lookups;
    Node* n = name ? findIn(m_root.get(), name) : nullptr;
    return n ? n->asObject() : nullptr;
}

Node* ObjectTree::find(const std::string& name) const { return findIn(m_root.get(), name); }
} // namespace sim::host
