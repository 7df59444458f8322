// The channel remote's rules against the simulated host and unit.
#include "core/detect.h"
#include "core/service.h"
#include "remotes/ch_hwremote.h"

#include "remotefixture.h"
#include "sim/host/simhost.h"
#include "sim/hostunits/chunit.h"

#include <windows.h>

#include <gtest/gtest.h>

using namespace Corvale;
using sim::host::Bytes;
using sim::host::HostDevice;
using sim::host::Node;
using sim::host::Parameter;
using sim::host::Ref;
using sim::host::SimHost;
using sim::hostunits::ChannelUnit;
using Key = ChannelUnit::Key;
using CH = KX_CHANNEL_HWRemote;

namespace {

// Each test gets a fresh simulated host with one channel unit wired to it. Most tests call
// start(), then act either from the unit's side with key(), pan() and send(), or from the host's
// side through parameters, channels and writeControlValue, and read the result back from the
// unit's lights or the calls the host recorded.
class Channel : public RemoteFixture<CH> {
protected:
    void TearDown() override
    {
        // The remote goes first, then the service that produced the host record, and the base
        // fixture last, so neither outlives what it was created against.
        dropRemote();
        if (service) {
            service->terminate();
            service->release();
        }
        RemoteFixture::TearDown();
    }
    // The host record as a host of this product and version leaves it.
    void runOn(const std::u16string& product, const std::u16string& version)
    {
        // Product and version have to be in the context before initialize(), which is handed that
        // context. Tests call runOn() ahead of start() so that the record already exists when the
        // channel is bound.
        host.context().product = product;
        host.context().version = version;
        service = static_cast<IPluginBase*>(CVRX_HKX::createInstance(nullptr));
        service->initialize(host.contextUnknown());
        ASSERT_NE(hostRecord(), nullptr);
    }
    CH* create() { return createRemote("Corvale VRX-CH", unit.input(1), unit.output(1)); }
    // Started with a channel of that kind selected.
    void start(const std::string& kind = "AudioChannel")
    {
        // The channel is added and selected before the remote exists, so the first binding already
        // finds it. New channels are appended, hence the last child index in the selection.
        channel = host.addChannel(kind);
        host.selectChannel(host.mixer()->countChildren() - 1);
        ASSERT_NE(create(), nullptr);
        device->started = true;
        // restoreState() answers 1 when the remote started and 0 when it could not, so a failed
        // start ends here and not in a later, less clear expectation.
        ASSERT_EQ(remote->restoreState(), 1);
        host.activateProject();
        host.pump();
    }
    // Delivered without an idle call.
    void send(const Bytes& bytes)
    {
        unit.send(bytes);
        host.pump(0);
    }
    // A release is a note-on with value 0, not a note-off message.
    void key(int note, int value = 127) { send({0x90, uint8_t(note), uint8_t(value)}); }
    void tapKey(int note)
    {
        key(note, 127);
        key(note, 0);
    }
    void shift(bool down) { key(Key::kShift, down ? 127 : 0); }
    // The value is a relative movement, not a position: 1 turns up and 65 turns down, while 0 and
    // 64 mean no movement.
    void pan(int value) { send({0xB0, 16, uint8_t(value)}); }
    Parameter* param(const std::string& name) { return channel->parameter(name); }
    // Some channel kinds carry the freeze parameter themselves and an instrument channel has it on
    // a child named "Slot". Gives null when neither place has one.
    Parameter* freeze()
    {
        if (Parameter* p = channel->parameter("freeze"))
            return p;
        for (int32 i = 0; i < channel->countChildren(); ++i)
            if (std::string(channel->child(i)->getName()) == "Slot")
                return channel->child(i)->parameter("freeze");
        return nullptr;
    }
    // System Exclusive sent to the unit, without the worker's ready message.
    std::vector<Bytes> sysExSent() const
    {
        // The ready message is told apart by its length alone: it has 8 bytes and a slider type
        // message has 10. Since the worker sends it at a time of its own, leaving it in would make
        // exact comparisons unstable.
        std::vector<Bytes> r;
        for (const Bytes& b : device->sysExSent())
            if (b.size() != 8)
                r.push_back(b);
        return r;
    }

    ChannelUnit unit{host};
    // Set by start() and not moved when a test selects another channel, so param() and freeze()
    // keep addressing the first one.
    Node* channel = nullptr;
    // Stays null unless runOn() was called; TearDown() then terminates and releases it.
    IPluginBase* service = nullptr;
};

// The two messages differ only in the byte before the closing F7, which carries the slider type.
const Bytes kSliderType0 = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0x01, 0x00, 0xF7};
const Bytes kSliderType1 = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0x01, 0x01, 0xF7};

} // namespace

