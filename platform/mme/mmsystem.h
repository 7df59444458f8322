// Multimedia MIDI API stand-in: device enumeration, open with a function
// callback, short and long messages. Devices come from providers attached
// in the process (see mmprovider.h); callbacks arrive on a thread of the
// stand-in, never inside the caller's call.
#pragma once

#include <windows.h>

typedef UINT MMRESULT;
typedef UINT MMVERSION;
struct HMIDIIN__;
typedef HMIDIIN__* HMIDIIN;
typedef HMIDIIN* LPHMIDIIN;
struct HMIDIOUT__;
typedef HMIDIOUT__* HMIDIOUT;
typedef HMIDIOUT* LPHMIDIOUT;

#define MAXPNAMELEN 32

#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR 1
#define MMSYSERR_BADDEVICEID 2
#define MMSYSERR_NOTENABLED 3
#define MMSYSERR_ALLOCATED 4
#define MMSYSERR_INVALHANDLE 5
#define MMSYSERR_NODRIVER 6
#define MMSYSERR_NOMEM 7
#define MMSYSERR_NOTSUPPORTED 8
#define MMSYSERR_INVALFLAG 10
#define MMSYSERR_INVALPARAM 11

#define MIDIERR_BASE 64
#define MIDIERR_UNPREPARED (MIDIERR_BASE + 0)
#define MIDIERR_STILLPLAYING (MIDIERR_BASE + 1)
#define MIDIERR_NOTREADY (MIDIERR_BASE + 3)

#define CALLBACK_TYPEMASK 0x00070000l
#define CALLBACK_NULL 0x00000000l
#define CALLBACK_WINDOW 0x00010000l
#define CALLBACK_THREAD 0x00020000l
#define CALLBACK_FUNCTION 0x00030000l
#define CALLBACK_EVENT 0x00050000l

#define MM_MIM_OPEN 0x3C1
#define MM_MIM_CLOSE 0x3C2
#define MM_MIM_DATA 0x3C3
#define MM_MIM_LONGDATA 0x3C4
#define MM_MIM_ERROR 0x3C5
#define MM_MIM_LONGERROR 0x3C6
#define MM_MOM_OPEN 0x3C7
#define MM_MOM_CLOSE 0x3C8
#define MM_MOM_DONE 0x3C9
#define MM_MIM_MOREDATA 0x3CC

#define MIM_OPEN MM_MIM_OPEN
#define MIM_CLOSE MM_MIM_CLOSE
#define MIM_DATA MM_MIM_DATA
#define MIM_LONGDATA MM_MIM_LONGDATA
#define MIM_ERROR MM_MIM_ERROR
#define MIM_LONGERROR MM_MIM_LONGERROR
#define MIM_MOREDATA MM_MIM_MOREDATA
#define MOM_OPEN MM_MOM_OPEN
#define MOM_CLOSE MM_MOM_CLOSE
#define MOM_DONE MM_MOM_DONE

// MIDIHDR flags
#define MHDR_DONE 0x00000001
#define MHDR_PREPARED 0x00000002
#define MHDR_INQUEUE 0x00000004
#define MHDR_ISSTRM 0x00000008

#define MOD_MIDIPORT 1

typedef struct midihdr_tag {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    struct midihdr_tag* lpNext;
    DWORD_PTR reserved;
    DWORD dwOffset;
    DWORD_PTR dwReserved[8];
} MIDIHDR, *PMIDIHDR, *LPMIDIHDR;

typedef struct tagMIDIINCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    DWORD dwSupport;
} MIDIINCAPSW, *LPMIDIINCAPSW;

typedef struct tagMIDIOUTCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    WORD wTechnology;
    WORD wVoices;
    WORD wNotes;
    WORD wChannelMask;
    DWORD dwSupport;
} MIDIOUTCAPSW, *LPMIDIOUTCAPSW;

// The records leave the driver as they are: Windows' sizes.
static_assert(sizeof(MIDIINCAPSW) == 76);
static_assert(sizeof(MIDIOUTCAPSW) == 84);

// Text is wide throughout, so the plain names are the wide records.
typedef MIDIINCAPSW MIDIINCAPS;
typedef LPMIDIINCAPSW LPMIDIINCAPS;
typedef MIDIOUTCAPSW MIDIOUTCAPS;
typedef LPMIDIOUTCAPSW LPMIDIOUTCAPS;

typedef void(CALLBACK* LPMIDICALLBACK)(HANDLE handle, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);
typedef void(CALLBACK MIDIINPROC)(HMIDIIN handle, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);
typedef void(CALLBACK MIDIOUTPROC)(HMIDIOUT handle, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);

UINT WINAPI midiInGetNumDevs();
UINT WINAPI midiOutGetNumDevs();
MMRESULT WINAPI midiInGetDevCapsW(UINT_PTR deviceId, LPMIDIINCAPSW caps, UINT size);
MMRESULT WINAPI midiOutGetDevCapsW(UINT_PTR deviceId, LPMIDIOUTCAPSW caps, UINT size);

MMRESULT WINAPI midiOutOpen(LPHMIDIOUT handle, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT WINAPI midiOutClose(HMIDIOUT handle);
MMRESULT WINAPI midiOutShortMsg(HMIDIOUT handle, DWORD message);
MMRESULT WINAPI midiOutPrepareHeader(HMIDIOUT handle, LPMIDIHDR header, UINT size);
MMRESULT WINAPI midiOutUnprepareHeader(HMIDIOUT handle, LPMIDIHDR header, UINT size);
MMRESULT WINAPI midiOutLongMsg(HMIDIOUT handle, LPMIDIHDR header, UINT size);
MMRESULT WINAPI midiOutReset(HMIDIOUT handle);

MMRESULT WINAPI midiInOpen(LPHMIDIIN handle, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT WINAPI midiInClose(HMIDIIN handle);
MMRESULT WINAPI midiInPrepareHeader(HMIDIIN handle, LPMIDIHDR header, UINT size);
MMRESULT WINAPI midiInUnprepareHeader(HMIDIIN handle, LPMIDIHDR header, UINT size);
MMRESULT WINAPI midiInAddBuffer(HMIDIIN handle, LPMIDIHDR header, UINT size);
MMRESULT WINAPI midiInStart(HMIDIIN handle);
MMRESULT WINAPI midiInStop(HMIDIIN handle);
MMRESULT WINAPI midiInReset(HMIDIIN handle);

// timeBeginPeriod and timeEndPeriod (declared in timeapi.h with
// timeGetTime) are implemented here: the stand-in counts the requests and
// changes no timing.
namespace plat::mme {
// timeBeginPeriod requests not yet ended, for the given period.
int timerPeriodRequests(UINT period);
} // namespace plat::mme
