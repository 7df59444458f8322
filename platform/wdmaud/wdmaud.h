// The system's MIDI layer over kernel streaming: every enabled audio-class
// device interface whose filter has MIDI streaming pins becomes multimedia
// ports, a render pin an output port and a capture pin an input port. A
// port's name is what the driver registered under the media categories for
// the name GUID that the filter's component id gives. Sending writes the
// bytes to the render pin; a reader thread per open input takes the capture
// pin's bytes, cuts them into messages and hands them to the application.
//
// Header and sources speak only the provider interface of the multimedia
// stand-in and the user side of kernel streaming, so a provider module can
// carry them into a program without a second multimedia state.
#pragma once

#include <memory>
#include <string>

#include <mmprovider.h>

namespace plat::wdmaud {

// A new provider; the caller owns it.
std::unique_ptr<plat::mme::Provider> createMidiPinProvider();

// The display name registered for a port-name GUID (text form with braces);
// empty when there is none.
std::u16string registeredName(const std::u16string& guidText);

} // namespace plat::wdmaud