TEST_F(Channel, AttachDeclaresTheControlsOptionsCommandsAndBindings)
{
    scanMidiPorts(&host.ports());
    ASSERT_NE(create(), nullptr);
    std::vector<int64_t> codes;
    for (const auto& c : device->calls("setOption"))
        codes.push_back(c.args[0]);
    // The comparison covers the order of the options as well as their values.
    EXPECT_EQ(codes, (std::vector<int64_t>{fourCC("midi"), fourCC("ftch"), fourCC("miex"), fourCC("dsso"),
                                           fourCC("?hbs")}));
    const auto controls = device->controls();
    // The list position is the control's tag: the indexes used below are the same numbers that
    // passed() reports, such as 15 for Shift.
    ASSERT_EQ(controls.size(), 20u);
    EXPECT_EQ(controls[1].name, "FaderPos");
    EXPECT_EQ(controls[1].status, 0xE0);
    // 0xE0 is pitch bend, which carries 14 bits, so the top position is 2^14 - 1 = 16383.
    EXPECT_EQ(controls[1].maximum, 16383);
    EXPECT_EQ(controls[1].flags, 0x03u);
    EXPECT_EQ(controls[5].name, "Pan");
    EXPECT_EQ(controls[5].status, 0xB0);
    // Controller 16 is the one the pan() helper sends.
    EXPECT_EQ(controls[5].data1, 16);
    EXPECT_EQ(controls[15].flags, 0x01u);
    EXPECT_EQ(controls[19].name, "RecReady");
    EXPECT_EQ(controls[19].data1, 0);
    const auto commands = device->calls("setDefaultCommands");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_NE(commands[0].text.find("F7|Transport|Metronome On;F8|Edit|Autoscroll"), std::string::npos);
    const auto params = device->calls("page.bindParameter");
    ASSERT_EQ(params.size(), 8u);
    EXPECT_EQ(params[2].text, "Default|FaderTouch|Mixer|volume");
    EXPECT_EQ(params[2].args, (std::vector<int64_t>{-2, 4096}));
    const auto functions = device->calls("group.bindFunction");
    ASSERT_EQ(functions.size(), 8u);
    EXPECT_EQ(functions[3].text, "User Function|Shift|Freeze|F3");
}

TEST_F(Channel, SlotsByChannelKindAndHostVersion)
{
    struct Case {
        int32 product, major, minor;
        bool record;
        const char8* kind;
        const char8* pan;
        const char8* eq;
        int32 freezeTag;
        bool inSlot;
    };
    // The freeze tag depends on kind, product and version together. Audio and effect channels use
    // 4113 on the channel itself. Instruments use 4128 in the slot, but product 5 before 5.2 uses
    // 4127: 5.1 and 4.9 give 4127, 5.2 gives 4128. Products 6 and 7 have no freeze before 5.2,
    // shown as tag 0. No record, or the products 1 and 8 listed here, gives the same tags as the
    // newest versions.
    const Case cases[] = {
        {0, 0, 0, false, "AudioChannel", "panX", "eqs:bypass", 4113, false},
        {0, 0, 0, false, "Synth", "panX", "eqs:bypass", 4128, true},
        {0, 0, 0, false, "MidiChannel", "pan", nullptr, 0, false},
        {0, 0, 0, false, "FxChannel", "panX", "eqs:bypass", 4113, false},
        {5, 5, 1, true, "Synth", "panX", "eqs:bypass", 4127, true},
        {5, 5, 1, true, "AudioChannel", "panX", "eqs:bypass", 4113, false},
        {5, 5, 2, true, "Synth", "panX", "eqs:bypass", 4128, true},
        {5, 4, 9, true, "Synth", "panX", "eqs:bypass", 4127, true},
        {6, 5, 1, true, "AudioChannel", "panX", "eqs:bypass", 0, false},
        {6, 5, 1, true, "Synth", "panX", "eqs:bypass", 0, true},
        {7, 5, 0, true, "AudioChannel", "panX", "eqs:bypass", 0, false},
        {6, 5, 2, true, "AudioChannel", "panX", "eqs:bypass", 4113, false},
        {6, 5, 2, true, "Synth", "panX", "eqs:bypass", 4128, true},
        {1, 5, 0, true, "Synth", "panX", "eqs:bypass", 4128, true},
        {8, -1, -1, true, "Synth", "panX", "eqs:bypass", 4128, true},
    };
    for (const Case& c : cases) {
        DAWInfo info;
        info.product = c.product;
        info.major = c.major;
        info.minor = c.minor;
        // A null pointer stands for a host that left no record, which differs from a record with
        // zeros in it.
        const CH::SlotLookup l = CH::slotLookup(CH::kindOf(c.kind), c.record ? &info : nullptr);
        const std::string where = std::string(c.kind) + " on " + std::to_string(c.product) + " " +
                                  std::to_string(c.major) + "." + std::to_string(c.minor);
        EXPECT_STREQ(l.names[CH::kSlotPan], c.pan) << where;
        if (c.eq)
            EXPECT_STREQ(l.names[CH::kSlotEqBypass], c.eq) << where;
        else
            EXPECT_EQ(l.names[CH::kSlotEqBypass], nullptr) << where;
        EXPECT_EQ(l.freezeTag, c.freezeTag) << where;
        // Where there is no tag, the place to look for it has no meaning and is not compared.
        if (c.freezeTag) {
            EXPECT_EQ(l.freezeInSlot, c.inSlot) << where;
        }
        // Freeze is looked up by its numeric tag, so its entry in the name table stays null for
        // each case.
        EXPECT_EQ(l.names[CH::kSlotFreeze], nullptr);
    }
    // MIDI channels spell the bypass names without the colon that the audio names have, so the
    // names cannot be shared between the kinds.
    const CH::SlotLookup midi = CH::slotLookup(CH::kKindMidi, nullptr);
    EXPECT_STREQ(midi.names[CH::kSlotInsertsBypass], "insertsBypass");
    EXPECT_STREQ(midi.names[CH::kSlotSendsBypass], "sendsBypass");
    const CH::SlotLookup audio = CH::slotLookup(CH::kKindAudio, nullptr);
    EXPECT_STREQ(audio.names[CH::kSlotInsertsBypass], "inserts:bypass");
    EXPECT_STREQ(audio.names[CH::kSlotReadEnable], "readEnable");
    EXPECT_STREQ(audio.names[CH::kSlotEditSetting], "editSetting");
    EXPECT_STREQ(audio.names[CH::kSlotWriteEnable], "writeEnable");
    EXPECT_STREQ(audio.names[CH::kSlotSendsBypass], "sends:bypass");
}

