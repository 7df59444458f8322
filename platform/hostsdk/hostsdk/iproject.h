// A project as the host hands it to project listeners, with its tempo, its
// time format and its arrangement view. Times are in seconds, musical
// positions in quarter notes. The objects a project hands out stay the
// project's: no reference is handed over (except for parameters).
#pragma once

#include "funknown.h"

namespace Corvale {

class IHostParameter;

// A musical position split for display.
struct MusicalTime {
    int32 bars;
    int32 beats;
    int32 sixteenths;
    int32 ticks;
    char8 text[48]; // "1.1.1.0", terminated
};
static_assert(sizeof(MusicalTime) == 64);

// The project's tempo: one fixed tempo or the tempo track.
class IProjectTempo : public FUnknown {
public:
    enum : int32 { kTempoTrack = 0, kFixedTempo = 1 };
    virtual int32 countTempoEvents() = 0;                     // slot 3
    virtual int32 getTempoMode() = 0;                         // slot 4
    virtual double secondsToQuarters(double seconds) = 0;     // slot 5
    virtual double quartersToSeconds(double quarters) = 0;    // slot 6
    virtual tresult setTempo(float bpm) = 0;                  // slot 7: the fixed tempo
    virtual double getTempo() = 0;                            // slot 8: beats per minute now
    virtual tresult setTempoMode(int32 mode) = 0;             // slot 9

    CORVALE_DECLARE_IID(0x7239D8B2, 0x5A18, 0x45C9, 0x82, 0x3B, 0xCF, 0xDA, 0x93, 0xEE, 0x88, 0xCD);
};

// How the project shows musical positions.
class IProjectTimeFormat : public FUnknown {
public:
    virtual int32 getFormat() = 0;                                         // slot 3
    virtual tresult setFormat(int32 format) = 0;                           // slot 4
    virtual int32 getNumerator() = 0;                                      // slot 5
    virtual int32 getDenominator() = 0;                                    // slot 6
    virtual double getBarOffset() = 0;                                     // slot 7
    // slot 8: splits a position in quarter notes into record (cleared by
    // the caller).
    virtual tresult toMusicalTime(double quarters, MusicalTime* record) = 0;

    CORVALE_DECLARE_IID(0x24026006, 0x8C53, 0x4245, 0xAC, 0xC5, 0x78, 0x1E, 0xC5, 0x7D, 0x8C, 0x1E);
};

// The project's arrangement view. Its visible time range is the pair of
// time parameters "leftTime" and "rightTime".
class IProjectView : public FUnknown {
public:
    virtual const char16* getTitle() = 0;                          // slot 3
    virtual TBool isVisible() = 0;                                 // slot 4
    virtual FUnknown* getProject() = 0;                            // slot 5
    virtual int32 getSelectedTrack() = 0;                          // slot 6
    virtual tresult activate() = 0;                                // slot 7: bring to the front, take the focus
    virtual tresult scrollTo(double seconds) = 0;                  // slot 8
    virtual double getPixelsPerSecond() = 0;                       // slot 9
    virtual tresult setPixelsPerSecond(double value) = 0;          // slot 10
    virtual int32 countVisibleTracks() = 0;                        // slot 11
    virtual int32 getFirstVisibleTrack() = 0;                      // slot 12
    virtual tresult setFirstVisibleTrack(int32 index) = 0;         // slot 13
    // slot 14: the view's parameter of that name, referenced, or null.
    virtual IHostParameter* findParameter(const char8* name) = 0;

    CORVALE_DECLARE_IID(0x15525616, 0x6421, 0x43BB, 0x91, 0x00, 0x72, 0xB8, 0x5F, 0xCE, 0xDB, 0xED);
};

class IHostProject : public FUnknown {
public:
    virtual double getLength() = 0;                    // slot 3: seconds
    virtual const char16* getTitle() = 0;              // slot 4
    virtual const char16* getPath() = 0;               // slot 5
    virtual TBool isModified() = 0;                    // slot 6
    virtual double getSampleRate() = 0;                // slot 7
    virtual double getFrameRate() = 0;                 // slot 8
    virtual int32 countTracks() = 0;                   // slot 9
    virtual FUnknown* getTrack(int32 index) = 0;       // slot 10
    virtual FUnknown* getSelection() = 0;              // slot 11
    virtual FUnknown* getMarkers() = 0;                // slot 12
    virtual IProjectTempo* getTempo() = 0;             // slot 13, or null
    virtual IProjectTimeFormat* getTimeFormat() = 0;   // slot 14, or null
    virtual IProjectView* getView() = 0;               // slot 15, or null

    CORVALE_DECLARE_IID(0x443184C2, 0x63EE, 0x4F7F, 0xBD, 0x4F, 0x99, 0xC3, 0xE5, 0x8F, 0x19, 0x98);
};

} // namespace Corvale
