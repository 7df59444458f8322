/*
 * Gives the project its time side: two locators held as time parameters, a converter from quarter
 * notes to bar positions, and the node that owns both. Locator changes from setTime or setRange
 * pass through set, which queues a notice only when the seconds differ. A new project starts with
 * a range of 0 to 60 seconds.
 */
#include "project.h"

#include "simhost.h"

#include <cstdio>
#include <cstring>

namespace sim::host {

// TimeParameter

tresult TimeParameter::toString(char16* buffer, int32 bufferBytes)
{
    if (!buffer || bufferBytes < 2)
        return kInvalidArgument;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", m_seconds);
    // One character of the buffer is kept for the terminator: eight bytes leave room for three, so
    // "1.500" becomes "1.5".
    const size_t room = size_t(bufferBytes) / 2 - 1;
    size_t n = 0;
    for (; text[n] && n < room; ++n)
        buffer[n] = char16(text[n]);
    buffer[n] = 0;
    return kResultOk;
}

tresult TimeParameter::setTime(double seconds, int32 flags)
{
    writes.emplace_back(seconds, flags);
    set(seconds);
    return kResultOk;
}

void TimeParameter::set(double seconds)
{
    // Seconds are stored as given, with no clamping to 0..1 as for a normalized parameter.
    if (seconds == m_seconds)
        return;
    m_seconds = seconds;
    m_host.notifyLater(asParameter(), IDependent::kChanged);
}

// ProjectTimeFormat

tresult ProjectTimeFormat::toMusicalTime(double quarters, MusicalTime* record)
{
    if (!record)
        return kInvalidArgument;
    static const MusicalTime kCleared{};
    // Notes whether the caller passed a zeroed record, so it must run before the fields are filled
    // in.
    requests.emplace_back(quarters, std::memcmp(record, &kCleared, sizeof kCleared) == 0);
    const int64_t sixteenths = int64_t(quarters * 4.0);
    record->bars = int32(sixteenths / 16) + 1;
    record->beats = int32(sixteenths / 4 % 4) + 1;
    record->sixteenths = int32(sixteenths % 4) + 1;
    record->ticks = 0;
    std::snprintf(record->text, sizeof record->text, "%d.%d.%d.%d", record->bars, record->beats,
                  record->sixteenths, record->ticks);
    return kResultOk;
}

// ProjectView

ProjectView::ProjectView(SimHost& host, int32 ownerId)
    : m_left(makeRef<TimeParameter>(host, "leftTime", ownerId)),
      m_right(makeRef<TimeParameter>(host, "rightTime", ownerId))
{
}

IHostParameter* ProjectView::findParameter(const char8* name)
{
    ++parameterLookups;
    TimeParameter* p = !name ? nullptr : m_left->name() == name ? m_left.get() : m_right->name() == name ? m_right.get() : nullptr;
    if (!p)
        return nullptr;
    p->addRef(); // the caller owns a reference
    return p->asParameter();
}

void ProjectView::setRange(double leftSeconds, double rightSeconds)
{
    // Each locator sends its own notice, so a dependent may hear of one, both or neither.
    m_left->set(leftSeconds);
    m_right->set(rightSeconds);
}

// ProjectNode

ProjectNode::ProjectNode(SimHost& host, int32 id)
    : Node(host, "Project", id), m_tempo(makeRef<ProjectTempo>()), m_format(makeRef<ProjectTimeFormat>()),
      m_view(makeRef<ProjectView>(host, id))
{
    m_view->left()->set(0.0);
    m_view->right()->set(60.0);
}

ProjectNode::~ProjectNode() = default;

} // namespace sim::host