TEST_F(Channel, BindingFillsTheSlotsOfEachKindAndRegistersForThem)
{
    // An instrument channel fills each slot, which makes it the kind to check the complete set
    // with.
    start("Synth");
    EXPECT_EQ(remote->channelKind(), CH::kKindInstrument);
    EXPECT_EQ(remote->boundChannel(), channel->asObject());
    for (int32 i = 0; i < CH::kSlotCount; ++i)
        EXPECT_NE(remote->slot(i), nullptr) << i;
    EXPECT_EQ(remote->slot(CH::kSlotFreeze), freeze()->asParameter());
    EXPECT_EQ(host.dependencies().count(channel->asObject()), 1);
    // One registration for the channel object itself and one for each bound parameter.
    EXPECT_EQ(host.dependencies().total(), 1 + CH::kSlotCount);

    Node* midi = host.addChannel("MidiChannel");
    host.selectChannel(host.mixer()->countChildren() - 1);
    // Selecting in the host is not enough; the write to this control is what makes the remote look
    // at the selection again. No control record is needed for it.
    remote->writeControlValue(nullptr, CH::kSelectChannelChange, 127);
    EXPECT_EQ(remote->channelKind(), CH::kKindMidi);
    EXPECT_EQ(remote->slot(CH::kSlotPan), midi->parameter("pan")->asParameter());
    EXPECT_EQ(remote->slot(CH::kSlotEqBypass), nullptr);
    EXPECT_EQ(remote->slot(CH::kSlotFreeze), nullptr);
    // The old channel's registrations must be gone, or its later changes would still reach a
    // remote that shows another channel.
    EXPECT_EQ(host.dependencies().count(channel->asObject()), 0);
    // A MIDI channel has neither EQ bypass nor freeze, which leaves six parameters beside the
    // channel itself.
    EXPECT_EQ(host.dependencies().total(), 1 + 6);
}

TEST_F(Channel, TheHostVersionDecidesTheFreezeParameter)
{
    // This host at 5.1 is one for which the lookup yields no freeze tag, so the slot stays empty
    // although the channel is an audio one.
    runOn(u"Lodestar HV", u"5.1.0");
    start("AudioChannel");
    EXPECT_EQ(remote->slot(CH::kSlotFreeze), nullptr);
    // With the slot empty the key has to do nothing at all: no command goes out, and the state
    // does not get stuck waiting for an action.
    tapKey(Key::kFreeze);
    EXPECT_TRUE(host.commands().commands.empty());
    EXPECT_EQ(remote->freezeState(), CH::kFreezeIdle);
}

TEST_F(Channel, WithoutAHostRecordTheNewestHostsFreezeParameterIsUsed)
{
    // Guards the premise: a record left over from another test would make the version decide.
    ASSERT_EQ(hostRecord(), nullptr);
    start("Synth");
    EXPECT_EQ(remote->slot(CH::kSlotFreeze), freeze()->asParameter());
}

TEST_F(Channel, PanRingShowsThePanInElevenSteps)
{
    start();
    // The centre 0x16 is kept for exactly 0.5: 0.49 still shows 0x15 and 0.51 already shows 0x17.
    // Away from the centre the values fit 0x11 plus the whole part of 11 times the pan, for
    // example 0.55 * 11 = 6.05, giving 0x17.
    const std::pair<double, int> cases[] = {{0.5, 0x16}, {0.45, 0x15}, {1.0, 0x1C}, {0.0, 0x11},
                                            {0.49, 0x15}, {0.51, 0x17}, {0.55, 0x17}, {0.46, 0x16 - 1}};
    for (const auto& [x, ring] : cases) {
        param("panX")->set(x);
        host.pump();
        EXPECT_EQ(unit.panRing(), ring) << x;
    }
    // The last pan set above was 0.46, which shows 0x15. A written 0 puts the ring to the centre
    // regardless of what the parameter holds.
    remote->writeControlValue(&CH::kControls[CH::kPan], CH::kPan, 0);
    EXPECT_EQ(unit.panRing(), 0x16);
    const auto sent = device->calls("sendMidiMessage");
    ASSERT_FALSE(sent.empty());
    // The ring listens on controller 0x30, which is the pan's own controller 16 plus 32.
    EXPECT_EQ(sent.back().bytes, (Bytes{0xB0, 0x30, 0x16}));
}

