// The models' helpers over the host's object tree.
#include "sdk/nhwremote.h"

#include "sim/host/simhost.h"

#include <gtest/gtest.h>

using namespace Corvale;
using sim::host::Node;
using sim::host::SimHost;

namespace {

class Tree : public ::testing::Test {
protected:
    // queryObjectTree() takes no argument and finds the host through this global context, which is
    // cleared again after each test.
    void SetUp() override { setHostContext(&host.context()); }
    void TearDown() override { setHostContext(nullptr); }
    SimHost host;
};

} // namespace

TEST_F(Tree, CountsOnlyChannelKindsWithExactNames)
{
    // The first five kinds count. The others differ by a suffix, by letter case or altogether, so
    // a prefix or case-blind comparison would give more than 5.
    for (const char* kind : {"AudioChannel", "MidiChannel", "Synth", "FxChannel", "GroupChannel", "AudioChannelX",
                             "audiochannel", "Marker"})
        host.mixer()->addNode(kind);
    IHostObjectTree* tree = queryObjectTree();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(countMixerChannels(tree), 5);
    EXPECT_EQ(countMixerChannels(nullptr), 0);
    // The query hands the caller a reference, which is given back here.
    tree->release();
}

TEST_F(Tree, FindChildByNamePrefersADirectChildOverAnEarlierGrandchild)
{
    Node* top = host.tree().root()->addNode("Top");
    // "First" is added before the direct "Target", so a plain depth-first search from "Top" would
    // meet the grandchild first. Searching from "First" shows that the grandchild can still be
    // found.
    Node* first = top->addNode("First");
    Node* grandchild = first->addNode("Target");
    Node* direct = top->addNode("Target");
    EXPECT_EQ(findChildByName(top, "Target"), static_cast<IHostObject*>(direct));
    EXPECT_EQ(findChildByName(first, "Target"), static_cast<IHostObject*>(grandchild));
    // Names are compared with case.
    EXPECT_EQ(findChildByName(top, "target"), nullptr);
    EXPECT_EQ(findChildByName(nullptr, "Target"), nullptr);
}

TEST_F(Tree, ParametersAreFoundByNameOrTagDepthFirstAndReferenced)
{
    Node* channel = host.mixer()->addNode("AudioChannel");
    Node* eq = channel->addNode("EQ");
    sim::host::Parameter* band = eq->addParameter("on1", 4119, 1);
    IHostParameter* p = findParameterByTag(channel, 4119);
    EXPECT_EQ(p, static_cast<IHostParameter*>(band));
    const uint32 refs = band->refCount();
    EXPECT_EQ(refs, 2u); // the node's and the caller's
    p->release();
    EXPECT_EQ(findParameterByName(channel, "on1"), static_cast<IHostParameter*>(band));
    // The lookup above added a reference to this same object, and its result was not kept, so it
    // is released through band.
    band->release();

    // The counter is noted first because the earlier searches have already raised it.
    const int32 lookups = channel->parameterLookups;
    EXPECT_EQ(findParameterByTag(channel, 0), nullptr);
    EXPECT_EQ(channel->parameterLookups, lookups); // tag 0: the host is not asked
}

TEST_F(Tree, SelectedChannelFollowsTheMixersSelection)
{
    Node* a = host.mixer()->addNode("AudioChannel");
    Node* b = host.mixer()->addNode("MidiChannel");
    IHostObjectTree* tree = queryObjectTree();
    host.selectChannel(1);
    EXPECT_EQ(selectedChannelIndex(tree), 1);
    EXPECT_EQ(selectedChannel(tree), static_cast<IHostObject*>(b));
    host.selectChannel(0);
    EXPECT_EQ(selectedChannel(tree), static_cast<IHostObject*>(a));
    // The mixer has two channels, so index 7 is past the end and gives null instead of the nearest
    // channel.
    host.selectChannel(7);
    EXPECT_EQ(selectedChannel(tree), nullptr);
    tree->release();
    // Index 0 is a real channel, so having no tree needs the distinct answer -1.
    EXPECT_EQ(selectedChannelIndex(nullptr), -1);
}

TEST_F(Tree, WithoutASelectedParameterTheIndexIsMinusOne)
{
    // A tree whose "Mixer" has no "selected" parameter.
    sim::host::Ref<sim::host::ObjectTree> tree(new sim::host::ObjectTree(host));
    // The mixer does have a channel, so the null below comes from the missing selection and shows
    // that -1 is not taken as the first child.
    tree->root()->addNode("Mixer")->addNode("AudioChannel");
    EXPECT_EQ(selectedChannelIndex(tree.get()), -1);
    EXPECT_EQ(selectedChannel(tree.get()), nullptr);
}