TEST_F(Channel, MidiPanRingCentresOnZero)
{
    start("MidiChannel");
    Parameter* p = param("pan");
    // The range is -64 to 63, and -30 lies 34 of 127 above the bottom: 34 * 11 / 127 = 2.9, giving
    // 0x11 + 2 = 0x13. Values next to zero are again pushed off the centre, and -64 shows the
    // centre just as 0 does.
    const std::pair<int, int> cases[] = {{0, 0x16}, {-64, 0x16}, {63, 0x1C}, {-30, 0x13}, {3, 0x17}, {-1, 0x15}};
    for (const auto& [n, ring] : cases) {
        p->setInteger(n);
        host.pump();
        EXPECT_EQ(unit.panRing(), ring) << n;
    }
}

TEST_F(Channel, AudioPanStopsAtTheCentreAndStaysWithinItsRange)
{
    start();
    Parameter* p = param("panX");
    // A normal step is 6/255, about 0.0235. From 0.49 it would reach 0.5135 and so cross the
    // centre, where it is held instead.
    p->set(0.49);
    pan(1);
    EXPECT_EQ(p->getNormalized(), 0.5);
    EXPECT_EQ(p->writes.back().second, 1);
    EXPECT_EQ(unit.panRing(), 0x16);
    // Starting on the centre, the step is taken in full, so the stop delays the movement by one
    // message and does not trap it.
    pan(1);
    EXPECT_NEAR(p->getNormalized(), 0.5 + 6.0 / 255, 1e-12);
    // The same stop from above: 0.52 - 0.0235 would be 0.4965.
    p->set(0.52);
    pan(65);
    EXPECT_EQ(p->getNormalized(), 0.5);

    // Shift makes the step 1/255, about 0.0039. From 0.49 that ends at 0.4939, short of the
    // centre, so nothing is held.
    shift(true);
    p->set(0.49);
    pan(1);
    EXPECT_NEAR(p->getNormalized(), 0.49 + 1.0 / 255, 1e-12);
    // The step does not grow with the value.
    p->set(0.2);
    pan(20);
    EXPECT_NEAR(p->getNormalized(), 0.2 + 1.0 / 255, 1e-12);
    shift(false);

    // A step past either end is cut to the limit: 1.0 does not become 1.0235, and 0.01 does not
    // become -0.0135.
    p->set(1.0);
    pan(1);
    EXPECT_EQ(p->writes.back().first, 1.0);
    EXPECT_EQ(p->getNormalized(), 1.0);
    p->set(0.01);
    pan(65);
    EXPECT_EQ(p->writes.back().first, 0.0);

    // 0 and 64 are no movement.
    p->set(0.3);
    const size_t writes = p->writes.size();
    pan(0);
    pan(64);
    EXPECT_EQ(p->writes.size(), writes);
}

TEST_F(Channel, MidiPanStepsByThreeAndHoldsAtZero)
{
    start("MidiChannel");
    Parameter* p = param("pan");
    // The step is 3 here, so -2 would become 1; it crosses zero and is held there. The next step
    // leaves zero with the full 3.
    p->setInteger(-2);
    pan(1);
    EXPECT_EQ(p->getValue(), 0);
    pan(1);
    EXPECT_EQ(p->getValue(), 3);
    p->setInteger(2);
    pan(65);
    EXPECT_EQ(p->getValue(), 0);
    // With Shift the step is 1, so zero is left at once for -1.
    shift(true);
    pan(65);
    EXPECT_EQ(p->getValue(), -1);
    shift(false);
    // At either end of the range a further turn writes nothing at all, which the count of writes
    // shows better than the value could.
    p->setInteger(63);
    const size_t writes = p->writes.size();
    pan(1);
    EXPECT_EQ(p->writes.size(), writes);
    p->setInteger(-64);
    pan(70);
    EXPECT_EQ(p->writes.size(), writes);
    EXPECT_EQ(p->getValue(), -64);
}

TEST_F(Channel, PanIsTouchedWhileTurnedAndReleasedHalfASecondLater)
{
    start();
    Parameter* p = param("panX");
    pan(1);
    EXPECT_TRUE(p->isTouched());
    // An idle call stands for 20 ms, so half a second is 25 calls. The second turn after 24 calls
    // starts the wait afresh: 24 more leave the parameter touched, and the 25th releases it.
    host.pump(24);
    pan(1);
    host.pump(24);
    EXPECT_TRUE(p->isTouched());
    host.pump(1);
    EXPECT_FALSE(p->isTouched());
    // The second turn only extends the touch. A second touch without its own release would leave
    // the pair unbalanced.
    EXPECT_EQ(p->touches, 1);
    EXPECT_EQ(p->touchReleases, 1);
}

TEST_F(Channel, ShiftMonitorAsksTheUnitToChangeItsSliderType)
{
    // A silent unit gets the request but sends no answer, which separates asking for the new type
    // from taking it over.
    unit.silent = true;
    start();
    ASSERT_EQ(remote->sliderType(), 0);
    device->clearCalls();
    shift(true);
    tapKey(Key::kMonitor);
    ASSERT_EQ(sysExSent(), (std::vector<Bytes>{kSliderType1}));
    EXPECT_EQ(remote->sliderType(), 0); // the unit did not answer
    // Only Shift itself reached the host; the Monitor key was used up by the request.
    EXPECT_TRUE(passed().size() == 1 && passed()[0] == std::make_pair(int64_t(15), int64_t(127)));

    unit.silent = false;
    // Shift is still held and the remote still has type 0, so the same request for type 1 goes out
    // again, and this time the answer changes it.
    tapKey(Key::kMonitor);
    host.pump();
    EXPECT_EQ(remote->sliderType(), 1);
    EXPECT_EQ(unit.sliderType(), 1);
    shift(false);
    tapKey(Key::kMonitor);
    const auto p = passed();
    // The last entry is the key's release, so the press is the one before it.
    EXPECT_EQ(p[p.size() - 2], std::make_pair(int64_t(18), int64_t(127)));
}

TEST_F(Channel, SliderTypeMessagesFromTheUnit)
{
    start();
    host.pump(); // the unit's answer to the start-up message
    device->clearCalls();
    send(kSliderType1);
    EXPECT_EQ(remote->sliderType(), 1);
    // Known prefix: passed on, stored or not.
    send({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0x01, 0x02, 0xF7});
    // Type 2 and the message without a type byte reach the host but leave the stored type at 1.
    send({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0xF7});
    EXPECT_EQ(remote->sliderType(), 1);
    // Another model's message is dropped.
    send({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x01, 0xF7});
    send({0x80, 0x10, 0x00});
    const auto midi = device->calls("onMidiMessage");
    // The three are the messages with this model's prefix. Neither the other model's message nor
    // the note-off appears among them.
    ASSERT_EQ(midi.size(), 3u);
    EXPECT_EQ(midi[0].bytes, kSliderType1);
    EXPECT_EQ(midi[2].bytes.size(), 8u);
}

TEST_F(Channel, SliderTypeIsKeptInTheSettingsAndResentOnResync)
{
    host.settings().ints[{"Corvale VRX-CH", "LastSliderType"}] = 1;
    start();
    EXPECT_EQ(remote->sliderType(), 1);
    // The start has already sent the stored type once; clearing leaves only what the resync sends.
    device->clearCalls();
    remote->requestResync();
    host.pump();
    EXPECT_EQ(sysExSent(), (std::vector<Bytes>{kSliderType1}));
    EXPECT_EQ(device->calls("activateSubPage").at(0).text, "Default");
    // The type changes after the start, so the saved 0 shows that the current value is written
    // back and not the one that was read.
    send(kSliderType0);
    remote->saveState();
    device->started = false;
    EXPECT_EQ((host.settings().ints[{"Corvale VRX-CH", "LastSliderType"}]), 0);
}

TEST_F(Channel, AStoredSliderTypeOtherThanZeroOrOneIsIgnored)
{
    for (int32 stored : {-1, 2, 255}) {
        SCOPED_TRACE(stored);
        // Starting from 1 is what gives the check its force: had the bad value reset the type to
        // 0, it would show.
        host.settings().ints[{"Corvale VRX-CH", "LastSliderType"}] = 1;
        scanMidiPorts(&host.ports());
        Ref<IHWRemote> first(static_cast<IHWRemote*>(CH::createInstance(nullptr)));
        auto* ch = static_cast<CH*>(first.get());
        Ref<HostDevice> d(new HostDevice(host, "Corvale VRX-CH"));
        ch->attach(d.get());
        ch->restoreState();
        host.settings().ints[{"Corvale VRX-CH", "LastSliderType"}] = stored;
        ch->restoreState(); // a second start keeps what it has
        EXPECT_EQ(ch->sliderType(), 1);
        ch->saveState();
    }
}

TEST_F(Channel, WithoutTheHostStateQueryTheRemoteDoesNotStart)
{
    // The interface has to be withheld before the remote is created and started. A refused start
    // must leave nothing behind: no worker held, no command handler registered, no call to the
    // host device.
    host.withhold(IHostStateQuery::iid);
    channel = host.addChannel("AudioChannel");
    ASSERT_NE(create(), nullptr);
    EXPECT_EQ(remote->restoreState(), 0);
    EXPECT_FALSE(remote->isThreadHeld());
    EXPECT_TRUE(host.commands().handlers.empty());
    EXPECT_TRUE(device->calls("restoreState").empty());
}

TEST_F(Channel, KeysRunTheirCommandsOrGoToTheHostWithShift)
{
    start();
    device->clearCalls();
    tapKey(Key::kNextCH);
    tapKey(Key::kPrevCH);
    tapKey(Key::kFolder);
    // Each tap is a press and a release, yet gives one command, so the release runs nothing.
    EXPECT_EQ(host.commands().commands,
              (std::vector<std::string>{"Project/Select Track: Next", "Project/Select Track: Prev",
                                        "Project/Folding: Toggle Selected Track"}));
    EXPECT_TRUE(passed().empty());
    shift(true);
    tapKey(Key::kNextCH);
    tapKey(Key::kMute);
    tapKey(Key::kSolo);
    shift(false);
    tapKey(Key::kMute);
    // Three commands from before and two from Mute and Solo with Shift. Next with Shift goes to
    // the host instead, as tag 3, and so does Mute without Shift, as tag 16.
    EXPECT_EQ(host.commands().commands.size(), 5u);
    EXPECT_EQ(host.commands().commands[3], "Edit/Unmute All");
    EXPECT_EQ(host.commands().commands[4], "Edit/Deactivate All Solo");
    EXPECT_EQ(passed(), (std::vector<std::pair<int64_t, int64_t>>{
                            {15, 127}, {3, 127}, {3, 0}, {15, 0}, {16, 127}, {16, 0}}));
}

TEST_F(Channel, SwitchKeysToggleTheirParametersAndLightFromThem)
{
    start();
    struct Case {
        // The first three keys ignore Shift. With the other three, Shift stops the toggle.
        Key key;
        const char* parameter;
        bool withShift; // also toggles with Shift held
    };
    const Case cases[] = {{Key::kInsert, "inserts:bypass", true},
                          {Key::kEQType, "eqs:bypass", true},
                          {Key::kSends, "sends:bypass", true},
                          {Key::kAutoR, "readEnable", false},
                          {Key::kEditCH, "editSetting", false},
                          {Key::kAutoW, "writeEnable", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        Parameter* p = param(c.parameter);
        // Press and release together change the parameter once; acting on both would cancel out.
        tapKey(c.key);
        EXPECT_EQ(p->getNormalized(), 1.0);
        EXPECT_EQ(unit.led(c.key), 127);
        tapKey(c.key);
        EXPECT_EQ(p->getNormalized(), 0.0);
        EXPECT_EQ(unit.led(c.key), 0);
        shift(true);
        tapKey(c.key);
        EXPECT_EQ(p->getNormalized(), c.withShift ? 1.0 : 0.0);
        shift(false);
        p->set(0.0);
        host.pump();
    }
}

TEST_F(Channel, HostStateLedsOfMuteSoloMonitorRecordAndEdit)
{
    start();
    // The lights follow the state the host device reports, not just the value written. Mute and
    // Solo need exactly 1, and Monitor needs 1 or more.
    device->setControlState(CH::kMute, 1);
    device->setControlState(CH::kSolo, 2);
    device->setControlState(CH::kMonitor, 2);
    device->setControlState(CH::kEditNTXi, 0);
    for (int32 i : {CH::kMute, CH::kSolo, CH::kMonitor, CH::kEditNTXi, CH::kRecReady})
        remote->writeControlValue(&CH::kControls[i], i, 127);
    EXPECT_EQ(unit.led(Key::kMute), 127);
    EXPECT_EQ(unit.led(Key::kSolo), 0);    // only exactly 1
    EXPECT_EQ(unit.led(Key::kMonitor), 127); // at least 1
    EXPECT_EQ(unit.led(Key::kEditNTXi), 0);
    EXPECT_EQ(unit.led(Key::kRecReady), 0); // no valid state
    remote->writeControlValue(&CH::kControls[CH::kMonitor], CH::kMonitor, 5);
    EXPECT_EQ(unit.led(Key::kMonitor), 127);
    // The reported state is still 1 here, so a written 0 darkens the light by itself.
    remote->writeControlValue(&CH::kControls[CH::kMute], CH::kMute, 0);
    EXPECT_EQ(unit.led(Key::kMute), 0);
}

TEST_F(Channel, ADeletedChannelBlanksTheUnitTenIdleCallsLater)
{
    start();
    param("readEnable")->set(1.0);
    host.pump();
    ASSERT_EQ(unit.led(Key::kAutoR), 127);
    // The turn leaves the pan touched, so the channel is deleted in the middle of a gesture.
    pan(1);
    Parameter* p = param("panX");
    ASSERT_TRUE(p->isTouched());
    host.mixer()->removeChild(channel);
    // No idle call runs, so unbinding, releasing the touch and dropping the registrations all
    // happen on the deletion itself.
    host.pump(0);
    EXPECT_EQ(remote->boundChannel(), nullptr);
    EXPECT_EQ(remote->channelKind(), CH::kKindNone);
    EXPECT_FALSE(p->isTouched());
    EXPECT_EQ(host.dependencies().total(), 0);
    // Only the display waits: after nine idle calls the old light is still on, and the tenth
    // clears it. The blank ring is the centred one, 0x16.
    host.pump(9);
    EXPECT_EQ(unit.led(Key::kAutoR), 127);
    host.pump(1);
    EXPECT_EQ(unit.led(Key::kAutoR), 0);
    EXPECT_EQ(unit.faderPosition(), 0);
    for (Key k : {Key::kFreeze, Key::kMute, Key::kSolo, Key::kMonitor, Key::kRecReady, Key::kEditNTXi})
        EXPECT_EQ(unit.led(k), 0) << int(k);
    EXPECT_EQ(unit.panRing(), 0x16);
}

TEST_F(Channel, ProjectClosingUnbinds)
{
    start();
    ASSERT_NE(remote->boundChannel(), nullptr);
    // The closing notice alone must not unbind; the deactivation that follows does.
    remote->projectClosing(nullptr);
    EXPECT_NE(remote->boundChannel(), nullptr);
    host.deactivateProject();
    EXPECT_EQ(remote->boundChannel(), nullptr);
    EXPECT_EQ(host.dependencies().total(), 0);
}

TEST_F(Channel, FreezeRunsTheHostActionAndLocksTheKeyMeanwhile)
{
    start();
    Parameter* f = freeze();
    // The remote has registered itself as a command handler, and through that the host calls it
    // back to carry out the freeze.
    ASSERT_EQ(host.commands().handlers.size(), 1u);
    key(Key::kFreeze, 127); // pump runs the queued action too
    EXPECT_EQ(host.commands().commands, (std::vector<std::string>{"CC-Channel/Freeze"}));
    EXPECT_EQ(host.commands().handled, (std::vector<std::string>{"CC-Channel/Freeze=0"}));
    EXPECT_EQ(f->getNormalized(), 1.0);
    EXPECT_EQ(remote->freezeState(), CH::kFreezeIdle);
    EXPECT_EQ(unit.led(Key::kFreeze), 127);

    // Queued but not yet run: the key and EditNTXi wait for it.
    host.commands().actionsInline = false;
    device->clearCalls();
    // Calling the remote directly skips the pump inside key(), so the action stays queued and the
    // waiting state can be observed.
    remote->onControlValue(CH::kFreeze, 127);
    EXPECT_EQ(remote->freezeState(), CH::kFreezeSent);
    remote->onControlValue(CH::kFreeze, 127);
    remote->onControlValue(CH::kEditNTXi, 127);
    // One command from the first part and one from here; the second press while waiting added
    // none, and EditNTXi was not passed on.
    EXPECT_EQ(host.commands().commands.size(), 2u);
    EXPECT_TRUE(passed().empty());
    host.pump();
    EXPECT_EQ(f->getNormalized(), 0.0);
    EXPECT_EQ(remote->freezeState(), CH::kFreezeIdle);
    remote->onControlValue(CH::kEditNTXi, 127);
    EXPECT_EQ(passed().size(), 1u);
}

TEST_F(Channel, FreezeKeyIsRefusedWhileTheHostIsModal)
{
    start();
    host.appState().modal = 1;
    tapKey(Key::kFreeze);
    EXPECT_TRUE(host.commands().commands.empty());
    EXPECT_EQ(remote->freezeState(), CH::kFreezeIdle);
}

TEST_F(Channel, AHostThatNeverRunsTheActionFreesTheKeyAfterTheGiveUpTime)
{
    start();
    host.commands().dropActions = true;
    key(Key::kFreeze, 127);
    EXPECT_EQ(remote->freezeState(), CH::kFreezeSent);
    // The limit converted to idle calls of 20 ms. One call short of it the key must still be
    // locked.
    constexpr int giveUpCalls = CH::kFreezeGiveUpMs / 20;
    host.pump(giveUpCalls - 1);
    EXPECT_EQ(remote->freezeState(), CH::kFreezeSent);
    host.pump(1);
    EXPECT_EQ(remote->freezeState(), CH::kFreezeIdle);
    host.commands().dropActions = false;
    key(Key::kFreeze, 127);
    EXPECT_EQ(host.commands().commands.size(), 2u);
    EXPECT_EQ(freeze()->getNormalized(), 1.0);
}

TEST_F(Channel, ARefusedFreezeCommandLeavesTheKeyFree)
{
    start();
    // When the host refuses the command no action will follow, so entering the waiting state would
    // lock the key for nothing.
    host.commands().result = kResultFalse;
    key(Key::kFreeze, 127);
    EXPECT_EQ(remote->freezeState(), CH::kFreezeIdle);
}

TEST_F(Channel, TheHostsModalFreezeDialogIsConfirmedOnceTwoSecondsAfterTheActionStarts)
{
    struct Case {
        // Without the foreground the remote reaches the confirmed state at the same time but
        // presses nothing, since the keystroke would land in another application. The 150 late
        // calls, 3 seconds, show that the wait counts from the start of the action and not from
        // the key.
        TBool foreground;
        int actionLateBy; // idle calls between the key and the host running the action
    };
    for (const Case c : {Case{1, 0}, Case{0, 0}, Case{1, 150}}) {
        SCOPED_TRACE(testing::Message() << int(c.foreground) << " " << c.actionLateBy);
        if (!remote)
            start();
        host.appState().foreground = c.foreground;
        plat::win32::clearKeyStrokes();
        Parameter* f = freeze();
        f->set(0.0);
        int idleCallsInDialog = 0;
        int confirmedAt = 0;
        size_t strokesAt100 = 0;
        // The hook runs inside the parameter write, so the idle calls are nested in the remote's
        // own handling of the action, as with a dialog that blocks its caller.
        f->onWrite = [&] {
            // The host's freeze dialog: modal, idle calls keep coming.
            for (int n = 0; n < 150; ++n) {
                host.runModal(1);
                ++idleCallsInDialog;
                if (remote->freezeState() == CH::kFreezeConfirmed && confirmedAt == 0)
                    confirmedAt = idleCallsInDialog;
                // 2 seconds are 100 idle calls: nothing may be pressed at 99, and both strokes
                // must be there at 100.
                if (idleCallsInDialog == 99) {
                    EXPECT_TRUE(plat::win32::keyStrokes().empty());
                }
                if (idleCallsInDialog == 100)
                    strokesAt100 = plat::win32::keyStrokes().size();
            }
        };
        const size_t commandsBefore = host.commands().commands.size();
        remote->onControlValue(CH::kFreeze, 127); // the action is queued
        for (int n = 0; n < c.actionLateBy; ++n) {
            // Idle calls only; the queued action is not run, as the state after the loop confirms.
            host.idleRound();
            // For 150 late calls this is n = 120, past the 100 calls of the confirm time. With no
            // delay the loop does not run.
            if (n == c.actionLateBy - 30)
                remote->onControlValue(CH::kFreeze, 127); // the first still pending: not taken
        }
        EXPECT_EQ(host.commands().commands.size(), commandsBefore + 1);
        EXPECT_EQ(remote->freezeState(), CH::kFreezeSent);
        host.pump(0); // the host runs the action
        // The hook holds references to variables of this loop pass and must not outlive them.
        f->onWrite = nullptr;
        EXPECT_EQ(idleCallsInDialog, 150);
        EXPECT_EQ(confirmedAt, CH::kFreezeConfirmMs / 20);
        EXPECT_EQ(remote->freezeState(), CH::kFreezeIdle);
        EXPECT_EQ(f->getNormalized(), 1.0);
        const auto strokes = plat::win32::keyStrokes();
        if (c.foreground) {
            EXPECT_EQ(strokesAt100, 2u);
            // Return pressed and released once, although 50 more idle calls followed in the
            // dialog.
            ASSERT_EQ(strokes.size(), 2u);
            EXPECT_EQ(strokes[0].virtualKey, VK_RETURN);
            EXPECT_EQ(strokes[0].scanCode, 0x1C);
            EXPECT_EQ(strokes[0].flags, 0u);
            EXPECT_EQ(strokes[1].virtualKey, VK_RETURN);
            EXPECT_EQ(strokes[1].flags, DWORD(KEYEVENTF_KEYUP));
        } else {
            EXPECT_TRUE(strokes.empty());
        }
    }
}

TEST_F(Channel, TheDialogIsConfirmedOnTheHostsDialogFlagsToo)
{
    start();
    Parameter* f = freeze();
    plat::win32::clearKeyStrokes();
    f->onWrite = [&] {
        // The host's state query is a second sign of the dialog, for a host that does not report
        // itself modal.
        host.stateQuery().flags[fourCC("?ifd")] = 1;
        host.pump(100); // not modal, but the freeze dialog flag is up
        host.stateQuery().flags[fourCC("?ifd")] = 0;
    };
    key(Key::kFreeze, 127);
    f->onWrite = nullptr;
    EXPECT_EQ(plat::win32::keyStrokes().size(), 2u);

    // Without a dialog nothing is pressed and the toggle's end frees the key.
    plat::win32::clearKeyStrokes();
    f->onWrite = [&] { host.pump(100); };
    key(Key::kFreeze, 127);
    f->onWrite = nullptr;
    EXPECT_TRUE(plat::win32::keyStrokes().empty());
    EXPECT_EQ(remote->freezeState(), CH::kFreezeIdle);
    EXPECT_EQ(f->getNormalized(), 0.0);
}

TEST_F(Channel, HandleActionAnswersOnlyItsOwnAction)
{
    start();
    EXPECT_EQ(remote->handleAction("CC-Channel", "Unfreeze", 0), kResultFalse);
    EXPECT_EQ(remote->handleAction("Edit", "Freeze", 0), kResultFalse);
    // With a last argument of 1 the remote only answers that it knows the action, and the
    // parameter stays as it was. With 0 it toggles.
    EXPECT_EQ(remote->handleAction("CC-Channel", "Freeze", 1), kResultOk);
    EXPECT_EQ(freeze()->getNormalized(), 0.0);
    EXPECT_EQ(remote->handleAction("CC-Channel", "Freeze", 0), kResultOk);
    EXPECT_EQ(freeze()->getNormalized(), 1.0);
    // Without the application state the action is still answered as handled, but the toggle is not
    // carried out.
    host.withhold(IHostAppState::iid);
    EXPECT_EQ(remote->handleAction("CC-Channel", "Freeze", 0), kResultOk);
    EXPECT_EQ(freeze()->getNormalized(), 1.0);
}

TEST_F(Channel, SaveStateUnbindsAndUnregisters)
{
    start();
    EXPECT_TRUE(remote->isThreadHeld());
    EXPECT_EQ(remote->saveState(), 1);
    device->started = false;
    // Saving ends the run: the worker is let go, the channel unbound, and the listeners and
    // handlers removed, so the host keeps no pointer to the remote.
    EXPECT_FALSE(remote->isThreadHeld());
    EXPECT_EQ(remote->boundChannel(), nullptr);
    EXPECT_TRUE(host.projects().listeners.empty());
    EXPECT_TRUE(host.commands().handlers.empty());
    EXPECT_EQ(host.dependencies().total(), 0);
}

TEST_F(Channel, TheWorkerSendsTheReadyMessage)
{
    start();
    // The worker runs in real time and not on the host's idle calls, so the test polls for up to
    // 200 * 10 ms = 2 seconds.
    for (int i = 0; i < 200 && unit.readyMessages() == 0; ++i)
        Sleep(10);
    EXPECT_GE(unit.readyMessages(), 1);
}

TEST_F(Channel, FaderPositionsGoThroughTheTaperBothWays)
{
    start();
    device->clearCalls();
    unit.moveFader(12800);
    host.pump(0);
    // 12800 from the unit becomes 12928 for the host, and 12928 written back gives 12800 again.
    // The two directions must undo each other, or the fader would drift from the volume it shows.
    EXPECT_EQ(passed(), (std::vector<std::pair<int64_t, int64_t>>{{CH::kFaderPos, 12928}}));
    remote->writeControlValue(&CH::kControls[CH::kFaderPos], CH::kFaderPos, 12928);
    EXPECT_EQ(unit.faderPosition(), 12800);
    remote->writeControlValue(&CH::kControls[CH::kFaderPos], CH::kFaderPos, 11359);
    EXPECT_EQ(unit.faderPosition(), 11760);
}
